// The CD page: opening the drive, reading and looking up the disc, the track list with its check boxes and row
// buttons, the rip commands and the artist and album names.
#include "app/pages/CdPage.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"
#include "cdrip/CdDrive.h"
#include "cdrip/Ripper.h"
#include "cdrip/AudioEncoder.h"
#include "cdrip/Cddb.h"
#include "cdrip/CddbDialogs.h"
#include "core/Settings.h"
#include "media/RemovableMemory.h"
#include "platform/DriveMap.h"
#include "platform/MessageBox.h"
#include "res/strings/StringTable.h"
#include "skin/Bitmaps.h"
#include "skin/EditNewFolderDlg.h"
#include "skin/PictureFiles.h"
#include "skin/SkinButton.h"
#include "skin/TextCodec.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

namespace {

// The check-box pictures of the CD list, made once and kept for the run.
FIBITMAP* CheckBitmap(bool on)
{
    // The mutex covers the test and the load together, so two callers cannot both make the same
    // picture. A failed load leaves the slot null and is tried again at the next call.
    static std::mutex lock;
    static FIBITMAP* pictures[2] = {nullptr, nullptr};
    std::lock_guard<std::mutex> g(lock);
    FIBITMAP*& b = pictures[on ? 1 : 0];
    if (!b) {
        const QImage img = skin::LoadBitmap(on ? 837 : 839);
        if (!img.isNull())
            b = skin::BitmapToFreeImage(img);
    }
    return b;
}

std::string TrackLengthText(int frames)
{
    char text[32];
    // A CD has 75 frames per second, so 4500 per minute: 15000 frames give 3 minutes and 200 % 60
    // = 20 seconds, shown as "3:20".
    std::snprintf(text, sizeof text, "%d:%02d", frames / 4500, (frames / 75) % 60);
    return text;
}

std::string TrackSizeText(int frames)
{
    char text[32];
    // One frame holds 2352 bytes of sound: 15000 frames are 35280000 bytes, shown as "33.646 MB".
    // The cast comes first so that the product is worked out in double and cannot overflow an int.
    std::snprintf(text, sizeof text, "%.3f MB", static_cast<double>(frames) * 2352 / 1048576.0);
    return text;
}

// Holds the check-list guard: raise, test, lower and wait 5 ms until this caller is alone.
class CheckListGuard {
public:
    explicit CheckListGuard(std::atomic<int>& busy) : m_busy(busy)
    {
        // The increment is also the test: 1 means this caller is alone, 2 or more that another
        // holds the guard. The own count is taken back before sleeping, or two waiting callers
        // would block each other for good. A thread that holds the guard must not take it again,
        // as it would wait for itself.
        while (++m_busy >= 2) {
            --m_busy;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~CheckListGuard() { --m_busy; }
    CheckListGuard(const CheckListGuard&) = delete;
    CheckListGuard& operator=(const CheckListGuard&) = delete;

private:
    std::atomic<int>& m_busy;
};

}  // namespace

CCdPage::CCdPage(IPageHost& host) : m_host(host) {}

CCdPage::~CCdPage()
{
    // The track list no longer shows the check pictures before they go.
    if (auto* l = m_host.List(IDC_LIST_CD_RIP)) {
        auto g = l->Lock();
        l->DeleteAllItems();
    }
}

void CCdPage::Setup()
{
    // An empty MP3 output folder gets the default one, saved at once.
    if (g_Settings.Get(settings::kMp3Folder).empty()) {
        const std::string mp3 = DefaultMp3Folder();
        if (!mp3.empty() && g_Settings.Set(settings::kMp3Folder, mp3))
            SaveSettings();
    }
    // The partial tracks of a rip a killed run left in the MP3 folder's album folders go.
    cdrip::RemoveKilledRipTracks(g_Settings.Get(settings::kMp3Folder));

    // The MP3 folder button and the option box of the CD page.
    m_host.Button(IDC_RIP_FOLDER)->SetCaption(skin::StringId(0), 0x1E1414, 0xFFFFFF, 0xFFFFFF, 0x898989);
    // Bit 0 of the setting is the state of the box; the user value carries it and the set of
    // bitmaps shows it, so the two are changed together.
    if (g_Settings.Get(settings::kMp3Options) & 1) {
        m_host.Button(IDC_MP3_OPTION)->SetUserValue(1);
        m_host.Button(IDC_MP3_OPTION)->SetBitmaps(915, 913, 909, 911);
    } else {
        m_host.Button(IDC_MP3_OPTION)->SetUserValue(0);
        m_host.Button(IDC_MP3_OPTION)->SetBitmaps(909, 914, 915, 912);
    }
    m_host.Button(IDC_MP3_OPTION)->LoadLabel(24, 2, skin::StringId(res::IDS_VBR_ENCODING), 0x100000, 0);
    // Their texts reach outside the buttons and the window draws them too: each button has its own font, so
    // the two drawings are the same.
    m_host.Button(IDC_RIP_FOLDER)->SetFont("Arial", 12, 0, 400, false);
    m_host.Button(IDC_MP3_OPTION)->SetFont("Arial", 12, 0, 400, false);
    m_host.UpdateRipFolderButton();
    m_host.CdOptionsBox().SetStyle(3, 0, 0xE5E5E5, 0x8C8C8C);
    m_host.SetupCdList();
    m_host.List(IDC_LIST_CD_RIP)->SetScrollStep(45);
    m_host.List(IDC_LIST_CD_RIP)->SetMarkupColours(0xFF6060, 0x60FF60, 0x6060FF);
}

// ---- drives ------------------------------------------------------------------------------------------------

namespace {

// A drive that can hold an audio CD: an optical device, or a .cue image that opens with its files. A folder
// registered as optical is none.
bool HoldsAudioCds(const platform::DriveInfo& d)
{
    return (d.kind == platform::DriveKind::Optical || d.kind == platform::DriveKind::Image) &&
           !cdrip::CdDevicePathOf(d.letter).empty();
}

}  // namespace

bool CCdPage::IsCdDriveLetter(char letter)
{
    auto map = platform::CurrentDriveMap();
    const auto info = map ? map->Find(letter) : std::nullopt;
    return info && HoldsAudioCds(*info);
}

// '.' stands for "no CD drive". StoredDriveLetter writes it to the settings like a letter, and
// OpenDriveOnce and ReadAudioCd test for it before they make a drive object.
char CCdPage::FindFirstCdDrive()
{
    auto map = platform::CurrentDriveMap();
    if (!map)
        return '.';
    for (const auto& d : map->Drives())
        if (HoldsAudioCds(d))
            return d.letter;
    return '.';
}

int CCdPage::CountCdDrives()
{
    auto map = platform::CurrentDriveMap();
    if (!map)
        return 0;
    int n = 0;
    for (const auto& d : map->Drives())
        if (HoldsAudioCds(d))
            ++n;
    return n;
}

// ---- the page --------------------------------------------------------------------------------------------

char CCdPage::StoredDriveLetter()
{
    const char saved = static_cast<char>(g_Settings.Get(settings::kCdDriveLetter));
    // A stored letter that no longer names a CD drive, such as one since unplugged, is replaced by
    // the first drive found or by '.'. The value is then read back, so the caller gets what the
    // settings hold.
    if (!IsCdDriveLetter(saved))
        g_Settings.Set(settings::kCdDriveLetter, FindFirstCdDrive());
    return static_cast<char>(g_Settings.Get(settings::kCdDriveLetter));
}

// True only for the call that makes the drive object. With no drive found m_pCdDrive stays empty,
// so the next call goes through the whole search again.
bool CCdPage::OpenDriveOnce()
{
    if (m_pCdDrive)
        return false;
    cdrip::LoadEncoders();
    // Missing encoders only bring a warning: the drive is still opened, so the disc can be listed
    // and played.
    if (cdrip::g_aEncoders.empty())
        platform::ShowMessageBox("Warning: No Encoders Available. DLL missing.", platform::MB_OK);
    const char letter = StoredDriveLetter();
    m_iCdDriveCount = CountCdDrives();
    m_host.UpdateBitrateSlider(1);
    if (letter == '.') {
        platform::ShowMessageBox(res::LoadString(res::IDS_NO_CD_DRIVES), platform::MB_OK);
        return false;
    }
    m_pCdDrive = std::make_unique<cdrip::CCdDrive>(letter);
    return true;
}

// The read comes when the countdown reaches 1, not 0: a start value of 5 reads at the fourth tick.
// 2 is the least that reads, since 1 drops straight to 0, which means nothing is scheduled.
void CCdPage::ScheduleRead(int ticks) { m_iCdReadCountdown = ticks; }

void CCdPage::OnTimerTick()
{
    if (m_iCdReadCountdown > 0) {
        --m_iCdReadCountdown;
        // The read can open modal dialogs, during which the timer may tick again. The countdown is
        // 1 then and falls to 0, so no second read starts inside the first. A refused read sets 2,
        // which the next tick brings back to 1 for another try.
        if (m_iCdReadCountdown == 1) {
            // The disc itself, never command 1002: the tab may have changed since the drive was chosen,
            // and elsewhere that command uploads saves.
            // Refused while a rip runs: the countdown stays for a later tick.
            m_iCdReadCountdown = ReadAudioCd() ? 0 : 2;
            m_host.RepaintWindow();
        }
    }
}

bool CCdPage::ReadAudioCd()
{
    // The ripper reads from the drive object: never replace it while a rip runs.
    if (m_host.BusySlot().IsTaken())
        return false;
    // A drive keeps playing after its handle closes, and the row would point into the new list.
    StopPlay();
    // The old object is closed before the new one is made, because both may stand for the same
    // drive.
    if (m_pCdDrive) {
        m_pCdDrive->Close();
        m_pCdDrive.reset();
    }
    const char letter = StoredDriveLetter();
    skin::CVXListView* list = m_host.List(IDC_LIST_CD_RIP);
    // Remembered so that the page is laid out again only when the list goes from empty to filled
    // or back.
    const bool hadRows = list->GetItemCount() > 0;
    if (letter == '.') {
        platform::ShowMessageBox(res::LoadString(res::IDS_NO_CD_DRIVES), platform::MB_OK);
    } else {
        m_pCdDrive = std::make_unique<cdrip::CCdDrive>(letter);
        // The lookup comes first: it writes the titles into the tracks, and FillCdTrackList shows
        // them from there.
        LookUpCdTrackNames();
        FillCdTrackList();
    }
    if (hadRows != (list->GetItemCount() > 0))
        m_host.ShowTabPage();
    m_host.RefreshCardView();
    m_host.UpdateButtons();
    m_host.RepaintWindow();
    return true;
}

void CCdPage::LookUpCdTrackNames()
{
    // Cleared before the tests, so a drive without a disc or without audio tracks leaves no names
    // of the previous disc behind.
    m_strCdArtist.clear();
    m_strCdAlbum.clear();
    cdrip::CCdDrive* drive = m_pCdDrive.get();
    if (!drive || drive->GetTrackCount() == 0 || !drive->HasAudio())
        return;
    // Shared between the dialog and the lookup's thread, so the state stays valid for whichever of
    // them ends last.
    auto state = std::make_shared<cdrip::CddbLookupState>();
    state->info.m_dwDiscId = drive->ComputeDiscId();
    state->info.m_nTrackCount = drive->GetTrackCount();
    for (const auto& t : drive->Tracks())
        state->info.m_aOffsets.push_back(static_cast<uint32_t>(t.m_nStartFrame));
    // The lead-out in whole seconds.
    state->info.m_nDiscSeconds = (drive->DiscLengthFrames() - 1 + drive->GetTrack(0).m_nStartFrame) / 75;
    cdrip::SetDefaultCddbSite(state->site);
    cdrip::CCddbLookupDlg dlg(m_host.Window(), state);
    // Both are needed: the dialog has to end with 1 and the lookup has to have found an entry.
    // Empty fields of the entry are passed over, so they do not wipe out what the drive object
    // already holds.
    if (dlg.DoModal() == 1 && state->success) {
        const cdrip::CddbEntry& e = state->entry;
        if (!e.artist.empty())
            drive->SetArtist(e.artist);
        if (!e.album.empty())
            drive->SetAlbum(e.album);
        if (!e.year.empty())
            drive->SetYear(e.year);
        if (!e.genre.empty())
            drive->SetGenre(e.genre);
        // Titles are matched to tracks by position, data tracks included, and the shorter of the
        // two lists ends the loop.
        for (size_t j = 0; j < e.titles.size() && j < drive->Tracks().size(); ++j)
            if (!e.titles[j].empty())
                drive->GetTrack(static_cast<int>(j)).m_csLabel = e.titles[j];
        // Read back from the drive rather than from the entry, as the entry's empty fields left
        // the drive's own values in place.
        m_strCdArtist = drive->Artist();
        m_strCdAlbum = drive->Album();
    } else {
        // Without an entry the page shows the words for artist and album as placeholders; the
        // drive object is not changed.
        m_strCdArtist = res::LoadString(res::IDS_ARTIST);
        m_strCdAlbum = res::LoadString(res::IDS_ALBUM);
    }
}

void CCdPage::FillCdTrackList()
{
    skin::CVXListView* list = m_host.List(IDC_LIST_CD_RIP);
    CheckListGuard guard(m_iCheckListBusy);
    // Two cells are shared by all rows: a row is checked when its column 0 points to m_pCheckOn,
    // and the other methods compare that pointer. Both must therefore outlive the rows, which is
    // why they are made once and not on each refill.
    if (!m_pCheckOff) {
        m_pCheckOff = std::make_unique<skin::CListBitmapItem>();
        m_pCheckOff->bitmaps[0] = CheckBitmap(false);
        m_pCheckOff->flags = skin::LBI_CALLER_KEEPS;
        m_pCheckOn = std::make_unique<skin::CListBitmapItem>();
        m_pCheckOn->bitmaps[0] = CheckBitmap(true);
        m_pCheckOn->flags = skin::LBI_CALLER_KEEPS;
    }
    {
        auto lock = list->Lock();
        list->SaveScrollPos();
        list->DeleteAllItems();
        // Maps a row to its track number and is refilled along with the rows. Data tracks get no
        // row, so the two differ: if track 1 is data, row 0 stands for track 2.
        m_aCdRowTracks.clear();
        if (m_pCdDrive) {
            const std::string rename = res::LoadString(res::IDS_RENAME), play = res::LoadString(res::IDS_PLAY),
                              toSd = res::LoadString(res::IDS_COPY_TO_CARD),
                              toPc = res::LoadString(res::IDS_COPY_TO_PC);
            for (const cdrip::CCdTrack& t : m_pCdDrive->Tracks()) {
                if (!t.m_bAudio)
                    continue;
                const int row = list->AddNewItem();
                char fallback[16];
                // The remainder keeps the number at two digits, so "Track 07" fits the buffer
                // whatever the track number.
                std::snprintf(fallback, sizeof fallback, "Track %02d", t.m_nNumber % 100);
                const std::string title = t.m_csLabel.empty() ? std::string(fallback) : t.m_csLabel;
                const std::string length = TrackLengthText(t.m_nLengthFrames),
                                  size = TrackSizeText(t.m_nLengthFrames);
                // Each row starts checked. The positions from 4 on are the button numbers
                // OnCdListButton switches on: 4 rename, 5 play, 6 to the card, 7 to the PC.
                list->SetItemData(row, {skin::Cell(m_pCheckOn.get()), skin::Cell(std::string_view(title)),
                                        skin::Cell(std::string_view(length)), skin::Cell(std::string_view(size)),
                                        skin::Cell(std::string_view(rename)), skin::Cell(std::string_view(play)),
                                        skin::Cell(std::string_view(toSd)), skin::Cell(std::string_view(toPc))});
                m_aCdRowTracks.push_back(t.m_nNumber);
            }
        }
    }
    list->UpdateScrollRange();
    list->RecalcItemHeights();
    list->RestoreScrollPos();
}

// Returns -1 when no checked row is left; passing the last result plus one walks through the
// checked rows in order. A negative start counts as 0, and before the first fill no row is
// checked.
int CCdPage::FindNextCheckedRow(int start) const
{
    skin::CVXListView* list = m_host.List(IDC_LIST_CD_RIP);
    auto lock = list->Lock();
    for (int r = std::max(0, start), n = list->GetItemCount(); r < n; ++r)
        if (m_pCheckOn && list->GetSubItemItem(r, 0) == m_pCheckOn.get())
            return r;
    return -1;
}

int CCdPage::CountCheckedRows() const
{
    skin::CVXListView* list = m_host.List(IDC_LIST_CD_RIP);
    auto lock = list->Lock();
    int n = 0;
    for (int r = 0; r < list->GetItemCount(); ++r)
        if (m_pCheckOn && list->GetSubItemItem(r, 0) == m_pCheckOn.get())
            ++n;
    return n;
}

void CCdPage::ToggleCheckAll()
{
    if (!m_pCheckOn)
        return;
    skin::CVXListView* list = m_host.List(IDC_LIST_CD_RIP);
    {
        auto lock = list->Lock();
        const int rows = list->GetItemCount();
        // CountCheckedRows takes the list's lock again on this thread, which the lock has to
        // allow. Only a fully checked list is cleared: with 3 of 10 rows checked, the command
        // checks all 10.
        const bool all = CountCheckedRows() == rows;
        for (int r = 0; r < rows; ++r)
            list->SetSubItemPointer(r, 0, all ? m_pCheckOff.get() : m_pCheckOn.get());
    }
    m_host.UpdateButtons();
    m_host.RepaintWindow();
    list->Redraw();
}

void CCdPage::ToggleRowCheck(int row)
{
    if (!m_pCheckOn)
        return;
    skin::CVXListView* list = m_host.List(IDC_LIST_CD_RIP);
    const int before = CountCheckedRows();
    {
        auto lock = list->Lock();
        if (row < 0 || row >= list->GetItemCount())
            return;
        const bool on = list->GetSubItemItem(row, 0) == m_pCheckOn.get();
        list->SetSubItemPointer(row, 0, on ? m_pCheckOff.get() : m_pCheckOn.get());
    }
    const int after = CountCheckedRows();
    // Only the step between none and some checked matters to the buttons: going from 0 to 1
    // updates them, going from 3 to 4 just redraws the list.
    if ((before == 0) != (after == 0)) {
        m_host.UpdateButtons();
        m_host.RepaintWindow();
    }
    list->Redraw();
}

void CCdPage::RenameTrack(int row, int track)
{
    skin::TextPromptRequest r;
    r.title = res::LoadString(res::IDS_EDIT_TRACK_TITLE);
    // Track numbers start at 1, the drive's index at 0. A track without a label opens the prompt
    // empty, not with the "Track 07" kind of text its row shows.
    r.text = m_pCdDrive->GetTrack(track - 1).m_csLabel;
    r.maxLen = 256;
    r.titleFont = skin::LogFont{"verdana", 15, 0, 700};
    r.labelFont = skin::LogFont{"Arial", 14, 0, 400};
    const skin::TextPromptResult answer = skin::ShowTextPrompt(r);
    // The drive is tested again because the prompt is modal: a scheduled read may have replaced or
    // dropped it meanwhile. An empty answer keeps the old title.
    if (answer.code == platform::IDOK && !answer.result.empty() && m_pCdDrive) {
        m_pCdDrive->GetTrack(track - 1).m_csLabel = answer.result;
        m_host.List(IDC_LIST_CD_RIP)->SetSubItemData(row, 1, skin::Cell(std::string_view(answer.result)));
        m_host.List(IDC_LIST_CD_RIP)->Redraw();
    }
}

void CCdPage::OnCdListButton(int row, int button)
{
    // The row is checked against the map, not the list, because the map is what is indexed next.
    if (row < 0 || row >= static_cast<int>(m_aCdRowTracks.size()) || !m_pCdDrive)
        return;
    const int track = m_aCdRowTracks[static_cast<size_t>(row)];
    switch (button) {
    case 0:
        ToggleRowCheck(row);
        break;
    case 4:
        RenameTrack(row, track);
        break;
    case 5:
        // m_iPlayingTrack holds the row plus one, so that 0 can mean nothing is playing. Pressing
        // the playing row stops it; pressing another starts that one, and if that fails the old
        // value stays.
        if (m_iPlayingTrack == row + 1) {
            m_iPlayingTrack = 0;
            m_pCdDrive->Stop();
        } else if (m_pCdDrive->PlayTrack(track)) {
            m_iPlayingTrack = row + 1;
        }
        break;
    case 6:
        if (!m_host.RemovableMemory().IsReady())
            platform::ShowMessageBox(res::LoadString(res::IDS_CARD_NOT_FOUND), platform::MB_OK);
        else if (StartRip(2, row))
            m_host.UpdateButtons();
        break;
    case 7:
        if (StartRip(3, row))
            m_host.UpdateButtons();
        break;
    default:
        break;
    }
}

// Arguments 0 and 2 rip to the card, 1 and 3 to the PC; 2 and 3 go with a single row, while 0 and
// 1 come with -1, which leaves m_nCdActionRow alone. False means that another job holds the slot.
bool CCdPage::StartRip(int argument, int row)
{
    if (m_host.BusySlot().IsTaken())
        return false;
    m_host.List(IDC_LIST_CD_RIP)->SetInputLocked(true);
    // Stored before the start, because the job may read it at once. The list is locked by then, so
    // its rows cannot be changed by the user under the job.
    if (row >= 0)
        m_nCdActionRow = row;
    m_host.StartWindowJob(m_host.BusySlot(), JOB_CD_RIP, argument);
    return true;
}

void CCdPage::PollCdPlay()
{
    // Notices a track that ended by itself. The drive is asked last, and not while a job holds the
    // slot, since a rip would be reading from it.
    if (m_iPlayingTrack != 0 && m_pCdDrive && !m_host.BusySlot().IsTaken() && !m_pCdDrive->IsPlaying())
        m_iPlayingTrack = 0;
}

void CCdPage::StopPlay()
{
    // The exchange hands the nonzero value to one caller only, so the drive is stopped once even
    // if two calls meet.
    if (m_iPlayingTrack.exchange(0) && m_pCdDrive)
        m_pCdDrive->Stop();
}

void CCdPage::OnRipToSd()
{
    if (!m_host.RemovableMemory().IsReady())
        platform::ShowMessageBox(res::LoadString(res::IDS_CARD_NOT_FOUND), platform::MB_OK);
    else
        StartRip(0, -1);
    m_host.UpdateButtons();
}

void CCdPage::OnRipToPc()
{
    StartRip(1, -1);
    m_host.UpdateButtons();
}

void CCdPage::EditArtistAlbum()
{
    // A running rip reads the names.
    if (m_host.BusySlot().IsTaken())
        return;
    skin::TextPromptRequest r;
    r.title = res::LoadString(res::IDS_EDIT_ARTIST_ALBUM);
    r.text = m_strCdArtist;
    r.label = res::LoadString(res::IDS_ARTIST);
    r.maxLen = 60;
    r.showSecond = true;
    r.text2 = m_strCdAlbum;
    r.label2 = res::LoadString(res::IDS_ALBUM);
    r.maxLen2 = 60;
    const skin::TextPromptResult answer = skin::ShowTextPrompt(r);
    // After OK even empty names are taken, unlike in RenameTrack.
    if (answer.code != platform::IDOK)
        return;
    // The names shown go to the folders, the files and the tags alike.
    m_strCdArtist = answer.result;
    m_strCdAlbum = answer.result2;
    if (m_pCdDrive) {
        m_pCdDrive->SetArtist(m_strCdArtist);
        m_pCdDrive->SetAlbum(m_strCdAlbum);
    }
    m_host.RepaintWindow();
}

void CCdPage::OnRemove()
{
    // One command with two uses: with tracks listed it edits the names, with an empty list it
    // schedules a read, unless one is already pending, whose countdown would otherwise start over.
    if (m_host.List(IDC_LIST_CD_RIP)->GetItemCount() > 0)
        EditArtistAlbum();
    else if (!IsReadScheduled())
        ScheduleRead();
}

void CCdPage::ReleaseCd()
{
    StopPlay();
    // Lookup threads hold only their own state; they are stopped and joined (bounded) here.
    cdrip::JoinCddbLookups(4000);
    if (RunningJobs() > 0) {
        // A job that still runs may use them: they stay until the process ends.
        (void)m_pCdRipper.release();
        (void)m_pCdDrive.release();
        return;
    }
    // The ripper goes before the drive it reads from, and the encoders last, once neither object
    // is left.
    m_pCdRipper.reset();
    m_pCdDrive.reset();
    cdrip::FreeEncoders();
}
