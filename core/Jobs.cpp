/*
 * Maps job numbers to bodies in one process-wide table that start-up fills and job threads read,
 * both under its mutex.
 */
#include "core/Jobs.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

struct Entry {
    std::type_index ownerType;
    JobBody body;
};

// Never destroyed: a job thread may still look a body up while the process exits.
struct Table {
    std::mutex mutex;
    std::unordered_map<int, Entry> bodies;
};
Table& Registry()
{
    static Table* table = new Table;
    return *table;
}

}  // namespace

void RegisterJobBody(int job, std::type_index ownerType, JobBody body)
{
    std::lock_guard lock(Registry().mutex);
    Registry().bodies.insert_or_assign(job, Entry{ownerType, std::move(body)});
}

int RunJobBody(int job, void* owner, std::type_index ownerType, CThread& thread)
{
    JobBody body;
    {
        std::lock_guard lock(Registry().mutex);
        auto it = Registry().bodies.find(job);
        if (it == Registry().bodies.end() || it->second.ownerType != ownerType || !owner)
            return 0;
        // Copied so that the body runs after the lock is released: a job lasting minutes then
        // blocks neither other lookups nor registrations.
        body = it->second.body;
    }
    return body ? body(owner, thread) : 0;
}
