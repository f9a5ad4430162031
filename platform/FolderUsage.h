#pragma once
// The bytes of the plain files under a folder (links not followed), counted once and then kept current. Each
// folder counted is watched (inotify): a later count reads the changes the system reported and lists again only
// the folders they name (a file made, removed, renamed, written or grown in them) and the folders new below
// them; an unchanged tree costs no look at any folder. A folder that cannot be watched (the system's watch limit
// reached) is looked at instead: listed again when its modification time changed; files grown in place there by
// another program, which change no folder, show when it is listed next.
// One thread at a time (the drive map holds its lock around it).
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace platform {

class FolderUsage {
public:
    // `watch` false: no folder is watched, each is looked at on every count (as when the watch limit is reached).
    explicit FolderUsage(std::string root, bool watch = true);
    ~FolderUsage();
    FolderUsage(const FolderUsage&) = delete;
    FolderUsage& operator=(const FolderUsage&) = delete;

    // The bytes under the root now; unreadable folders count nothing and never end the count.
    uint64_t Count();
    // Folders listed by the last Count (tests: an unchanged tree lists none).
    size_t LastListings() const { return m_listings; }
    // Folders looked at (statted) by the last Count besides the root (tests: a watched tree is not looked at).
    size_t LastLooks() const { return m_looks; }

private:
    struct Folder {
        dev_t device = 0;
        ino_t inode = 0;
        int64_t seconds = 0;
        int64_t nanoseconds = 0;
        bool recent = false;               // changed just before it was listed: listed again next time
        bool changed = false;              // a change was reported since it was listed
        int watch = -1;                    // its inotify watch; -1 none (looked at on every count)
        uint64_t bytes = 0;                // of the plain files directly in it
        std::vector<std::string> folders;  // the names of the folders directly in it
    };
    // Lists the folder at `relative` ("" for the root) into m_folders, and the folders new below it.
    void List(const std::string& relative);
    void Forget(const std::string& relative);
    void Unwatch(int watch, const std::string& relative);
    int Watch(const std::string& relative);
    // Marks the folders the reported changes name; false when changes were lost (every folder is listed again).
    bool ReadChanges();
    std::string PathOf(const std::string& relative) const;

    std::string m_root;
    std::map<std::string, Folder> m_folders;         // by path below the root ("" the root, "a", "a/b")
    int m_notify = -1;                               // the inotify descriptor; -1 when none could be made
    std::unordered_map<int, std::string> m_watched;  // watch -> the folder's path below the root
    size_t m_listings = 0;
    size_t m_looks = 0;
};

}  // namespace platform
