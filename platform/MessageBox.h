#pragma once
// Message boxes from any thread. The GUI side installs a presenter (the skinned message box);
// tests install a scripted one. Requests from worker threads go through the UI bridge.
#include <array>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Result codes.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Button sets (low nibble of the type) and icon bits.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x02;
inline constexpr unsigned MB_YESNOCANCEL = 0x03;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_RETRYCANCEL = 0x05;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONASTERISK = 0x40;

// The look of a skinned box: its button skins and captions. Plain values only: it crosses threads.
struct MessageBoxStyle {
    bool hasSkins = false;
    std::array<int, 20> skins{};
    bool hasCaptions = false;
    std::array<int, 20> captions{};
    bool about = false;  // shown as the about box (type 0x9997 allowed)
};

struct MessageBoxRequest {
    std::string text;  // UTF-8
    unsigned type = MB_OK;
    std::shared_ptr<const MessageBoxStyle> extra;  // none: the type's standard look
};

// Runs on the GUI thread; returns the id of the button pressed.
using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// GUI thread. Installs the presenter; an empty one means "no main window" (every box answers 0).
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The answer a box of `type` gets once closing has begun: Cancel when it has a Cancel button
// (0x9998 and 0x9999, the overwrite prompts, answer Skip = 2), else No when it has one, else OK.
int ClosingAnswerFor(unsigned type);

// Any thread. Shows the box through the presenter on the GUI thread and blocks until answered.
// 0 when no presenter is installed; the closing answer once closing has begun.
int ShowMessageBox(const MessageBoxRequest& request);
inline int ShowMessageBox(const std::string& text, unsigned type = MB_OK)
{
    return ShowMessageBox(MessageBoxRequest{text, type, nullptr});
}

}  // namespace platform
