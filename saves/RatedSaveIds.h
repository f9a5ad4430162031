#pragma once
// CRatedSaveIds: the online save ids the user has rated, and their file "rated.fll":
//   the ids as little-endian signed 32-bit integers, count x 4 bytes, no header, no terminator.
// At most 65536 ids are added (a loaded file may hold more). Any thread: one mutex guards every operation;
// Save writes a snapshot through a temporary file, fsync and rename.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace saves {

class CRatedSaveIds {
public:
    static constexpr std::size_t kMaxAdded = 65536;
    int Contains(std::int32_t id) const;
    // 1 added; 0 present already or the set is full.
    int Add(std::int32_t id);
    // 1 written or nothing to write (an empty set leaves an existing file alone); 0 not written.
    int Save(const std::string& path) const;
    // Load results.
    static constexpr int kLoaded = 0, kNoFile = -1, kWrongSize = -2, kUnreadable = -3;
    // kNoFile: nothing (or no regular file) there; kWrongSize: size 0 or not a multiple of 4 (the set is left
    // empty); kUnreadable: a file is there that cannot be opened (another user's) or read to its end (the whole
    // ids before the failure are kept). Opened through OwnFileOps().
    int Load(const std::string& path);
    std::size_t Count() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::int32_t> m_ids;
};

}  // namespace saves
