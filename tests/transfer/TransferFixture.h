#pragma once
// The transfer job on real parts: a folder registered as the card, the real ffmpeg, the media library,
// and a recording stand-in for the main window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "core/Thread.h"
#include "convert/ConverterProcess.h"
#include "convert/VideoConverter.h"
#include "media/FileList.h"
#include "media/MediaHost.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "media/Transfer.h"
#include "media/TransferHost.h"
#include "platform/Event.h"
#include "tests/convert/MediaTools.h"
#include "tests/support/TestEnv.h"

namespace transfertest {

// The window as the transfer job sees it; records what the job asked for.
struct Window : media::ITransferHost {
    explicit Window(media::CRemovableMemory& c) : card(c) {}
    media::CRemovableMemory& card;
    JobSlot busy;
    std::atomic<bool> closing{false};
    std::atomic<int> finished{0};
    std::atomic<uint64_t> finishedId{0};
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> statusTexts;
    std::vector<float> progressSeen;
    std::deque<std::string> saveAnswers;    // "" cancels
    std::deque<std::string> folderAnswers;  // "" cancels
    std::function<void()> onProgress;
    std::function<void()> onRelist;  // GUI thread: what the window's relisting does

    void Record(const std::string& s)
    {
        std::lock_guard lock(mutex);
        calls.push_back(s);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::atomic<float>& Progress() override { return card.ProgressValue(); }
    void SetStatusText(const std::string& text) override
    {
        std::lock_guard lock(mutex);
        statusTexts.push_back(text);
    }
    void SetProgressMode(int) override {}
    void RepaintStatus() override {}
    void ProgressChanged() override
    {
        {
            std::lock_guard lock(mutex);
            progressSeen.push_back(card.GetProgressPercent());
        }
        if (onProgress)
            onProgress();
    }
    bool IsClosing() const override { return closing.load(); }
    JobSlot& BusySlot() override { return busy; }
    void PostJobFinished(const CThread& job) override
    {
        finishedId = job.Id();
        ++finished;
    }
    void DeselectPcRow(int tab, int row, const std::string& source) override
    {
        Record("deselect " + std::to_string(tab) + " " + std::to_string(row) + " " + source);
    }
    void RefreshCardView() override
    {
        Record("relist");
        if (onRelist)
            onRelist();
    }
    void SelectCardGroupRow(int tab, const std::string& name) override
    {
        Record("group " + std::to_string(tab) + " " + name);
    }
    void FillPcListView() override { Record("fill pc"); }
    int BrowseSaveFile(std::string& path, const std::string& filter) override
    {
        Record("save " + path + " | " + filter);
        std::lock_guard lock(mutex);
        if (saveAnswers.empty() || saveAnswers.front().empty()) {
            if (!saveAnswers.empty())
                saveAnswers.pop_front();
            return 0;
        }
        path = saveAnswers.front();
        saveAnswers.pop_front();
        return 1;
    }
    int BrowseFolder(std::string& folder) override
    {
        Record("folder");
        std::lock_guard lock(mutex);
        if (folderAnswers.empty())
            return 0;
        folder = folderAnswers.front();
        folderAnswers.pop_front();
        return folder.empty() ? 0 : 1;
    }
    void RememberOutputPath(const std::string& path) override { Record("remember " + path); }
    void RunSavesWork(int tab, int argument, const platform::Event&) override
    {
        Record("saves " + std::to_string(tab) + " " + std::to_string(argument));
    }
};

// Starts `transfer`'s job and runs the GUI thread's loop (sleeping in it, as the window's does) until the job
// has reported its end and let go of its thread: empty then, else why not: the job was refused, or did not
// end within `seconds` (it is then stopped and waited for, so that nothing runs on). `window` is the job's
// host: its `finished` counts the ends it was told of.
template <class Host>
std::string RunTransferJob(media::CTransfer& transfer, Host& window, const media::TransferRequest& request,
                           int priority, double seconds)
{
    const int before = window.finished.load();
    if (!transfer.Start(0, request, priority))
        return "the transfer job did not start";
    QElapsedTimer timer;
    timer.start();
    const auto limit = static_cast<qint64>(seconds * 1000);
    QTimer wake;  // the loop looks at the clock now and then
    wake.start(5);
    while (window.finished.load() == before && timer.elapsed() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    while (window.finished.load() != before && RunningJobsOf(&transfer) != 0 && timer.elapsed() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (window.finished.load() != before && RunningJobsOf(&transfer) == 0)
        return {};
    CThread::StopAndWait(window.BusySlot(), 30);
    return "the transfer job did not end within " + std::to_string(static_cast<int>(seconds)) + " s";
}

// The media library's view of the window: only what the transfer reaches.
struct LibraryWindow : media::IMediaHost {
    int tab = 0;
    JobSlot busy;
    int CurrentTab() const override { return tab; }
    int ListMode() const override { return 0; }
    bool IsClosing() const override { return false; }
    JobSlot& BusySlot() override { return busy; }
    int ListDisplayBits() const override { return 0; }
    int PodcastPage() const override { return 0; }
    media::IFileListView* PcView() override { return nullptr; }
    media::IFileListView* CardView() override { return nullptr; }
    media::IFileListView* PodcastCardView() override { return nullptr; }
    void SetCardEmptyTexts(const std::string&) override {}
    void FillFileListView(int) override {}
    void UpdateButtons() override {}
    void Repaint() override {}
    void SelectTabFileList() override {}
    void FillPodcastList() override {}
    void StartBatchConvert() override {}
    void EnterCardFolderGroup() override {}
    void OnDeleteFromCard() override {}
    void OnMenuUpLevel() override {}
    void OnDroppedFilesJobStarted() override {}
    void OnDroppedFilesJobFinished() override {}
    void CopyDroppedFileToCard(int, const std::string&, const platform::Event&) override {}
    void LoadRatedSaves(const std::string&, const std::string&) override {}
    void SaveRatedSaves(const std::string&) override {}
};

using zvtest::WaitTill;

// The suites' sample files in `dir`: "clip.avi" (8 s), "long.avi" (`longSeconds`), "one.mp3", "two.mp3",
// "a.jpg", "b.png".
inline void MakeSampleMedia(const zvtest::TempDir& dir, int longSeconds)
{
    const auto at = [&](const char* name) { return (dir / name).string(); };
    ASSERT_TRUE(convtest::MakeClip(at("clip.avi"), 8, "160x120", 10, 22050, 1));
    ASSERT_TRUE(convtest::MakeClip(at("long.avi"), longSeconds, "320x240", 25, 22050, 1));
    ASSERT_TRUE(convtest::MakeClip(at("one.mp3"), 1, "", 0, 22050, 1));
    ASSERT_TRUE(convtest::MakeClip(at("two.mp3"), 1, "", 0, 22050, 1));
    ASSERT_TRUE(convtest::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", at("a.jpg")}));
    ASSERT_TRUE(convtest::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", at("b.png")}));
}

}  // namespace transfertest
