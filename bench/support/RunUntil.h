#pragma once
// Runs the GUI thread's event loop until `done` holds or `seconds` pass; false on time-out.
#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>

namespace benchsupport {

template <class F>
bool RunUntil(F done, double seconds)
{
    const auto t0 = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > seconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace benchsupport
