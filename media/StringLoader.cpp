/*
 * Keeps one replaceable text lookup under a mutex and calls it through a copy, outside the lock,
 * so a loader that calls back into this code cannot deadlock.
 */
#include "media/StringLoader.h"

#include <mutex>

namespace media {

namespace {
std::mutex g_mutex;
std::function<std::string(int)> g_loader;
}  // namespace

void SetStringLoader(std::function<std::string(int)> loader)
{
    std::lock_guard lock(g_mutex);
    g_loader = std::move(loader);
}

std::string LoadString(int id)
{
    std::function<std::string(int)> loader;
    {
        std::lock_guard lock(g_mutex);
        loader = g_loader;
    }
    return loader ? loader(id) : std::string();
}

}  // namespace media
