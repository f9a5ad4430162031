/*
 * Asks whether to delete leftover files and deletes them only after an explicit yes. Run fixes the
 * two places once, leaves silently when nothing is found there, and otherwise shows a modal
 * question whose result decides whether DeleteAll gets those same places. The about box hangs off
 * the question's right-click menu and has no effect on the answer. Widgets are created here, so a
 * QApplication must exist before Run reaches the question.
 */
#include "trellow/Trellow.h"

#include <QContextMenuEvent>
#include <algorithm>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "trellow/Cleanup.h"

namespace trellow {
namespace {

// The program's picture: a folder with a red cross on it, drawn at each size asked for.
QPixmap IconPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates below lie on a 32 by 32 grid; u converts them to pixels. At size 48, u is 1.5,
    // so the folder's right edge at 30 lands on 45.
    const qreal u = size / 32.0;
    QPainterPath folder;
    folder.moveTo(2 * u, 8 * u);
    folder.lineTo(12 * u, 8 * u);
    folder.lineTo(15 * u, 11 * u);
    folder.lineTo(30 * u, 11 * u);
    folder.lineTo(30 * u, 27 * u);
    folder.lineTo(2 * u, 27 * u);
    folder.closeSubpath();
    // The outline scales with the picture but never drops below one pixel: at size 16, u is 0.5
    // and the width stays 1.
    p.setPen(QPen(QColor(0x8a, 0x6d, 0x1f), std::max(1.0, u)));
    p.setBrush(QColor(0xf2, 0xc9, 0x4c));
    p.drawPath(folder);
    p.setPen(QPen(QColor(0xc6, 0x28, 0x28), 3.5 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11 * u, 14 * u), QPointF(21 * u, 24 * u));
    p.drawLine(QPointF(21 * u, 14 * u), QPointF(11 * u, 24 * u));
    return pm;
}

// The about box: the picture, the version and what the program is, and OK.
class AboutDlg : public QDialog {
public:
    explicit AboutDlg(QWidget* parent) : QDialog(parent)
    {
        setObjectName("trellowAbout");
        setWindowTitle(QString::fromUtf8(kAboutCaption));
        setWindowIcon(ProgramIcon());
        auto* icon = new QLabel(this);
        icon->setObjectName("icon");
        icon->setPixmap(IconPicture(32));
        icon->setGeometry(16, 28, 32, 32);
        auto* version = new QLabel(QString::fromUtf8(kAboutVersion), this);
        version->setGeometry(60, 16, 200, 20);
        auto* what = new QLabel(QString::fromUtf8(kAboutLine), this);
        what->setGeometry(60, 41, 200, 20);
        auto* ok = new QPushButton("OK", this);
        ok->setDefault(true);
        ok->setGeometry(267, 11, 75, 26);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        setFixedSize(353, 89);
    }
};

// The question: a small box without a title bar or close box. Accepted only by "Delete"; Enter presses the
// default "No, keep the files", and Esc closes it without deleting. A right press offers the about box.
class QuestionDlg : public QDialog {
public:
    QuestionDlg()
    {
        setObjectName("trellowQuestion");
        setWindowTitle("trellow");
        setWindowIcon(ProgramIcon());
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        // The name in the selector matters: a child dialog inherits this style sheet, and a plain
        // QDialog rule would also put the border on the about box.
        setStyleSheet("QDialog#trellowQuestion { border: 1px solid palette(shadow); }");

        auto* text = new QLabel(QString::fromUtf8(kQuestionText), this);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        auto* del = new QPushButton(QString::fromUtf8(kDeleteText), this);
        auto* keep = new QPushButton(QString::fromUtf8(kKeepText), this);
        // Without this, Delete would become the default button on gaining focus, and Enter would
        // then delete the files.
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

protected:
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        QMenu menu(this);
        menu.setObjectName("trellowMenu");
        QAction* about = menu.addAction(QString::fromUtf8(kAboutEntry));
        // A dismissed menu returns null, which never equals the entry, so the question simply
        // stays open.
        if (menu.exec(e->globalPos()) == about) {
            AboutDlg box(this);
            box.exec();
        }
    }
};

}  // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addPixmap(IconPicture(size));
    return icon;
}

int Run()
{
    // The current folder is held as the relative path ".", so the working directory must stay the
    // same until DeleteAll has finished.
    const Places places = PlacesFromEnvironment();
    if (!AnyPresent(places))
        return 0;
    QuestionDlg question;
    if (question.exec() == QDialog::Accepted)
        DeleteAll(places);
    return 0;
}

}  // namespace trellow
