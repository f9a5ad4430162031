#include "platform/MessageBox.h"

#include <mutex>

#include "platform/UiBridge.h"

namespace platform {
namespace {
std::mutex g_presenterMutex;
MessageBoxPresenter g_presenter;
}  // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    std::lock_guard lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

int ClosingAnswerFor(unsigned type)
{
    switch (type) {
    case 0x9998:
    case 0x9999:  // overwrite / rename / skip / add to list: Skip
        return IDCANCEL;
    case 0x9997:  // the about box: OK (its Cancel code means "open the web page")
        return IDOK;
    }
    switch (type & 0x0F) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

int ShowMessageBox(const MessageBoxRequest& request)
{
    return UiBridge::Invoke(
        [request]() -> int {
            MessageBoxPresenter p;
            {
                std::lock_guard lock(g_presenterMutex);
                p = g_presenter;
            }
            return p ? p(request) : 0;
        },
        ClosingAnswerFor(request.type));
}

}  // namespace platform
