/*
 * Asks the user for one or two texts in a modal dialog painted over a bitmap. The constructor
 * creates and places the controls, Init fills and styles them once before the first show, and
 * accept or reject stores the results before ending the modal loop with 1 or 2. The OK command and
 * the release of Enter both lead to accept. ShowTextPrompt wraps this for other threads: it runs
 * the whole dialog inside UiBridge::Invoke and carries the texts back in a shared result.
 */
#include "skin/EditNewFolderDlg.h"

#include <algorithm>

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <memory>

#include "platform/UiBridge.h"
#include "skin/Bitmaps.h"
#include "skin/TextCodec.h"
#include "skin/TextDraw.h"

namespace skin {
namespace {
// A QPointer turns null when the owner is destroyed, so DialogOwner returns null rather than a
// dangling pointer; a dialog made then has no parent, and Init skips the centring.
QPointer<QWidget> g_owner;
constexpr COLORREF kStd[4] = {0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0};
constexpr COLORREF kText = 0x1E1414;
constexpr int kTitleMargin = 20;  // the panel of picture 230 and some room
// Template 315 (256 x 154 dialog units, 384 x 250 px), in dialog units.
constexpr DlgItem kOk{1, 74, 132, 50, 14};
constexpr DlgItem kCancel{2, 137, 132, 50, 14};
constexpr DlgItem kField1{1124, 24, 75, 203, 13};
constexpr DlgItem kField2{1125, 23, 106, 203, 13};
constexpr DlgItem kLabel2{1211, 25, 96, 96, 9};
constexpr DlgItem kLabel1{1212, 25, 65, 96, 8};
}  // namespace

void SetDialogOwner(QWidget* owner) { g_owner = owner; }
QWidget* DialogOwner() { return g_owner; }

CEditNewFolderDlg::CEditNewFolderDlg(QWidget* parent, const char* title, const char* text, int maxLen,
                                     const char* label, int showSecond, const char* text2, int maxLen2,
                                     const char* label2)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_strTitle(title ? title : ""),
      m_strText(text ? text : ""),
      m_strText2(text2 ? text2 : ""),
      m_strLabel(label ? label : ""),
      m_strLabel2(label2 ? label2 : ""),
      m_iMaxLen(maxLen),
      m_iMaxLen2(maxLen2),
      m_bShowSecond(showSecond != 0)
{
    setWindowModality(Qt::ApplicationModal);
    m_bmpBackground = LoadBitmap(230);
    m_iWidth = m_bmpBackground.width();
    m_iHeight = m_bmpBackground.height();
    m_labelFont = MakeFont("Arial", 13, 0, 700);
    m_btnOK = new CSkinButton(this, 1, 0, StringId(0), 239, 238, 237, kStd[0], kStd[1], kStd[2], kStd[3]);
    m_btnCancel = new CSkinButton(this, 2, 0, StringId(0), 243, 242, 241, kStd[0], kStd[1], kStd[2], kStd[3]);
    m_field1 = new QLineEdit(this);
    m_field2 = new QLineEdit(this);
    m_label1 = new QLabel(this);
    m_label2 = new QLabel(this);
    // Placing also tags each control with its id; 1 and 2 are the ids that OnCommand tells apart.
    PlaceItem(m_btnOK, kOk);
    PlaceItem(m_btnCancel, kCancel);
    PlaceItem(m_field1, kField1);
    PlaceItem(m_field2, kField2);
    PlaceItem(m_label2, kLabel2);
    PlaceItem(m_label1, kLabel1);
    setFixedSize(DluX(256), DluY(154));
    // The dialog filters its own events too, so an Enter release is handled the same way whether
    // the dialog or a field has the focus.
    installEventFilter(this);
    m_field1->installEventFilter(this);
    m_field2->installEventFilter(this);
}

CEditNewFolderDlg::~CEditNewFolderDlg() = default;

void CEditNewFolderDlg::SetTitleFont(const char* face, int height, int width, int weight)
{
    m_titleFont = MakeFont(face ? face : "Arial", height, width, weight);
    update();
}

// Call this before the dialog is first shown: the font is read only in Init, which does not run
// its body twice. The title font, in contrast, is read at every paint.
void CEditNewFolderDlg::SetLabelFont(const char* face, int height, int width, int weight)
{
    m_labelFont = MakeFont(face ? face : "Arial", height, width, weight);
}

void CEditNewFolderDlg::Init()
{
    // DoModal and showEvent both call this; without the guard the second call would put the
    // initial texts back and shift the window again.
    if (m_initialised)
        return;
    m_initialised = true;
    m_field2->setVisible(m_bShowSecond);
    m_field1->show();
    m_field1->setText(DecodeText(m_strText));
    // Setting the limit after the text also cuts an initial text that is too long. A negative
    // limit becomes 0, which leaves the field empty. The limit counts QString's UTF-16 units, not
    // the bytes of the UTF-8 result.
    m_field1->setMaxLength(std::max(0, m_iMaxLen));
    m_field2->setText(DecodeText(m_strText2));
    m_field2->setMaxLength(std::max(0, m_iMaxLen2));
    m_label1->setText(DecodeText(m_strLabel));
    m_label2->setText(DecodeText(m_strLabel2));
    for (QLineEdit* f : {m_field1, m_field2}) {
        QPalette pal = f->palette();
        pal.setColor(QPalette::Base, ToQColor(0xE5E5E5));
        pal.setColor(QPalette::Text, ToQColor(kText));
        f->setPalette(pal);
        if (m_labelFont)
            f->setFont(*m_labelFont);
    }
    for (QLabel* l : {m_label1, m_label2}) {
        l->setAutoFillBackground(false);
        l->setTextFormat(Qt::PlainText);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, ToQColor(kText));
        l->setPalette(pal);
        if (m_labelFont)
            l->setFont(*m_labelFont);
        // A label takes the height of its font's line, growing upwards from above its field.
        const QRect g = l->geometry();
        const int h = std::max(g.height(), l->fontMetrics().height());
        // The bottom edge stays put and the top moves. The first label starts at y 106 with height
        // 13, so bottom() is 118; a 16 px line gives y = 118 + 1 - 16 = 103. The + 1 is there
        // because bottom() is the last row inside the rectangle.
        l->setGeometry(g.x(), g.bottom() + 1 - h, g.width(), h);
    }
    for (CSkinButton* b : {m_btnOK, m_btnCancel})
        b->SizeToBitmap();
    if (QWidget* owner = parentWidget()) {
        // A top-level window is moved in screen coordinates, so the owner's centre has to be
        // mapped first.
        const QPoint c = owner->mapToGlobal(owner->rect().center());
        move(c.x() - width() / 2, c.y() - height() / 2);
    }
}

int CEditNewFolderDlg::DoModal()
{
    Init();
    return exec();
}

void CEditNewFolderDlg::showEvent(QShowEvent* e)
{
    Init();
    QDialog::showEvent(e);
    m_field1->setFocus();
}

void CEditNewFolderDlg::DrawContent(Canvas& dc)
{
    dc.BitBlt(0, 0, m_iWidth, m_iHeight, m_bmpBackground, 0, 0);
    dc.SetTextColor(kText);
    if (m_titleFont)
        dc.SetFont(*m_titleFont);
    // A title wider than the panel goes on to a second line rather than past the panel's edges.
    const Rect panel{kTitleMargin, 0, m_iWidth - kTitleMargin, m_iHeight};
    // The margin comes off both sides: a picture 384 px wide leaves 344 px for one line. The font
    // must already be set here, as the measuring uses the canvas's current one.
    if (GetTextWidth(dc, m_strTitle) <= panel.width())
        DrawCenteredText(dc, {0, 0, m_iWidth, m_iHeight}, 63, m_strTitle);
    else
        DrawWrappedText(dc, panel, 63 - dc.TextExtent("8").cy / 2, m_strTitle);
}

void CEditNewFolderDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PainterCanvas dc(&p);
    DrawContent(dc);
}

void CEditNewFolderDlg::OnCommand(int ctrlId)
{
    if (ctrlId == 1)
        accept();
    else if (ctrlId == 2)
        reject();
}

// The texts are encoded before done ends the modal loop, so Result and Result2 are ready when
// DoModal returns.
void CEditNewFolderDlg::accept()
{
    m_strResult = EncodeText(m_field1->text());
    m_strResult2 = EncodeText(m_field2->text());
    done(1);
}

// Escape arrives here as well, through QDialog. Ending with 2 instead of Qt's own 0 keeps one code
// for every cancel, and clearing the results means no text from an earlier confirmation remains.
void CEditNewFolderDlg::reject()
{
    m_strResult.clear();
    m_strResult2.clear();
    done(2);
}

bool CEditNewFolderDlg::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyRelease && (o == this || o == m_field1 || o == m_field2)) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The release confirms (the press never reaches a dialog); held-key repeats do not.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !k->isAutoRepeat() && isVisible()) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

TextPromptResult ShowTextPrompt(const TextPromptRequest& request)
{
    auto out = std::make_shared<TextPromptResult>();
    // The lambda holds its own copy of the request and a share of the result, so neither depends
    // on the caller's stack frame.
    const int code = platform::UiBridge::Invoke(
        [request, out]() -> int {
            CEditNewFolderDlg dlg(DialogOwner(), request.title.c_str(), request.text.c_str(), request.maxLen,
                                  request.label.c_str(), request.showSecond ? 1 : 0, request.text2.c_str(),
                                  request.maxLen2, request.label2.c_str());
            // Both fonts have to be set before DoModal, whose Init applies the label font and
            // sizes the labels by it.
            if (request.titleFont)
                dlg.SetTitleFont(request.titleFont->face.c_str(), request.titleFont->height, request.titleFont->width,
                                 request.titleFont->weight);
            if (request.labelFont)
                dlg.SetLabelFont(request.labelFont->face.c_str(), request.labelFont->height, request.labelFont->width,
                                 request.labelFont->weight);
            const int r = dlg.DoModal();
            // The texts are copied out here because the dialog is destroyed when the lambda
            // returns.
            out->result = dlg.Result();
            out->result2 = dlg.Result2();
            return r;
        },
        2);
    // Texts are returned only for a confirmed prompt while the program is not closing. If OK was
    // pressed but closing has begun, the code 1 is turned into 2 and the texts are dropped; other
    // codes pass through unchanged.
    if (platform::UiBridge::IsClosing() || code != 1)
        return {code == 1 ? 2 : code, {}, {}};
    return {1, out->result, out->result2};
}

}  // namespace skin
