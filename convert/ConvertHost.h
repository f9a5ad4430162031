#pragma once
// What the converter needs of the main window: the status line's progress value and text.
// The window implements it; every method may be called from job threads.
#include <atomic>
#include <string>

namespace convert {

class IConvertHost {
public:
    virtual ~IConvertHost() = default;
    // The percentage the status strip paints (the card object's progress value).
    virtual std::atomic<float>& Progress() = 0;
    // The status text; the window guards it with its lock.
    virtual void SetStatusText(const std::string& text) = 0;
    // 2 while a thumbnail is made (the bar is drawn at 0 %), else 0.
    virtual void SetProgressMode(int mode) = 0;
    // Queues a repaint of the status strip; never blocks.
    virtual void RepaintStatus() = 0;
};

}  // namespace convert
