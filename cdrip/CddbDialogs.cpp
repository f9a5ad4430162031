/*
 * Shows two frameless modal dialogs over a bitmap: one follows a running lookup, the other lets
 * the user pick among several matches. DoModal fills the callbacks of the shared state, starts the
 * worker and then runs the dialog's event loop. The worker's reports are posted to the UI, and
 * each checks first that the dialog still exists and is not closing. The choice of a match is
 * different: it is invoked, because the worker needs its answer to go on. m_bClosing is set before
 * each done() of the lookup dialog, so the first way of ending wins and later reports are dropped.
 */
#include "cdrip/CddbDialogs.h"

#include <QCollator>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "platform/UiBridge.h"
#include "skin/Bitmaps.h"
#include "skin/Fonts.h"
#include "skin/Types.h"

namespace cdrip {

namespace {

constexpr skin::COLORREF kLookupCaptions[4] = {0x000317, 0xFA6045, 0xFF7050, 0xD0D0D0};
constexpr skin::COLORREF kMatchCaptions[4] = {0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0};
constexpr skin::COLORREF kText = 0x1E1414;
constexpr skin::COLORREF kBack = 0xE5E5E5;

void StyleLabel(QLabel* l, int height)
{
    // Left at its default, QLabel guesses whether a text is rich text and would render markup
    // found in a status string.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(skin::MakeFont("Arial", height, 0, 700));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, skin::ToQColor(kText));
    l->setPalette(pal);
    l->setAttribute(Qt::WA_TranslucentBackground);
}

// Without its picture a dialog still gets a usable fixed size instead of an empty one.
QSize BackgroundSize(const QImage& img) { return img.isNull() ? QSize(320, 200) : img.size(); }

void PaintBackground(QWidget* w, const QImage& img)
{
    // The fill comes first because the picture may be missing, or smaller than the chooser, which
    // is at least 200 by 140.
    QPainter p(w);
    p.fillRect(w->rect(), skin::ToQColor(kBack));
    if (!img.isNull())
        p.drawImage(0, 0, img);
}

}  // namespace

// One text per match in the same order, so a position in the result is also a position in
// `matches`; the chooser's answer depends on that. Title "A / B" with category "rock" gives "A / B
// (rock)", with category "rock x" just "A / B".
std::vector<std::string> CddbChoiceTexts(const std::vector<CddbMatch>& matches)
{
    std::vector<std::string> out;
    for (const CddbMatch& m : matches) {
        const std::string title = CddbText(m.m_csTitle);
        // A category that is not one token of letters and digits counts as none.
        const std::string category = CleanCategory(m.m_csCategory);
        out.push_back(category.empty() ? title : title + " (" + category + ")");
    }
    return out;
}

// ---- match chooser ----------------------------------------------------------------------------------------

CCddbMatchDlg::CCddbMatchDlg(QWidget* parent, const std::vector<std::string>& choices)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowModality(Qt::ApplicationModal);
    m_background = skin::LoadBitmap(855);
    const QSize size = BackgroundSize(m_background);
    setFixedSize(std::max(size.width(), 200), std::max(size.height(), 140));
    auto* text = new QLabel(this);
    StyleLabel(text, 14);
    text->setText("More than one match was found for this CD. Please select the correct match and press OK");
    text->setGeometry(12, 36, width() - 24, 40);
    m_list = new QListWidget(this);
    m_list->setObjectName("cddbMatchList");
    m_list->setFont(skin::MakeFont("Arial", 14, 0, 700));
    m_list->setGeometry(12, 78, width() - 24, height() - 124);
    // Positions are sorted rather than the texts, since the caller needs an index into `choices`.
    // For {"beta", "Alpha"} the order becomes {1, 0}, and the top row carries 1.
    std::vector<int> order(choices.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so texts that compare equal keep the order in which they came.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return collator.compare(QString::fromStdString(choices[static_cast<size_t>(a)]),
                                QString::fromStdString(choices[static_cast<size_t>(b)])) < 0;
    });
    for (int i : order) {
        auto* item = new QListWidgetItem(QString::fromStdString(choices[static_cast<size_t>(i)]), m_list);
        item->setData(Qt::UserRole, i);
    }
    // A row is selected from the start, so OK gives an answer even when the user touches nothing.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    // The ids 1 and 2 of the two buttons are what OnCommand tells apart.
    auto* ok = new skin::CSkinButton(this, 1, 0, skin::StringId(0), 239, 238, 237, kMatchCaptions[0],
                                     kMatchCaptions[1], kMatchCaptions[2], kMatchCaptions[3]);
    auto* cancel = new skin::CSkinButton(this, 2, 0, skin::StringId(0), 243, 242, 241, kMatchCaptions[0],
                                         kMatchCaptions[1], kMatchCaptions[2], kMatchCaptions[3]);
    ok->SizeToBitmap();
    cancel->SizeToBitmap();
    ok->move(width() / 2 - ok->width() - 6, height() - ok->height() - 8);
    cancel->move(width() / 2 + 6, height() - cancel->height() - 8);
}

void CCddbMatchDlg::OnCommand(int ctrlId)
{
    if (ctrlId == 1) {
        QListWidgetItem* item = m_list->currentItem();
        // An empty list has no current item and leaves -1, even though the dialog ends with 1.
        m_nChosen = item ? item->data(Qt::UserRole).toInt() : -1;
        done(1);
    } else if (ctrlId == 2) {
        done(2);
    }
}

void CCddbMatchDlg::paintEvent(QPaintEvent*) { PaintBackground(this, m_background); }

// ---- lookup dialog ----------------------------------------------------------------------------------------

CCddbLookupDlg::CCddbLookupDlg(QWidget* parent, std::shared_ptr<CddbLookupState> state)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_state(std::move(state))
{
    setObjectName("cddbLookupDlg");
    setWindowModality(Qt::ApplicationModal);
    m_background = skin::LoadBitmap(855);
    setFixedSize(BackgroundSize(m_background));
    m_fixed = new QLabel(this);
    StyleLabel(m_fixed, 14);
    m_fixed->setText("Checking the CDDB on the internet to determine CD track names, please wait...");
    // Below the picture's title strip.
    m_fixed->setGeometry(16, 40, width() - 32, 40);
    m_status = new QLabel(this);
    StyleLabel(m_status, 14);
    m_status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_status->setGeometry(16, 86, width() - 32, 56);
    m_button = new skin::CSkinButton(this, 1062, 0, skin::StringId(0), 243, 242, 241, kLookupCaptions[0],
                                     kLookupCaptions[1], kLookupCaptions[2], kLookupCaptions[3]);
    m_button->SizeToBitmap();
    m_button->move((width() - m_button->width()) / 2, height() - m_button->height() - 12);
}

CCddbLookupDlg::~CCddbLookupDlg()
{
    // The worker may outlive the dialog: it holds its own state and reports to nobody now.
    if (m_state)
        m_state->Cancel();
}

// The callbacks capture a guarded pointer instead of `this`, because the worker keeps the state
// and may call them after the dialog is gone. The pointer is looked at only inside the bodies
// handed to the bridge, not on the worker's side.
int CCddbLookupDlg::DoModal()
{
    QPointer<CCddbLookupDlg> self(this);
    m_state->onStatus = [self](const std::string& text) {
        // The text is converted and captured by value, as the worker's string need not live until
        // the posted body runs.
        platform::UiBridge::Post([self, t = QString::fromStdString(text)] {
            if (self && !self->m_bClosing) {
                self->m_status->setText(t);
                self->update();
            }
        });
    };
    m_state->onError = [self](const std::string& text, bool cancelled) {
        platform::UiBridge::Post([self, t = QString::fromStdString(text), cancelled] {
            if (!self || self->m_bClosing)
                return;
            self->m_status->setText(t);
            // After a failure the dialog stays open with the message, and its button changes to
            // the pictures the chooser uses for OK. Pressing it still ends with 2.
            self->m_button->SetBitmaps(239, 238, 237);
            self->m_button->show();
            self->update();
            // A cancelled choice needs no message to be read, so the dialog closes by itself.
            if (cancelled) {
                self->m_bClosing = true;
                self->done(0);
            }
        });
    };
    m_state->onDone = [self] {
        platform::UiBridge::Post([self] {
            if (!self || self->m_bClosing)
                return;
            // The last status stays visible for a tenth of a second. The button can be pressed
            // meanwhile, hence the second check of m_bClosing when the timer fires.
            QTimer::singleShot(100, self.data(), [self] {
                if (self && !self->m_bClosing) {
                    self->m_bClosing = true;
                    self->done(1);
                }
            });
        });
    };
    m_state->chooseMatch = [self](const std::vector<CddbMatch>& matches) {
        const std::vector<std::string> texts = CddbChoiceTexts(matches);
        return platform::UiBridge::Invoke(
            [self, texts] {
                // A dialog that is gone or closing counts as no choice, and so does a chooser left
                // in any way other than OK.
                if (!self || self->m_bClosing)
                    return -1;
                CCddbMatchDlg dlg(self.data(), texts);
                if (dlg.exec() != 1)
                    return -1;
                return dlg.Chosen();
            },
            -1);
    };
    // Centred over the parent: with its centre at (500, 400), a 320 by 200 dialog goes to (340,
    // 300).
    if (parentWidget()) {
        const QPoint c = parentWidget()->mapToGlobal(parentWidget()->rect().center());
        move(c.x() - width() / 2, c.y() - height() / 2);
    }
    // Only now, with all four callbacks set: the worker may report as soon as it runs.
    StartCddbLookupThread(m_state);
    return exec();
}

void CCddbLookupDlg::OnCommand(int ctrlId)
{
    if (ctrlId != 1062 || m_bClosing)
        return;
    // Set before Cancel, so that reports already queued, or caused by the cancelling, no longer
    // change the dialog or end it a second time.
    m_bClosing = true;
    m_state->Cancel();
    done(2);
}

void CCddbLookupDlg::keyPressEvent(QKeyEvent* e)
{
    // Enter and Escape do not close the dialog.
    e->accept();
}

void CCddbLookupDlg::paintEvent(QPaintEvent*) { PaintBackground(this, m_background); }

}  // namespace cdrip
