/*
 * Serves skin pictures and icons out of the Qt resources built into the program and passes string
 * lookups to an installed loader. One mutex guards both the bitmap cache and the loader, while
 * icons are put together afresh on each call.
 */
#include "skin/Bitmaps.h"

#include <QFile>
#include <QHash>
#include <QMutex>

#include <mutex>

// Q_INIT_RESOURCE declares an extern function, so it has to be used outside any namespace.
static void InitSkinArt() { Q_INIT_RESOURCE(skinart); }

namespace skin {
namespace {
QMutex g_mutex;
QHash<int, QImage> g_cache;
std::function<std::string(int)> g_strings;

void EnsureResources()
{
    static std::once_flag once;
    std::call_once(once, [] { InitSkinArt(); });
}
}  // namespace

QImage LoadBitmap(int id)
{
    EnsureResources();
    QMutexLocker lock(&g_mutex);
    auto it = g_cache.find(id);
    if (it != g_cache.end())
        return *it;
    QImage img(QStringLiteral(":/bmp/%1.png").arg(id));
    if (!img.isNull())
        img = img.convertToFormat(QImage::Format_RGB32);
    // A null image is cached too, so a missing id is looked up once.
    g_cache.insert(id, img);
    return img;
}

QIcon LoadIcon(int id)
{
    EnsureResources();
    QIcon icon;
    for (int s : {16, 32, 48}) {
        QString path = QStringLiteral(":/icon/%1_%2.png").arg(id).arg(s);
        if (QFile::exists(path))
            icon.addFile(path, QSize(s, s));
    }
    return icon;
}

void SetStringLoader(std::function<std::string(int)> loader)
{
    QMutexLocker lock(&g_mutex);
    g_strings = std::move(loader);
}

std::string LoadString(int id)
{
    std::function<std::string(int)> f;
    {
        QMutexLocker lock(&g_mutex);
        f = g_strings;
    }
    // Called on a copy with the mutex released, so the loader may itself use LoadString or
    // LoadBitmap without deadlock.
    return f ? f(id) : std::string();
}

}  // namespace skin
