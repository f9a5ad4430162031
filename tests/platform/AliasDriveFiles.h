#pragma once
// The system's files for the drive map, with chosen folders answering as other folders (their device and
// inode): what a bind mount does, without mounting.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/DriveFiles.h"

namespace platformtest {

class AliasDriveFiles final : public platform::DriveFiles {
public:
    explicit AliasDriveFiles(const std::string& mountInfo) : m_system(platform::SystemDriveFiles(mountInfo)) {}

    // From now on `path` is `as` for Stat (the same device and inode); an empty `as` ends it.
    void Alias(const std::string& path, const std::string& as)
    {
        std::lock_guard lock(m_mutex);
        if (as.empty())
            m_alias.erase(path);
        else
            m_alias[path] = as;
    }

    std::optional<platform::PathFacts> Stat(const std::string& path) override
    {
        std::string target = path;
        {
            std::lock_guard lock(m_mutex);
            if (const auto a = m_alias.find(path); a != m_alias.end())
                target = a->second;
        }
        return m_system->Stat(target);
    }
    std::optional<std::string> Canonical(const std::string& path, bool weakly) override
    {
        return m_system->Canonical(path, weakly);
    }
    std::vector<std::string> List(const std::string& folder) override { return m_system->List(folder); }
    std::optional<std::string> ReadRegular(const std::string& path, std::size_t cap) override
    {
        return m_system->ReadRegular(path, cap);
    }
    std::shared_ptr<const std::vector<platform::MountLine>> Mounts() override { return m_system->Mounts(); }

private:
    std::shared_ptr<platform::DriveFiles> m_system;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_alias;
};

}  // namespace platformtest
