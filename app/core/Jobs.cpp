/*
 * Keeps a process-wide table from job number to job body and runs a body for an owner of the
 * registered type.
 */
#include "app/core/Jobs.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

struct Entry {
    std::type_index ownerType;
    JobBody body;
};

std::mutex g_bodiesMutex;
std::unordered_map<int, Entry>& Bodies()
{
    static std::unordered_map<int, Entry> bodies;
    return bodies;
}

}  // namespace

void RegisterJobBody(int job, std::type_index ownerType, JobBody body)
{
    std::lock_guard lock(g_bodiesMutex);
    // Registering a number again replaces its entry.
    Bodies().insert_or_assign(job, Entry{ownerType, std::move(body)});
}

int RunJobBody(int job, void* owner, std::type_index ownerType, CThread& thread)
{
    JobBody body;
    {
        std::lock_guard lock(g_bodiesMutex);
        auto it = Bodies().find(job);
        // The owner arrives as a bare pointer, so its type must match before the body may use it.
        if (it == Bodies().end() || it->second.ownerType != ownerType || !owner)
            return 0;
        // Copied so that the body runs without the lock; a long job would otherwise block the
        // table.
        body = it->second.body;
    }
    return body ? body(owner, thread) : 0;
}
