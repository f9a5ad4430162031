#include "media/CardUi.h"

#include <memory>
#include <mutex>

#include "platform/MessageBox.h"
#include "platform/PostedMessage.h"
#include "platform/UiBridge.h"

namespace media {

namespace {
std::mutex g_promptMutex;
TextPromptPresenter g_prompt;
}  // namespace

void PostedCardProgress::ProgressChanged() { platform::PostMessageTo(m_target, kWmProgressChanged, 0, 0); }

void SetTextPromptPresenter(TextPromptPresenter presenter)
{
    std::lock_guard lock(g_promptMutex);
    g_prompt = std::move(presenter);
}

int ShowTextPrompt(TextPromptRequest& request)
{
    // Shared: the GUI thread may still run the prompt after closing let this caller go.
    auto copy = std::make_shared<TextPromptRequest>(request);
    const int answer = platform::UiBridge::Invoke(
        [copy]() -> int {
            TextPromptPresenter p;
            {
                std::lock_guard lock(g_promptMutex);
                p = g_prompt;
            }
            return p ? p(*copy) : platform::IDCANCEL;
        },
        platform::IDCANCEL);
    if (answer == platform::IDOK)
        request.text = copy->text;
    return answer;
}

std::shared_ptr<const platform::MessageBoxStyle> OverwriteBoxStyle(bool addToListButton)
{
    auto style = std::make_shared<platform::MessageBoxStyle>();
    style->hasCaptions = true;
    const int ids[4] = {87, 88, 89, addToListButton ? 91 : 0};
    for (size_t i = 0; i < 4; ++i) {
        style->captions[i] = ids[i];
        const size_t base = 4 + i * 4;
        style->captions[base] = 0x1E1414;
        style->captions[base + 1] = 0x786E6E;
        style->captions[base + 2] = 0x1E1414;
        style->captions[base + 3] = 0x898989;
    }
    return style;
}

}  // namespace media
