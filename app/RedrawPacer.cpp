/*
 * Collects the asked bits in one atomic from any thread and spaces the draws with a single-shot
 * timer on the object's own thread: Ask leads to Arm, which draws or starts the timer.
 */
#include "app/RedrawPacer.h"

#include <QThread>

RedrawPacer::RedrawPacer(std::function<void(int asked)> draw, int gapMs) : m_draw(std::move(draw)), m_gapMs(gapMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { Draw(); });
}

void RedrawPacer::Ask(int what)
{
    // Only the first ask since the last draw arms it; later ones ride along.
    if (m_asked.fetch_or(what) != 0)
        return;
    if (QThread::currentThread() == thread())
        Arm();
    else
        QMetaObject::invokeMethod(this, "Arm", Qt::QueuedConnection);
}

void RedrawPacer::Arm()
{
    if (m_timer.isActive())
        return;
    const qint64 since = m_sinceDraw.isValid() ? m_sinceDraw.elapsed() : m_gapMs;
    if (since >= m_gapMs)
        Draw();
    else
        m_timer.start(static_cast<int>(m_gapMs - since));
}

void RedrawPacer::Draw()
{
    m_sinceDraw.start();
    // Emptied before m_draw runs, so an Ask made during the draw finds 0 and arms the next one.
    if (const int asked = m_asked.exchange(0))
        m_draw(asked);
}
