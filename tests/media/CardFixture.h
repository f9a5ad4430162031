#pragma once
// A card for tests: a temporary folder registered as a drive, or a faked mountinfo/sysfs pair with real
// folders as mount points, installed as the process's drive map; plus scripted answers for the boxes and
// prompts the card code shows.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "media/CardUi.h"
#include "media/RemovableMemory.h"
#include "platform/DriveMap.h"
#include "platform/MessageBox.h"
#include "tests/support/TestEnv.h"

namespace mediatest {

namespace fs = std::filesystem;

inline constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

class FakeSystem {
public:
    FakeSystem()
    {
        fs::create_directories(Sys() / "dev/block");
        fs::create_directories(Sys() / "block");
        m_lines.push_back("27 1 1:1 / / rw,relatime - ext4 /dev/root rw");
        Write();
        map = std::make_shared<platform::DriveMap>(
            platform::DriveMap::Options{MountInfo(), Sys().string(), (m_dir / "drives.txt").string()});
        platform::InstallDriveMap(map);
    }
    ~FakeSystem()
    {
        platform::InstallDriveMap(nullptr);
        media::ClearStatedCardSpace();
    }

    fs::path Sys() const { return m_dir / "sys"; }
    std::string MountInfo() const { return (m_dir / "mountinfo").string(); }

    // `type` is the device type: "0" a SCSI disk, "SD" an SD card on an MMC reader.
    void AddDisk(const std::string& name, const std::string& majMin, bool removable, int sector = 512,
                 const std::string& type = "0")
    {
        const fs::path dir = m_dir / "sys/devices/block" / name;
        zvtest::WriteFile(dir / "removable", removable ? "1\n" : "0\n");
        zvtest::WriteFile(dir / "queue/logical_block_size", std::to_string(sector) + "\n");
        zvtest::WriteFile(dir / "device/type", type + "\n");
        fs::create_directory_symlink(dir, Sys() / "dev/block" / majMin);
        fs::create_directory_symlink(dir, Sys() / "block" / name);
    }

    static std::string Escaped(const std::string& mountPoint)
    {
        std::string escaped;
        for (char c : mountPoint)
            escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        return escaped;
    }

    void Mount(const std::string& majMin, const std::string& mountPoint, const std::string& source)
    {
        const std::string escaped = Escaped(mountPoint);
        m_lines.push_back(std::to_string(m_nextId++) + " 27 " + majMin + " / " + escaped +
                          " rw,nosuid shared:1 - vfat " + source + " rw");
        Write();
    }

    void Unmount(const std::string& mountPoint)
    {
        std::erase_if(m_lines, [&](const std::string& l) { return l.find(" " + Escaped(mountPoint) + " ") != std::string::npos; });
        Write();
    }

    // A new folder.
    std::string Folder(const std::string& name) const
    {
        fs::create_directories(m_dir / "media" / name);
        return (m_dir / "media" / name).string();
    }

    // A folder registered as a card on `letter` with stated counts.
    std::string Card(char letter, uint64_t total = kGiB, uint64_t free = kGiB / 2, const std::string& name = "card")
    {
        const std::string folder = Folder(name);
        EXPECT_EQ(map->Register(letter, platform::DriveKind::Removable, folder), platform::RegisterResult::Ok);
        media::SetStatedCardSpace(letter, total, free);
        return folder;
    }

    std::shared_ptr<platform::DriveMap> map;

private:
    void Write() const
    {
        std::string text;
        for (auto& l : m_lines)
            text += l + "\n";
        zvtest::WriteFile(MountInfo(), text);
    }

    zvtest::TempDir m_dir;
    std::vector<std::string> m_lines;
    int m_nextId = 100;
};

// "maj:min" of the file system that really holds `path`.
inline std::string RealMajMin(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
}

// The names in a folder, temporary files included.
inline std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Scripted answers: each box or prompt takes the next answer and records what it showed.
class ScriptedUi {
public:
    struct Prompt {
        int answer;
        std::string text;
    };
    ScriptedUi()
    {
        platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            boxTypes.push_back(r.type);
            if (boxAnswers.empty())
                return 0;
            const int a = boxAnswers.front();
            boxAnswers.pop_front();
            return a;
        });
        media::SetTextPromptPresenter([this](media::TextPromptRequest& r) {
            prompts.push_back(r.title + "|" + r.text + "|" + std::to_string(r.maxLength));
            if (promptAnswers.empty())
                return 2;
            Prompt p = promptAnswers.front();
            promptAnswers.pop_front();
            r.text = p.text;
            return p.answer;
        });
    }
    ~ScriptedUi()
    {
        platform::SetMessageBoxPresenter(nullptr);
        media::SetTextPromptPresenter(nullptr);
    }
    std::deque<int> boxAnswers;
    std::deque<Prompt> promptAnswers;
    std::vector<std::string> boxes;
    std::vector<unsigned> boxTypes;
    std::vector<std::string> prompts;
};

}  // namespace mediatest
