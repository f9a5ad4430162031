#pragma once
// The program's message box: a frameless modal box painted with bitmap 230, a centred text and one to four
// skinned buttons whose set and result codes follow the type. Types 0, 1, 3, 4, 5 are the standard ones (icon
// and default-button bits are ignored); 0x9998 and 0x9999 have three and four caller-skinned buttons;
// the about box (CAboutMsgBox) also knows 0x9997.
#include <QDialog>
#include <QLabel>

#include <array>
#include <memory>
#include <string>

#include "platform/MessageBox.h"
#include "skin/DialogUnits.h"
#include "skin/SkinButton.h"

namespace skin {

// Buttons shown and their codes (One, Two, Three, Four) for a type.
struct MsgBoxType {
    int numButtons = 1;
    std::array<int, 4> results{1, 0, 0, 0};
    bool known = false;  // false: an unknown type, shown as type 0
};
MsgBoxType ResolveMsgBoxType(unsigned type, bool about);

// The 20 + 20 integers of SetButtonSkins and SetButtonCaptions: plain values that may cross threads.
using MsgBoxStyle = platform::MessageBoxStyle;

class CSkinMsgBox : public QDialog, public CommandTarget {
    Q_OBJECT
public:
    CSkinMsgBox(QWidget* parent, unsigned type, const std::string& text, bool about = false);
    ~CSkinMsgBox() override;

    // Caption ids of One..Four, then normal, over, down, disabled bitmap ids for each button (-1 first id:
    // keep). Then captions with the standard colours.
    void SetButtonSkins(const std::array<int, 20>& v);
    // Caption ids of One..Four, then normal, over, down, disabled colours for each button.
    void SetButtonCaptions(const std::array<int, 20>& v);
    void ApplyStyle(const MsgBoxStyle& style);

    // Shows the box and returns the code of the pressed button.
    int DoModal();

    CSkinButton* Button(int i) const { return m_buttons[static_cast<std::size_t>(i)]; }  // 0 = One .. 3 = Four
    int NumButtons() const { return m_iNumButtons; }
    QLabel* TextLabel() const { return m_stcText; }
    unsigned Type() const { return m_iType; }

    void OnCommand(int ctrlId) override;
    void reject() override;  // Escape: nothing, except on the about box

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Init();

    std::string m_strText;
    std::array<int, 4> m_results{};
    int m_iNumButtons = 1;
    unsigned m_iType = 0;
    bool m_about = false;
    QImage m_bmpBackground;
    int m_iWidth = 0, m_iHeight = 0;
    bool m_bDragging = false;
    QPoint m_ptDragOffset;
    QLabel* m_stcText = nullptr;
    std::array<CSkinButton*, 4> m_buttons{};
    bool m_initialised = false;
};

class CAboutMsgBox : public CSkinMsgBox {
    Q_OBJECT
public:
    CAboutMsgBox(QWidget* parent, unsigned type, const std::string& text) : CSkinMsgBox(parent, type, text, true) {}
};

// Installs the skinned box as the program's message box presenter; `mainDialog` (may be null) becomes the
// owner of the program's boxes and prompts.
// A request's `extra`, when set, is a MsgBoxStyle.
void InstallMessageBoxPresenter(QWidget* mainDialog);

// Any thread: shows a skinned box through the UI bridge and returns the answer.
int ShowSkinMessageBox(const std::string& text, unsigned type, const MsgBoxStyle* style = nullptr);

}  // namespace skin
