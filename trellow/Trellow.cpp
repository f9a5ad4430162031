#include "trellow/Trellow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "trellow/Cleanup.h"

namespace trellow {
namespace {

// The question: a small box without a title bar or close box. Accepted only by "Delete"; Enter presses the
// default "No, keep the files", and Esc closes it without deleting.
class QuestionDlg : public QDialog {
public:
    QuestionDlg()
    {
        setObjectName("trellowQuestion");
        setWindowTitle("trellow");
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        setStyleSheet("QDialog#trellowQuestion { border: 1px solid palette(shadow); }");

        auto* text = new QLabel(QString::fromUtf8(kQuestionText), this);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        auto* del = new QPushButton(QString::fromUtf8(kDeleteText), this);
        auto* keep = new QPushButton(QString::fromUtf8(kKeepText), this);
        del->setAutoDefault(false);
        keep->setDefault(true);
        connect(del, &QPushButton::clicked, this, &QDialog::accept);
        connect(keep, &QPushButton::clicked, this, &QDialog::reject);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(del);
        buttons->addWidget(keep);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 18, 12, 12);
        layout->setSpacing(16);
        layout->addWidget(text, 1);
        layout->addLayout(buttons);
        setFixedSize(342, 187);
        keep->setFocus();
    }
};

}  // namespace

int Run()
{
    const Places places = PlacesFromEnvironment();
    if (!AnyPresent(places))
        return 0;
    QuestionDlg question;
    if (question.exec() == QDialog::Accepted)
        DeleteAll(places);
    return 0;
}

}  // namespace trellow
