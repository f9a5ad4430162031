/*
 * Turns LOGFONT-style values into pixel-sized fonts: MakeFont installs the platform substitutions
 * on first use, then scales a cell height by the family's em-to-cell ratio, which is measured once
 * and cached under a mutex.
 */
#include "skin/Fonts.h"

#include "platform/gui/SharedFonts.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMutex>

#include <cmath>

namespace skin {

void InstallFontSubstitutions()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    platform::InstallFontSubstitutes();
}

namespace {
// em / (ascent + descent) of a family, measured once at a large size.
double EmPerCell(const QString& family)
{
    static QMutex mutex;
    static QHash<QString, double> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.find(family);
    if (it != cache.end())
        return *it;
    QFont f(family);
    f.setPixelSize(1000);
    QFontMetricsF fm(f);
    double cell = fm.ascent() + fm.descent();
    double r = cell > 0 ? 1000.0 / cell : 1.0 / 1.117;
    cache.insert(family, r);
    return r;
}
}  // namespace

QFont MakeFont(const LogFont& lf)
{
    // Must come before EmPerCell, whose cached ratio would otherwise stay that of an unsubstituted
    // face.
    InstallFontSubstitutions();
    // LOGFONT has room for 31 characters of face name plus the terminator.
    QString family = lf.face.empty() ? QStringLiteral("Arial") : QString::fromUtf8(lf.face.c_str()).left(31);
    QFont f(family);
    int px;
    // A ratio of 0.9 turns a cell height of 20 into 18 pixels.
    if (lf.height > 0)
        px = static_cast<int>(std::lround(lf.height * EmPerCell(family)));
    else if (lf.height < 0)
        px = -lf.height;
    else
        px = 12;  // LOGFONT height 0: a default size
    f.setPixelSize(px > 0 ? px : 1);
    int w = lf.weight <= 0 ? 400 : (lf.weight > 900 ? 900 : lf.weight);
    f.setWeight(static_cast<QFont::Weight>(w));
    return f;
}

}  // namespace skin
