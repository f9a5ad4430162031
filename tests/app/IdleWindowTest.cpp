// A started window left alone does no work: its sliders and list bars report nothing once the start is over.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/MainDlgLogic.h"
#include "platform/PostedMessage.h"
#include "skin/SkinScrollBar.h"
#include "tests/app/AppWindow.h"

namespace {

// Counts every scroll-position report delivered to any object of the application.
class ScrollReports : public QObject {
public:
    ScrollReports() { qApp->installEventFilter(this); }
    ~ScrollReports() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == platform::PostedMessage::EventType() &&
            static_cast<platform::PostedMessage*>(e)->message() == skin::WM_SCROLL_POS)
            ++count;
        return false;
    }
};

}  // namespace

TEST(IdleWindow, NoScrollReportsOnceStarted)
{
    zvtest::AppWindow win;
    ScrollReports reports;
    ASSERT_NO_FATAL_FAILURE(win.Open());
    // The start's own reports (ranges and stored values put on the bars) are handled by now.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    reports.count = 0;
    EXPECT_FALSE(zvtest::WaitTill([&] { return reports.count > 0; }, 2000))
        << reports.count << " reports within 2 s of an idle window";
    // The stored bit rate is the one the slider shows, untouched by the start.
    EXPECT_EQ(g_Settings.Get(settings::kRipBitrateIndex),
              static_cast<int>(win->ScrollBar(mainwin::IDC_SLIDER_RIP_BITRATE)->GetPos()) + 1);
    EXPECT_EQ(g_Settings.Get(settings::kRipBitrate),
              mainwin::RipBitrateKbps(g_Settings.Get(settings::kRipBitrateIndex)));
}
