/*
 * Keeps 32-bit ids in a vector in the order they were added and moves them to and from a file of
 * 4-byte words. Lookups scan the whole vector under the mutex. Save and Load do their disk work
 * outside the lock, so a slow disk does not hold up other callers.
 */
#include "saves/RatedSaveIds.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "core/FileOps.h"
#include "saves/SaveContainer.h"
#include "saves/WiiSaveFile.h"

namespace saves {

int CRatedSaveIds::Contains(std::int32_t id) const
{
    std::lock_guard lock(m_mutex);
    return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end() ? 1 : 0;
}

int CRatedSaveIds::Add(std::int32_t id)
{
    std::lock_guard lock(m_mutex);
    // The cap also holds after Load, which does not apply it: a set loaded at or over the cap
    // takes no new id.
    if (m_ids.size() >= kMaxAdded || std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end())
        return 0;
    m_ids.push_back(id);
    return 1;
}

std::size_t CRatedSaveIds::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_ids.size();
}

int CRatedSaveIds::Save(const std::string& path) const
{
    std::vector<std::uint8_t> bytes;
    {
        std::lock_guard lock(m_mutex);
        bytes.resize(m_ids.size() * 4);
        for (std::size_t i = 0; i < m_ids.size(); ++i)
            WriteLe32(bytes.data() + 4 * i, static_cast<std::uint32_t>(m_ids[i]));
    }
    if (bytes.empty())
        return 1;
    return WriteFileAtomically(path, bytes.data(), bytes.size()) ? 1 : 0;
}

int CRatedSaveIds::Load(const std::string& path)
{
    const int fd = OwnFileOps()->OpenForReading(path);
    if (fd < 0)
        return IsNotThere(errno) ? kNoFile : kUnreadable;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    ssize_t n = 0;
    // An interrupted read is retried; any other error breaks out with n still -1, which marks the
    // failure below.
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        else if (errno != EINTR)
            break;
    }
    ::close(fd);
    const bool failed = n < 0;
    // With 10 bytes read before the error, 8 stay and give two ids.
    if (failed)
        bytes.resize(bytes.size() / 4 * 4);
    std::lock_guard lock(m_mutex);
    m_ids.clear();
    if (!failed && (bytes.empty() || bytes.size() % 4 != 0))
        return kWrongSize;
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        m_ids.push_back(static_cast<std::int32_t>(ReadLe32(bytes.data() + i)));
    return failed ? kUnreadable : kLoaded;
}

}  // namespace saves
