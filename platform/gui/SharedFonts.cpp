/*
 * Keeps track of the current set of shared fonts and maps Windows font names to free ones. Each
 * set remembers the one current before it, so sets nest like a stack through g_current.
 */
#include "platform/gui/SharedFonts.h"

#include <QGuiApplication>

namespace platform {
namespace {
SharedFonts* g_current = nullptr;
}

// Qt turns to a substitute only when the named family is missing, so an installed Arial still
// wins.
void InstallFontSubstitutes()
{
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Shell Dlg"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    QFont::insertSubstitution(QStringLiteral("verdana"), QStringLiteral("DejaVu Sans"));
}

// m_previous must take the old g_current before the body overwrites it.
SharedFonts::SharedFonts() : m_previous(g_current)
{
    Q_ASSERT(QGuiApplication::instance());
    InstallFontSubstitutes();
    g_current = this;
}

SharedFonts::~SharedFonts()
{
    // A set made while another was current hands the place back to it.
    if (g_current == this)
        g_current = m_previous;
}

SharedFonts* SharedFonts::Current() { return g_current; }

}  // namespace platform
