#include "platform/gui/SharedFonts.h"

#include <QGuiApplication>

namespace platform {
namespace {
SharedFonts* g_current = nullptr;
}

void InstallFontSubstitutes()
{
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Shell Dlg"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    QFont::insertSubstitution(QStringLiteral("verdana"), QStringLiteral("DejaVu Sans"));
}

SharedFonts::SharedFonts()
{
    Q_ASSERT(QGuiApplication::instance());
    Q_ASSERT(!g_current);
    InstallFontSubstitutes();
    g_current = this;
}

SharedFonts::~SharedFonts()
{
    if (g_current == this)
        g_current = nullptr;
}

SharedFonts* SharedFonts::Current() { return g_current; }

}  // namespace platform
