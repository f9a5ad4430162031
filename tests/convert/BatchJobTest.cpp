// The batch job over a fake converter and a fake card copier writing into a temporary "card" folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/BatchJob.h"
#include "res/strings/StringTable.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace convert;

namespace {

struct FakeBatchHost : IBatchJobHost {
    fs::path data, card;
    bool cardReady = true;
    std::vector<bool> cardAnswers;  // AskForCard answers in turn; the card becomes ready after an OK
    int asked = 0;
    // Calls past the end of either list give 0, success, so a test lists only the codes it cares
    // about.
    std::vector<int> convertCodes;  // per conversion
    std::vector<int> copyCodes;     // per card copy
    bool keep = false;
    int converts = 0, copies = 0, offers = 0;
    std::vector<std::string> added, dests;
    platform::Event* stopOnCopy = nullptr;

    bool CardReady() override { return cardReady; }
    bool AskForCard() override
    {
        // Once the scripted answers run out the result is Cancel, so a job that keeps asking can't
        // loop forever.
        const bool ok = asked < static_cast<int>(cardAnswers.size()) && cardAnswers[static_cast<size_t>(asked)];
        ++asked;
        // `asked` is already counted up here, so the first OK leaves the card missing and the job
        // has to ask again; the second OK makes it ready.
        if (ok && asked >= 2)
            cardReady = true;
        return ok;
    }
    ConvertOutcome Convert(const VideoEncodeSettings& s, const platform::Event&) override
    {
        ConvertOutcome o;
        o.code = converts < static_cast<int>(convertCodes.size()) ? convertCodes[static_cast<size_t>(converts)] : 0;
        ++converts;
        // Logged for failed conversions too, so the list shows where each video was sent.
        dests.push_back(s.m_szDest);
        if (o.code == kConvertOk) {
            zvtest::WriteFile(s.m_szDest, "avi");
            // A successful conversion leaves a thumbnail beside the video. It isn't listed in
            // `parts`, so the job has to clean it up by its name.
            zvtest::WriteFile(fs::path(s.m_szDest).replace_extension(".thm"), "thm");
            o.parts = {s.m_szDest};
        }
        return o;
    }
    // Where a card entry is converted to before the copy: "/videos/one.mp4" gives "one Wii.avi" in
    // the data folder.
    std::string TempVideoPath(const std::string& source) override
    {
        return (data / (fs::path(source).stem().string() + " Wii.avi")).string();
    }
    int CopyToCard(const std::vector<std::string>& files, const platform::Event&) override
    {
        const int code = copies < static_cast<int>(copyCodes.size()) ? copyCodes[static_cast<size_t>(copies)] : 0;
        ++copies;
        // A failing copy leaves nothing on the card, so a file found there means success.
        if (code == 0)
            for (const auto& f : files)
                fs::copy_file(f, card / fs::path(f).filename(), fs::copy_options::overwrite_existing);
        return code;
    }
    bool OfferToKeep(const std::vector<std::string>&) override
    {
        ++offers;
        return keep;
    }
    void AddPcFile(const std::string& path) override { added.push_back(path); }
    void RowChanged(size_t) override {}
    void Status(const std::string&) override {}
};

class BatchJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.data = data.path();
        host.card = card.path();
    }
    // An empty `dest` marks an entry for the card; any other value is a file on the PC. The source
    // need not exist, as the fake never opens it.
    void Add(const std::string& name, const std::string& dest)
    {
        BatchEntry e;
        e.source = "/videos/" + name;
        e.target = name;
        e.settings.m_szSource = e.source;
        e.settings.m_szDest = dest;
        list.Add(e);
    }
    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> out;
        for (const auto& e : list.Snapshot())
            out.push_back(e.status);
        return out;
    }
    // Three separate folders keep temporary videos, card files and PC files apart, so a file in
    // the wrong place shows up.
    zvtest::TempDir data, card, pc;
    BatchList list;
    FakeBatchHost host;
    platform::Event stop;
};

const std::string kOk = res::LoadString(res::IDS_BATCH_ROW_CONVERTED),
                  kFail = res::LoadString(res::IDS_BATCH_ROW_FAILED),
                  kCancel = res::LoadString(res::IDS_BATCH_ROW_CANCELLED);

TEST_F(BatchJob, ConversionAndCopyResultsGiveRowStatusCountsAndFilesLeft)
{
    struct Case {
        int convert, copy;
        bool keep;
        std::string status;
        int converted, failed, offers;
        bool onCard, tempLeft;
    };
    // Conversion code 2 and copy code 7 mean cancelled and count as neither converted nor failed.
    // Of the failed copies, only 5 and 6 lead to an offer to keep the video; 4 fails without one.
    const Case cases[] = {
        {0, 0, false, kOk, 1, 0, 0, true, false},      {0, 6, false, kFail, 0, 1, 1, false, false},
        {0, 5, true, kFail, 0, 1, 1, false, true},     {0, 4, false, kFail, 0, 1, 0, false, false},
        {1, 0, false, kFail, 0, 1, 0, false, false},   {4, 0, false, kFail, 0, 1, 0, false, false},
        {6, 0, false, kFail, 0, 1, 0, false, false},   {7, 0, false, kFail, 0, 1, 0, false, false},
        {0, 7, false, kCancel, 0, 0, 0, false, false}, {2, 0, false, kCancel, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "convert " << c.convert << " copy " << c.copy);
        list.Clear();
        for (const auto& f : fs::directory_iterator(card.path()))
            fs::remove(f.path());
        // A new host puts the counters back to 0, since they pick the result codes; the folders
        // are lost with it and have to be set again.
        host = FakeBatchHost{};
        host.data = data.path();
        host.card = card.path();
        host.convertCodes = {c.convert};
        host.copyCodes = {c.copy};
        host.keep = c.keep;
        Add("a.mp4", "");
        const BatchSummary s = RunBatch(list, host, stop);
        EXPECT_EQ(Statuses(), std::vector<std::string>{c.status});
        EXPECT_EQ(s.converted, c.converted);
        EXPECT_EQ(s.failed, c.failed);
        EXPECT_EQ(host.offers, c.offers);
        EXPECT_EQ(fs::exists(card / "a Wii.avi"), c.onCard);
        // The temporary video survives only where the user chose to keep it after a failed copy;
        // in the other cases, success included, it has to be gone.
        EXPECT_EQ(fs::exists(data / "a Wii.avi"), c.tempLeft);
        EXPECT_EQ(fs::exists(data / "a Wii.thm"), c.tempLeft);
        // Clears what a kept case left, so the next row starts empty. Removing a file that isn't
        // there is no error.
        fs::remove(data / "a Wii.avi");
        fs::remove(data / "a Wii.thm");
    }
}

TEST_F(BatchJob, ThreeVideosToCardAndPcWithAFailedCardCopy)
{
    Add("one.mp4", "");
    Add("two.mp4", (pc / "two.avi").string());
    Add("three.mp4", "");
    // Codes are counted per copy, not per row: two.mp4 goes to the PC and uses none, so the 6
    // falls on three.mp4.
    host.copyCodes = {0, 6};  // the second card copy fails (card full)
    const BatchSummary s = RunBatch(list, host, stop);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{kOk, kOk, kFail}));
    EXPECT_EQ(s.converted, 2);
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(s.text, "Failed to convert 1 files. Converted 2 files successfully.");
    // Only the PC video joins the PC list; those on the card don't.
    EXPECT_EQ(host.added, std::vector<std::string>{(pc / "two.avi").string()});
    EXPECT_TRUE(s.pcListChanged);
    EXPECT_TRUE(fs::exists(card / "one Wii.avi"));
    EXPECT_FALSE(fs::exists(card / "three Wii.avi"));
    // A second run still sends the card entries to the card: their destinations stayed empty.
    for (const auto& e : list.Snapshot())
        if (e.source != "/videos/two.mp4") {
            EXPECT_TRUE(e.settings.m_szDest.empty());
        }
    host.copyCodes = {};
    // The counter has to start again for the total of 2 below to cover the second run alone.
    host.copies = 0;
    host.dests.clear();
    const BatchSummary again = RunBatch(list, host, stop);
    EXPECT_EQ(again.text, "Converted all 3 files successfully.");
    // The log was cleared, so this is the second run's first video, again sent through the
    // temporary folder.
    EXPECT_EQ(host.dests[0], (data / "one Wii.avi").string());
    EXPECT_EQ(host.copies, 2);
}

TEST_F(BatchJob, CardIsAskedForOnlyWhenACardEntryWaitsAndCancelEndsAtOnce)
{
    Add("p.mp4", (pc / "p.avi").string());
    host.cardReady = false;
    RunBatch(list, host, stop);
    EXPECT_EQ(host.asked, 0);  // only PC entries: never asks
    Add("c.mp4", "");
    // Traced: the first OK raises `asked` to 1 and the card stays missing, so the job asks again
    // and gets Cancel, which gives 2.
    host.cardAnswers = {true, false};  // OK while still not ready, then Cancel
    const BatchSummary s = RunBatch(list, host, stop);
    EXPECT_EQ(host.asked, 2);
    EXPECT_TRUE(s.cancelledAtCard);
    // Cancelling at the card prompt stops the batch before any conversion, even of the PC entry
    // that needs no card.
    EXPECT_EQ(host.converts, 1);  // only the first run's
    host.cardAnswers = {true, true};
    // The answers are picked by this counter, so new answers need it back at 0.
    host.asked = 0;
    const BatchSummary ok = RunBatch(list, host, stop);
    EXPECT_FALSE(ok.cancelledAtCard);
    // Both entries count, so the PC video converted in the first run is converted again: a
    // finished row isn't skipped.
    EXPECT_EQ(ok.converted, 2);
}

TEST_F(BatchJob, StoppedDuringTheThirdOfFiveMarksTheRest)
{
    for (const char* n : {"1.mp4", "2.mp4", "3.mp4", "4.mp4", "5.mp4"})
        Add(n, (pc / n).string());
    // The third conversion reports cancelled by its code alone; the stop event is never set. Rows
    // 4 and 5 are marked without being converted, which is why only 3 conversions are counted.
    host.convertCodes = {0, 1, 2};
    const BatchSummary s = RunBatch(list, host, stop);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{kOk, kFail, kCancel, kCancel, kCancel}));
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.text, "Cancelled") << "a stopped batch is told as stopped, whatever came before";
    EXPECT_EQ(host.converts, 3);
}

TEST_F(BatchJob, AddingAgainReplacesByExactPath)
{
    Add("Clip.avi", "");
    Add("clip.avi", "");
    Add("Clip.avi", (pc / "x.avi").string());
    const auto entries = list.Snapshot();
    // Paths that differ only in case are separate entries. The replaced one moves to the end of
    // the list, so clip.avi now comes first.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].source, "/videos/clip.avi");
    EXPECT_EQ(entries[1].source, "/videos/Clip.avi");
    EXPECT_FALSE(entries[1].settings.m_szDest.empty());
}

TEST(BatchTexts, ColumnsOfARow)
{
    VideoEncodeSettings s;
    s.m_fFps = 25.0f;
    s.m_iWidth = 320;
    s.m_iHeight = 240;
    s.m_iSampleRate = 22050;
    s.m_iChannels = 1;
    EXPECT_EQ(BatchFormatText(s, "Good"), "mjpeg AVI, 25 fps, 320x240, Good");
    s.m_fFps = 0.5f;
    // A frame rate of 0.5 drops the fps part from the text altogether.
    EXPECT_EQ(BatchFormatText(s, "Good"), "mjpeg AVI, 320x240, Good");
    EXPECT_EQ(BatchAudioText(s, false), "22050 Hz Mono");
    EXPECT_EQ(BatchAudioText(s, true), "No sound");
    EXPECT_EQ(BatchTrimText(s), "");
    s.m_iStartHours = 0;
    s.m_iStartSeconds = 5;
    s.m_iStartFrames = 40;
    s.m_iLengthHours = 0;
    s.m_iLengthMinutes = 1;
    EXPECT_EQ(BatchTrimText(s), "") << "a trim that ends nowhere converts the whole video";
    // These fields decide whether a trim counts; the hour, minute and second fields set above gave
    // an empty text on their own.
    s.m_i64TrimStart = 5;
    s.m_iTrimStartFrame = 40;
    s.m_i64TrimEnd = 65;
    s.m_iTrimEndFrame = 40;
    // The duration is end minus start: 65 - 5 = 60 seconds, and 40 - 40 = 0 for the last part.
    EXPECT_EQ(BatchTrimText(s), "Start 00:00:05.40, Duration 00:01:00.00");
}

}  // namespace
