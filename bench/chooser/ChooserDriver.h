#pragma once
// Drives the next open-file chooser the way a user does over a big folder: waits until every file shows,
// clicks the first one, presses Ctrl+A, and once all are selected presses Return (Open). Keys and the click go
// through xdotool on the X11 platform (as a user's do) and as Qt key events on the real dialog otherwise. A
// 5 ms timer on the GUI thread notes the longest time its event loop did not run. Plain Qt, so that the bare
// chooser and the program's are driven alike.
#include <QAbstractItemModel>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QAbstractItemView>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace chooserbench {

class ChooserDriver {
public:
    using Clock = std::chrono::steady_clock;

    explicit ChooserDriver(int files) : m_files(files)
    {
        m_xdotool = QGuiApplication::platformName() == QLatin1String("xcb");
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Turn(); });
        m_timer.start(5);
        m_last = m_start = Clock::now();
    }

    // Seconds from the chooser showing to all files listed, from Ctrl+A to all selected, and from Return to
    // the chooser gone (call Closed when the call that showed it returns).
    double shownSeconds = 0, selectSeconds = 0, closeSeconds = 0;
    // The chooser did not get through its steps within kGiveUpSeconds and was cancelled.
    bool gaveUp = false;
    static constexpr double kGiveUpSeconds = 180;

    // The chooser's call returned.
    void Closed()
    {
        closeSeconds = Since(m_return);
        m_step = 4;
    }

    // The longest loop gap since the driver started (or since ResetGaps).
    double LongestGap() const
    {
        return std::chrono::duration<double>(std::max(m_longest, Clock::now() - m_last)).count();
    }
    void ResetGaps()
    {
        m_last = Clock::now();
        m_longest = {};
    }

private:
    static double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

    static int Selected(QItemSelectionModel* sm)
    {
        int n = 0;
        for (const QItemSelectionRange& r : sm->selection())
            n += r.height();
        return n;
    }

    void Keys(const QStringList& xdoArgs, Qt::Key key, Qt::KeyboardModifiers mods)
    {
        if (m_xdotool)
            QProcess::startDetached(QStringLiteral("xdotool"), xdoArgs);
        else
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_view.data(), key, mods);
    }

    void Turn()
    {
        const auto now = Clock::now();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        if (m_step != 0 && m_step != 4 && m_dialog && Since(m_open) > kGiveUpSeconds) {
            gaveUp = true;
            m_step = 4;
            m_dialog->reject();
            return;
        }
        if (m_step == 0) {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            m_dialog = d;
            // The view the chooser shows: its detail view unless its list view is chosen.
            for (auto* v : d->findChildren<QAbstractItemView*>())
                if (v->isVisible() &&
                    (v->objectName() == QLatin1String("treeView") || v->objectName() == QLatin1String("listView")))
                    m_view = v;
            if (!m_view)
                return;
            m_open = now;
            m_step = 1;
        }
        if (!m_dialog || !m_view)
            return;
        QAbstractItemModel* model = m_view->model();
        if (m_step == 1) {
            if (model->rowCount(m_view->rootIndex()) < m_files)
                return;
            shownSeconds = Since(m_open);
            const QRect r = m_view->visualRect(model->index(0, 0, m_view->rootIndex()));
            if (m_xdotool) {
                const QPoint p = m_view->viewport()->mapToGlobal(r.center());
                QProcess::startDetached(QStringLiteral("xdotool"),
                                        {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                         QStringLiteral("click"), QStringLiteral("1")});
            } else {
                QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, r.center());
                // A window that is not active takes no focus from a click; a user's click gives it.
                m_view->setFocus(Qt::MouseFocusReason);
            }
            m_click = Clock::now();
            m_step = 2;
        } else if (m_step == 2) {
            if (Selected(m_view->selectionModel()) != 1) {
                // A click sent before the window was in place missed: click again.
                if (Since(m_click) > 2)
                    m_step = 1;
                return;
            }
            m_select = Clock::now();
            Keys({QStringLiteral("key"), QStringLiteral("ctrl+a")}, Qt::Key_A, Qt::ControlModifier);
            m_step = 3;
        } else if (m_step == 3) {
            if (Selected(m_view->selectionModel()) < m_files)
                return;
            selectSeconds = Since(m_select);
            m_return = Clock::now();
            Keys({QStringLiteral("key"), QStringLiteral("Return")}, Qt::Key_Return, {});
            m_step = 5;  // waiting for Closed
        }
    }

    int m_files;
    bool m_xdotool = false;
    int m_step = 0;
    QTimer m_timer;
    QPointer<QFileDialog> m_dialog;
    QPointer<QAbstractItemView> m_view;
    Clock::time_point m_start, m_last, m_open, m_click, m_select, m_return;
    Clock::duration m_longest{};
};

}  // namespace chooserbench
