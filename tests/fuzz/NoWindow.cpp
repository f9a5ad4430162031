// Fuzz targets run without a window or an event loop: a message box a reader asks for is answered as with no
// window at all (0), no thread is the GUI thread, and the program is never closing.
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"

namespace platform {

int ShowMessageBox(const MessageBoxRequest&) { return 0; }

bool UiBridge::IsGuiThread() { return false; }
bool UiBridge::IsClosing() { return false; }

}  // namespace platform
