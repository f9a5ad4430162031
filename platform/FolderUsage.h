#pragma once
// The bytes of the plain files under a folder (links not followed), counted once and then kept current: each
// later count only stats the folders it knows and lists again those whose modification time changed (a file
// made, removed, renamed or replaced in them) and the folders new below them. Files grown in place by another
// program, which change no folder, show at the next full count.
// One thread at a time (the drive map holds its lock around it).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace platform {

class FolderUsage {
public:
    explicit FolderUsage(std::string root) : m_root(std::move(root)) {}

    // The bytes under the root now; unreadable folders count nothing and never end the count.
    uint64_t Count();
    // Folders listed by the last Count (tests: an unchanged tree lists none).
    size_t LastListings() const { return m_listings; }

private:
    struct Folder {
        dev_t device = 0;
        ino_t inode = 0;
        int64_t seconds = 0;
        int64_t nanoseconds = 0;
        bool recent = false;               // changed just before it was listed: listed again next time
        uint64_t bytes = 0;                // of the plain files directly in it
        std::vector<std::string> folders;  // the names of the folders directly in it
    };
    // Lists the folder at `relative` ("" for the root) into m_folders, and the folders new below it.
    void List(const std::string& relative);
    void Forget(const std::string& relative);
    std::string PathOf(const std::string& relative) const;

    std::string m_root;
    std::map<std::string, Folder> m_folders;  // by path below the root ("" the root, "a", "a/b")
    size_t m_listings = 0;
};

}  // namespace platform
