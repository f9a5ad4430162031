/*
 * Connects card code with the user interface: progress notices are posted to a target, text
 * prompts are run through UiBridge by a replaceable presenter, and the look of the overwrite box
 * is put together as plain data. The presenter is the one piece of shared state, guarded by a
 * mutex.
 */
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
                // Copied under the lock but called outside it, so an open prompt doesn't block
                // SetTextPromptPresenter. With no presenter set, the answer is IDCANCEL.
                std::lock_guard lock(g_promptMutex);
                p = g_prompt;
            }
            return p ? p(*copy) : platform::IDCANCEL;
        },
        platform::IDCANCEL);
    // On other answers `request` keeps its text and the copy, perhaps still in use, is not read.
    if (answer == platform::IDOK)
        request.text = copy->text;
    return answer;
}

std::shared_ptr<const platform::MessageBoxStyle> OverwriteBoxStyle(bool addToListButton)
{
    // Blank faces (405 normal, 407 hover, 406 pressed) under the captions; a three-button box keeps Four's.
    auto style = std::make_shared<platform::MessageBoxStyle>();
    style->hasSkins = true;
    style->hasCaptions = true;
    const int ids[4] = {87, 88, 89, addToListButton ? 91 : 0};
    constexpr int kStandard[4] = {0x504040, 0xFA6045, 0xFF7050, 0xD0D0D0};
    constexpr int kDark[4] = {0x1E1414, 0x786E6E, 0x1E1414, 0};
    // Slots 0 to 3 hold the ids, then come four per button: button 2's hover face (c = 1) lands in
    // 4 + 8 + 1 = 13.
    for (size_t i = 0; i < 4; ++i) {
        const bool blank = i < 3 || addToListButton;
        style->skins[i] = ids[i];
        style->captions[i] = ids[i];
        const int faces[4] = {blank ? 405 : -1, 407, 406, 0};
        for (size_t c = 0; c < 4; ++c) {
            style->skins[4 + i * 4 + c] = faces[c];
            style->captions[4 + i * 4 + c] = blank ? kDark[c] : kStandard[c];
        }
    }
    return style;
}

}  // namespace media
