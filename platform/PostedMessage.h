#pragma once
// Private window messages (0x8001 and up) as queued Qt events that keep their numbers.
// A receiver overrides QObject::event (or customEvent) and reads the number and parameters.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <cstdint>
#include <memory>

namespace platform {

class PostedMessage : public QEvent {
public:
    PostedMessage(int message, std::intptr_t wParam, std::intptr_t lParam, std::shared_ptr<void> payload = {})
        : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam), m_payload(std::move(payload))
    {
    }
    static QEvent::Type EventType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    int message() const { return m_message; }
    std::intptr_t wParam() const { return m_wParam; }
    std::intptr_t lParam() const { return m_lParam; }
    const std::shared_ptr<void>& payload() const { return m_payload; }

private:
    int m_message;
    std::intptr_t m_wParam;
    std::intptr_t m_lParam;
    std::shared_ptr<void> m_payload;
};

// Any thread. Queues the message to `target`'s thread; never blocks. Does nothing for a null target.
inline void PostMessageTo(QObject* target, int message, std::intptr_t wParam = 0, std::intptr_t lParam = 0,
                          std::shared_ptr<void> payload = {})
{
    if (target)
        QCoreApplication::postEvent(target, new PostedMessage(message, wParam, lParam, std::move(payload)));
}

}  // namespace platform
