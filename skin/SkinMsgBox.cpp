/*
 * Shows a modal box that holds four buttons from the start and lets the type decide how many are
 * seen. ResolveMsgBoxType turns the type into a count and result codes, the constructor stores
 * them, and Init lays the box out on the first DoModal or showEvent. A style has to be applied
 * between construction and Init, so that the buttons are sized to their final pictures. A press
 * comes back through OnCommand, which looks up the result code and ends the modal loop.
 * InstallMessageBoxPresenter links the box to the platform layer, through which ShowSkinMessageBox
 * sends its requests.
 */
#include "skin/SkinMsgBox.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "skin/Bitmaps.h"
#include "skin/EditNewFolderDlg.h"
#include "skin/Fonts.h"
#include "skin/TextCodec.h"

namespace skin {
namespace {
constexpr int kIdOne = 1027, kIdTwo = 1028, kIdThree = 1029, kIdFour = 1031;
// The index here is also the index into m_buttons, m_results and the style arrays. The ids have a
// gap at 1030, the text, so an id is looked up and not computed.
constexpr int kIds[4] = {kIdOne, kIdTwo, kIdThree, kIdFour};
constexpr COLORREF kStd[4] = {0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0};
// Template 247: the controls before initialisation places them (dialog units).
constexpr DlgItem kTemplate247[] = {{kIdOne, 32, 76, 50, 14},
                                    {kIdTwo, 107, 76, 50, 14},
                                    {1030, 10, 6, 203, 60},
                                    {kIdThree, 160, 76, 23, 14},
                                    {kIdFour, 186, 78, 23, 14}};
}  // namespace

MsgBoxType ResolveMsgBoxType(unsigned type, bool about)
{
    // The defaults, one button returning 1, serve type 0 and unknown types alike; known tells them
    // apart.
    MsgBoxType t;
    t.known = true;
    // The special types are compared whole, before the mask: 0x9998 & 0x0F is 8 and would end in
    // the default branch, as 0x9997 does (7) without about.
    if (type == 0x9998) {
        t.numButtons = 3;
        t.results = {6, 7, 2, 0};
    } else if (type == 0x9999) {
        t.numButtons = 4;
        t.results = {6, 7, 2, 0x9999};
    } else if (about && type == 0x9997) {
        t.numButtons = 2;
        t.results = {1, 2, 0, 0};
    } else {
        // Icon and default-button bits do not change the buttons.
        switch (type & 0x0F) {
        case 0:
            break;
        case 1:
            t.numButtons = 2;
            t.results = {1, 2, 0, 0};
            break;
        case 3:
            t.numButtons = 3;
            t.results = {6, 7, 2, 0};
            break;
        case 4:
            t.numButtons = 2;
            t.results = {6, 7, 0, 0};
            break;
        case 5:
            t.numButtons = 2;
            t.results = {4, 2, 0, 0};
            break;
        default:
            t.known = false;
            break;
        }
    }
    return t;
}

CSkinMsgBox::CSkinMsgBox(QWidget* parent, unsigned type, const std::string& text, bool about)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_strText(text), m_iType(type), m_about(about)
{
    setWindowModality(Qt::ApplicationModal);
    // Buttons Four, Three, Two, One: lettered OK on One, CANCEL on the others.
    for (int i = 3; i >= 0; --i) {
        const bool one = i == 0;
        m_buttons[static_cast<std::size_t>(i)] =
            new CSkinButton(this, kIds[i], 0, StringId(0), one ? 239 : 243, one ? 238 : 242, one ? 237 : 241, kStd[0],
                            kStd[1], kStd[2], kStd[3]);
    }
    m_stcText = new QLabel(this);
    for (const DlgItem& it : kTemplate247) {
        if (it.id == 1030)
            PlaceItem(m_stcText, it);
        else
            for (CSkinButton* b : m_buttons)
                if (b->CtrlId() == it.id)
                    PlaceItem(b, it);
    }
    const MsgBoxType t = ResolveMsgBoxType(type, about);
    m_bmpBackground = LoadBitmap(230);
    m_iNumButtons = t.numButtons;
    m_results = t.results;
    m_iWidth = m_bmpBackground.width();
    m_iHeight = m_bmpBackground.height();
}

CSkinMsgBox::~CSkinMsgBox() = default;

void CSkinMsgBox::SetButtonSkins(const std::array<int, 20>& v)
{
    for (int b = 0; b < 4; ++b) {
        // Entries 0 to 3 are caption ids and four bitmap ids per button follow, so button Two (b =
        // 1) reads 8 to 11.
        const int* ids = &v[static_cast<std::size_t>(4 + b * 4)];
        if (ids[0] != -1)
            m_buttons[static_cast<std::size_t>(b)]->SetBitmaps(ids[0], ids[1], ids[2], ids[3], 0, false);
    }
    std::array<int, 20> captions{};
    for (int b = 0; b < 4; ++b) {
        captions[static_cast<std::size_t>(b)] = v[static_cast<std::size_t>(b)];
        for (int c = 0; c < 4; ++c)
            captions[static_cast<std::size_t>(4 + b * 4 + c)] = static_cast<int>(kStd[c]);
    }
    SetButtonCaptions(captions);
}

void CSkinMsgBox::SetButtonCaptions(const std::array<int, 20>& v)
{
    for (int b = 0; b < 4; ++b) {
        const int* c = &v[static_cast<std::size_t>(4 + b * 4)];
        m_buttons[static_cast<std::size_t>(b)]->SetCaption(StringId(v[static_cast<std::size_t>(b)]),
                                                           static_cast<COLORREF>(c[0]), static_cast<COLORREF>(c[1]),
                                                           static_cast<COLORREF>(c[2]), static_cast<COLORREF>(c[3]));
    }
}

void CSkinMsgBox::ApplyStyle(const MsgBoxStyle& style)
{
    // Skins go first, because SetButtonSkins resets the captions to the standard colours and would
    // overwrite the style's own.
    if (style.hasSkins)
        SetButtonSkins(style.skins);
    if (style.hasCaptions)
        SetButtonCaptions(style.captions);
}

void CSkinMsgBox::Init()
{
    // DoModal runs this before exec, and showEvent runs it again; the second pass must not undo a
    // move made since.
    if (m_initialised)
        return;
    m_initialised = true;
    m_stcText->setText(DecodeText(m_strText));
    // The text stays in the panel's field, above the row of buttons (the about box: above its picture button).
    const int textBottom = m_about && m_iType == 0x9997 ? m_iHeight - 94 - 4 : m_iHeight - 44;
    // With a height of 200 the text ends at 156 (106 high), 5 above the row at 161; on the about
    // box it ends at 102, 4 above button Two at 106.
    m_stcText->setGeometry(30, 50, m_iWidth - 60, textBottom - 50);
    m_stcText->setFont(MakeFont("Arial", 17, 0, 400));
    m_stcText->setWordWrap(true);
    m_stcText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_stcText->setAutoFillBackground(false);
    // Text holding < or & is shown as written and not read as markup.
    m_stcText->setTextFormat(Qt::PlainText);
    // Lets a press on the text reach the dialog, so the box can be dragged there too.
    m_stcText->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette pal = m_stcText->palette();
    pal.setColor(QPalette::WindowText, ToQColor(0x202020));
    m_stcText->setPalette(pal);
    setFixedSize(m_iWidth, m_iHeight);

    // The row is the button count less one: three buttons stand at 50, 150 and 250. The zeros fill
    // the places of hidden buttons.
    static constexpr int kX[4][4] = {{159, 0, 0, 0}, {100, 199, 0, 0}, {50, 150, 250, 0}, {10, 105, 200, 295}};
    const int row = m_iHeight - 39;
    if (m_iNumButtons == 1)
        m_buttons[0]->SetBitmaps(239, 238, 237, 0, 0, false);
    for (int i = 0; i < 4; ++i) {
        CSkinButton* b = m_buttons[static_cast<std::size_t>(i)];
        if (i < m_iNumButtons) {
            b->move(kX[m_iNumButtons - 1][i], row);
            b->show();
        } else {
            b->hide();
        }
    }
    // Overrides the table for the two about buttons, One at the bottom and Two 55 pixels higher.
    if (m_about && m_iType == 0x9997) {
        m_buttons[0]->move(149, m_iHeight - 39);
        m_buttons[1]->move(129, m_iHeight - 94);
    }
    for (CSkinButton* b : m_buttons)
        b->SizeToBitmap();
    // Centred over the owner.
    if (QWidget* owner = parentWidget()) {
        const QPoint c = owner->mapToGlobal(owner->rect().center());
        move(c.x() - m_iWidth / 2, c.y() - m_iHeight / 2);
    }
}

int CSkinMsgBox::DoModal()
{
    Init();
    return exec();
}

void CSkinMsgBox::showEvent(QShowEvent* e)
{
    Init();
    QDialog::showEvent(e);
}

void CSkinMsgBox::OnCommand(int ctrlId)
{
    // A command from a button beyond the count is ignored: with two buttons, kIdThree has index 2
    // and fails the test.
    for (int i = 0; i < 4; ++i)
        if (kIds[i] == ctrlId && i < m_iNumButtons) {
            done(m_results[static_cast<std::size_t>(i)]);
            return;
        }
}

void CSkinMsgBox::closeEvent(QCloseEvent* e) { e->ignore(); }

void CSkinMsgBox::reject()
{
    // A box that asks must be answered by a button; the about box only informs, so Escape closes it as OK.
    if (m_about && m_iType == 0x9997)
        done(m_results[0]);
}

void CSkinMsgBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_bmpBackground);
}

void CSkinMsgBox::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_bDragging = true;
    // A press at (520, 330) on a box at (400, 300) stores (120, 30); moving to (600, 400) then
    // puts the box at (480, 370).
    m_ptDragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CSkinMsgBox::mouseMoveEvent(QMouseEvent* e)
{
    if (m_bDragging)
        move(e->globalPosition().toPoint() - m_ptDragOffset);
}

void CSkinMsgBox::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_bDragging = false;
}

void InstallMessageBoxPresenter(QWidget* mainDialog)
{
    SetDialogOwner(mainDialog);
    platform::SetMessageBoxPresenter([](const platform::MessageBoxRequest& r) -> int {
        const MsgBoxStyle* style = r.extra.get();
        // The owner is asked for at each request, so a later SetDialogOwner takes effect without a
        // new presenter.
        CSkinMsgBox box(DialogOwner(), r.type, r.text, style && style->about);
        if (style)
            box.ApplyStyle(*style);
        return box.DoModal();
    });
}

int ShowSkinMessageBox(const std::string& text, unsigned type, const MsgBoxStyle* style)
{
    platform::MessageBoxRequest r{text, type, nullptr};
    // A shared copy, so that the request does not depend on how long the caller's style lives.
    if (style)
        r.extra = std::make_shared<const MsgBoxStyle>(*style);
    return platform::ShowMessageBox(r);
}

}  // namespace skin
