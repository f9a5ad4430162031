#pragma once
// The small modal dialog for typing one text, or two texts under each other: a title painted on bitmap 230,
// one or two fields with labels above them, length limits, OK and Cancel. Results are kept as UTF-8; the
// dialog stays generic (a result may hold '/'): callers that make a file or folder name from it confine it.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include <optional>
#include <string>

#include "skin/DialogUnits.h"
#include "skin/Fonts.h"
#include "skin/SkinButton.h"

namespace skin {

class CEditNewFolderDlg : public QDialog, public CommandTarget {
    Q_OBJECT
public:
    // Null strings are empty. maxLen2 is the second field's limit.
    CEditNewFolderDlg(QWidget* parent, const char* title, const char* text, int maxLen, const char* label,
                      int showSecond, const char* text2, int maxLen2, const char* label2);
    ~CEditNewFolderDlg() override;

    void SetTitleFont(const char* face, int height, int width, int weight);
    void SetLabelFont(const char* face, int height, int width, int weight);
    // 1 confirmed, 2 cancelled.
    int DoModal();
    const std::string& Result() const { return m_strResult; }
    const std::string& Result2() const { return m_strResult2; }

    QLineEdit* Field(int i) const { return i == 0 ? m_field1 : m_field2; }
    QLabel* Label(int i) const { return i == 0 ? m_label1 : m_label2; }
    CSkinButton* OkButton() const { return m_btnOK; }
    CSkinButton* CancelButton() const { return m_btnCancel; }
    // Background and title, as painted.
    void DrawContent(Canvas& dc);

    void OnCommand(int ctrlId) override;
    void accept() override;
    void reject() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Init();

    std::string m_strTitle, m_strText, m_strText2, m_strLabel, m_strLabel2;
    int m_iMaxLen, m_iMaxLen2;
    bool m_bShowSecond;
    QImage m_bmpBackground;
    int m_iWidth = 0, m_iHeight = 0;
    std::optional<QFont> m_labelFont;
    std::optional<QFont> m_titleFont;
    std::string m_strResult, m_strResult2;
    QLineEdit* m_field1 = nullptr;
    QLineEdit* m_field2 = nullptr;
    QLabel* m_label1 = nullptr;  // control 1212, above the first field
    QLabel* m_label2 = nullptr;  // control 1211, above the second field
    CSkinButton* m_btnOK = nullptr;
    CSkinButton* m_btnCancel = nullptr;
    bool m_initialised = false;
};

// A text prompt asked for from any thread: plain values in, code and texts out.
struct TextPromptRequest {
    std::string title, text, label, text2, label2;
    int maxLen = 260;
    int maxLen2 = 260;
    bool showSecond = false;
    std::optional<LogFont> titleFont;
    std::optional<LogFont> labelFont;
};
struct TextPromptResult {
    int code = 2;
    std::string result, result2;
};

// Any thread. Shows the dialog on the GUI thread (owned by the dialog owner) and waits for the answer.
// Once closing has begun: code 2 with both results empty, nothing shown.
TextPromptResult ShowTextPrompt(const TextPromptRequest& request);

// GUI thread: the window that owns the program's boxes and prompts (the main dialog).
void SetDialogOwner(QWidget* owner);
QWidget* DialogOwner();

}  // namespace skin
