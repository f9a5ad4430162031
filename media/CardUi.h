#pragma once
// What the card code needs of the window: progress notifications and the text-entry prompt. Questions
// go to the GUI thread through the UI bridge; notifications never block the worker.
#include <functional>
#include <memory>
#include <string>

#include "platform/MessageBox.h"

class QObject;

namespace media {

// WM_PROGRESS_CHANGED: a card copy's percentage grew (0x8013, wParam 0, lParam 0).
inline constexpr int kWmProgressChanged = 0x8013;

// Receives progress notifications from a copy. Called on the copying thread; must not block.
class ICardProgress {
public:
    virtual ~ICardProgress() = default;
    virtual void ProgressChanged() = 0;
};

// Posts WM_PROGRESS_CHANGED to a window object as a queued event; a later one may be merged by the
// receiver, which reads the percentage itself.
class PostedCardProgress : public ICardProgress {
public:
    explicit PostedCardProgress(QObject* target) : m_target(target) {}
    void ProgressChanged() override;

private:
    QObject* m_target;
};

// The text-entry dialog: a title, a starting text, a length limit. Fonts are family, height in pixels and
// weight.
struct PromptFont {
    std::string family;
    int height = 0;
    int weight = 400;
};
struct TextPromptRequest {
    std::string title;
    std::string text;     // in: the starting text; out: the text entered
    int maxLength = 260;  // in bytes
    PromptFont titleFont{"verdana", 15, 700};
    PromptFont labelFont{"Arial", 14, 400};
};

// Runs on the GUI thread; returns 1 (IDOK) with request.text set, or 2 (IDCANCEL).
using TextPromptPresenter = std::function<int(TextPromptRequest&)>;

// GUI thread. An empty presenter means no window: every prompt is cancelled.
void SetTextPromptPresenter(TextPromptPresenter presenter);

// Any thread. Shows the prompt on the GUI thread and waits; 2 (cancelled) while closing or without a
// presenter.
int ShowTextPrompt(TextPromptRequest& request);

// The look of the overwrite box (type 0x9998: Overwrite, Rename, Skip; with the fourth button, 0x9999, also
// Add To List): captions by string number, dark text, grey when pressed.
std::shared_ptr<const platform::MessageBoxStyle> OverwriteBoxStyle(bool addToListButton = false);
inline constexpr unsigned kOverwriteBoxType = 0x9998;

}  // namespace media
