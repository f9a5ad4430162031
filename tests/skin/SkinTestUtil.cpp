#include "tests/skin/SkinTestUtil.h"

#include <gtest/gtest.h>

#include "platform/gui/SharedFonts.h"
#include "skin/Fonts.h"

#include <memory>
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
const auto* g_env = ::testing::AddGlobalTestEnvironment(new FontEnvironment);
}  // namespace

void Screenshot(QWidget* w, const std::string& name) { Screenshot(w->grab().toImage(), name); }

void Screenshot(const QImage& img, const std::string& name)
{
    auto path = zvtest::ScreenshotDir() / (name + ".png");
    ASSERT_TRUE(img.save(QString::fromStdString(path.string()), "PNG")) << path;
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
