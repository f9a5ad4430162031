#pragma once
// Redraws asked for by jobs and their progress, drawn at most once per gap: the first after a quiet spell at
// once, those asked meanwhile together when the gap has passed. None is dropped: the last change is drawn.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>

class RedrawPacer : public QObject {
    Q_OBJECT
public:
    // `draw` runs on the object's thread with the bits asked for since the last draw.
    RedrawPacer(std::function<void(int asked)> draw, int gapMs);

    // Any thread. `what`: bits of the caller's choosing, never 0.
    void Ask(int what);

private:
    // Called by name from other threads: Qt then carries no object of ours, so the hand-over holds nothing a
    // thread checker could see written on one thread and read on the other without the (unseen) queue's lock.
    Q_INVOKABLE void Arm();
    void Draw();

    std::function<void(int)> m_draw;
    const int m_gapMs;
    std::atomic<int> m_asked{0};
    QTimer m_timer;
    QElapsedTimer m_sinceDraw;
};
