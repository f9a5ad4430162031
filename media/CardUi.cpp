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

void PostedCardProgress::ProgressChanged()
{
    platform::PostMessageTo(m_target, kWmProgressChanged, 0, 0);
}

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

}  // namespace media
