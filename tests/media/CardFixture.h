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

#include "media/CardUi.h"
#include "media/RemovableMemory.h"
#include "platform/DriveMap.h"
#include "platform/MessageBox.h"
#include "tests/platform/FakeMounts.h"
#include "tests/support/TestEnv.h"

namespace mediatest {

namespace fs = std::filesystem;

inline constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

// The faked mount table and sysfs with a single root line, installed as the process's drive map.
class FakeSystem : public platformtest::FakeMounts {
public:
    FakeSystem() : FakeMounts({"27 1 1:1 / / rw,relatime - ext4 /dev/root rw"})
    {
        map = std::make_shared<platform::DriveMap>(Options());
        platform::InstallDriveMap(map);
    }
    ~FakeSystem()
    {
        platform::InstallDriveMap(nullptr);
        media::ClearStatedCardSpace();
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
};

using platformtest::RealMajMin;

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
