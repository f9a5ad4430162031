#pragma once
// The process's mount table (mountinfo), parsed, and read again only when it changed.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MountLine {
    uint64_t id = 0;
    dev_t dev = 0;
    std::string root;
    std::string mountPoint;
    std::string source;
    std::string type;  // the file system's type ("vfat", "fuse.fusefat")
};

// The lines of mountinfo text; malformed lines are skipped.
std::vector<MountLine> ParseMountInfo(std::string_view text);

// A mount table file. One of procfs is kept open and read again only when poll tells that the table changed
// (POLLPRI), so asking often costs one poll; any other file (a stand-in) is read on every call. Any thread.
class MountTable {
public:
    explicit MountTable(std::string path);
    ~MountTable();
    MountTable(const MountTable&) = delete;
    MountTable& operator=(const MountTable&) = delete;

    // The lines now: the same object for as long as the table stays as it was. Empty when it cannot be read.
    std::shared_ptr<const std::vector<MountLine>> Lines();

private:
    bool ReadWatched(std::string& text);

    std::mutex m_mutex;
    std::string m_path;
    int m_fd = -1;  // the open procfs table; -1 when the file is read anew each time
    bool m_opened = false;
    std::string m_text;
    std::shared_ptr<const std::vector<MountLine>> m_lines;
};

}  // namespace platform
