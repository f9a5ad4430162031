/*
 * Registers a global test environment that prepares the program's fonts, and gives the skin tests
 * their picture and layout helpers. gtest sets the environment up before the first test runs, so
 * widgets built in a test body find the fonts in place. The helpers keep no state; the widget form
 * of the screenshot grabs an image and hands it to the form that writes the PNG.
 */
#include "tests/skin/SkinTestUtil.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "platform/gui/SharedFonts.h"
#include "skin/Fonts.h"

#include <memory>
#include <string>
#include <vector>
#include "tests/support/DialogGeometry.h"
#include "tests/support/TestEnv.h"

namespace skintest {
namespace {
// Every skin test runs with the font substitutions of the program.
class FontEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        skin::InstallFontSubstitutions();
        m_fonts = std::make_unique<platform::SharedFonts>();
    }
    void TearDown() override { m_fonts.reset(); }

private:
    std::unique_ptr<platform::SharedFonts> m_fonts;
};
// The initialiser runs before main, early enough for gtest to call SetUp. gtest owns the
// environment and deletes it, so nothing else may.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new FontEnvironment);
}  // namespace

void Screenshot(QWidget* w, const std::string& name) { Screenshot(w->grab().toImage(), name); }

void Screenshot(const QImage& img, const std::string& name)
{
    auto path = zvtest::ScreenshotDir() / (name + ".png");
    // A failed save ends this function but not the calling test, which runs on with the failure
    // recorded.
    ASSERT_TRUE(img.save(QString::fromStdString(path.string()), "PNG")) << path;
}

::testing::AssertionResult ChildrenInsideAndApart(const QWidget* w)
{
    std::vector<const QWidget*> kids;
    // isVisibleTo asks whether a child would show if `w` did, so the check also works on a window
    // that was never shown.
    for (const QObject* o : w->children())
        if (auto* k = qobject_cast<const QWidget*>(o); k && k->isVisibleTo(w) && !k->isWindow())
            kids.push_back(k);
    if (kids.empty())
        return ::testing::AssertionFailure() << "no visible controls";
    auto name = [](const QWidget* k) {
        return std::string(k->metaObject()->className()) + " at " + std::to_string(k->x()) + "," +
               std::to_string(k->y()) + " " + std::to_string(k->width()) + "x" + std::to_string(k->height());
    };
    // A label takes the room of its text, not of its whole box.
    const auto area = zvtest::geometry_detail::Area;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (kids[i]->geometry().isEmpty() || !w->rect().contains(kids[i]->geometry()))
            return ::testing::AssertionFailure()
                   << name(kids[i]) << " is not inside the window " << w->width() << "x" << w->height();
        for (std::size_t j = i + 1; j < kids.size(); ++j)
            if (area(kids[i]).intersects(area(kids[j])))
                return ::testing::AssertionFailure() << name(kids[i]) << " overlaps " << name(kids[j]);
    }
    return ::testing::AssertionSuccess();
}

void Backdrop(QWidget* w, int width, int height, unsigned rgb)
{
    w->resize(width, height);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(rgb));
    w->setPalette(pal);
}

QImage Image(int w, int h, unsigned rgb)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor::fromRgb(rgb));
    return img;
}

}  // namespace skintest
