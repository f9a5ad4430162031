// The page worker's passes on the saves tabs: the online saves browser (letters, games of a letter, saves of a
// game; official, community and own uploads), the card saves' icons, and listing the PC saves.
//
// Threads: the passes run on the page worker. Rows change through the list model (its own lock, taken under
// m_dlg.m_ThumbnailLock where the rows are the worker's); buttons, UpdateButtons and ShowTabPage are posted. A
// request holds the request object's lease from Request until its answer is read; no lease or lock is held
// across a message box.
#include <FreeImage.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <mutex>

#include "app/MainDlg.h"
#include "app/SavesPage.h"
#include "app/MainDlgSaves.h"
#include "core/Jobs.h"
#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "media/RemovableMemory.h"
#include "net/RemoteImageCache.h"
#include "net/ServerEndpoints.h"
#include "net/XMLRequest.h"
#include "platform/Event.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "saves/OnlineSaves.h"
#include "saves/PcSaves.h"
#include "skin/PictureFiles.h"
#include "skin/SkinButton.h"

using namespace mainwin;
using namespace std::chrono_literals;

namespace {

// Largest width and height, in pixels, of an icon that the PC saves listing keeps. A side of 4096
// still passes; a larger picture is freed and its row shows none.
constexpr int kIconMaxSide = 4096;

// The fourteen colours of the saves lists.
void SavesColours(skin::CVXListView* l)
{
    using skin::Rgb;
    l->SetColours(Rgb(255, 255, 255), Rgb(229, 229, 229), Rgb(45, 45, 65), Rgb(100, 100, 110), Rgb(45, 45, 45),
                  Rgb(45, 45, 45), Rgb(255, 255, 255), Rgb(255, 255, 255), Rgb(140, 140, 140), Rgb(180, 180, 180),
                  Rgb(160, 160, 160), Rgb(144, 144, 144), Rgb(192, 192, 192), Rgb(192, 192, 192));
}

// A message text with its one "%s" filled by an argument (server and user texts are never a format).
std::string Fill(int id, const std::string& arg)
{
    std::string text = res::LoadString(id);
    const auto at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, arg);
    return text;
}

std::string Fill2(int id, const std::string& first, const std::string& second)
{
    std::string text = res::LoadString(id);
    // The search goes on behind the inserted argument, so a "%s" inside it is left alone. "%s and
    // %s" with "a%s" first gives "a%s and %s"; from is then 3 and the next match is at 8. An
    // argument without a placeholder is dropped.
    std::size_t from = 0;
    for (const std::string* arg : {&first, &second}) {
        const auto at = text.find("%s", from);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, *arg);
        from = at + arg->size();
    }
    return text;
}

bool FoldedEquals(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // tolower is undefined for negative values other than EOF, hence the cast for bytes above 127.
    // Each byte is folded by itself, and two empty texts are equal.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Clears m_bOnlineFetchBusy on every way out of a fetch.
struct FetchBusy {
    std::atomic<bool>& flag;
    // A flag and not a count: a second FetchBusy inside the first one's scope would clear it too
    // early, so the scopes must not nest.
    explicit FetchBusy(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~FetchBusy() { flag = false; }
};

// The online list as the settings fetch shows its progress.
class OnlineListView : public net::IServerListView {
public:
    explicit OnlineListView(CMainDlg& dlg) : m_dlg(dlg) {}
    void SetEmptyTextId(int id) override { m_dlg.m_vxlvNewSaves->SetEmptyTextId(id, 0); }
    void Repaint() override { m_dlg.Repaint(); }
    int CurrentTab() const override { return m_dlg.m_iCurrentTab; }

private:
    CMainDlg& m_dlg;
};

struct NodeCopy {
    // values[k] holds the attribute at place k of the names given to CopyNodes. The saves use all
    // 13 places, so a longer list of names needs a larger array; the games fill 0 to 4.
    std::string values[13];
};

// The nodes of the answer just received, copied while the lease is held.
std::vector<NodeCopy> CopyNodes(net::CXMLRequest& request, std::initializer_list<const char*> names)
{
    std::vector<NodeCopy> out;
    net::CVXXMLNodeList* list = request.GetNodeList();
    if (!list)
        return out;
    // Locked for the whole walk, so the count read at its start holds to the end.
    std::lock_guard lock(*list);
    for (int i = 0, n = list->GetCount(); i < n; ++i) {
        const net::CVXXMLNode* node = list->GetNode(i);
        if (!node)
            continue;
        NodeCopy c;
        int k = 0;
        for (const char* name : names)
            node->GetAttribute(name, c.values[k++]);
        out.push_back(std::move(c));
    }
    return out;
}

// A whole answer: the lease taken, the request sent and waited for, `read` run while the lease is held.
int Fetch(net::CXMLRequest& request, const std::string& url, const platform::Event& stop,
          const std::function<void()>& before, const std::function<void(int status)>& read)
{
    // Without a lease neither `before` nor `read` runs, and what they would have filled stays as
    // it was.
    auto lease = request.TakeLease(false);
    if (!lease)
        return net::XMLREQ_CANCELLED;
    // Runs under the lease but ahead of the request, so it clears old values and never those of
    // the new answer.
    if (before)
        before();
    // An empty address or a refused request leaves this status, and `read` still gets to see it.
    int status = net::XMLREQ_URL_FAILED;
    if (!url.empty() && request.Request(url))
        status = request.WaitForResult(false, &stop);
    request.AcknowledgeResult();
    // Called for failures as well, so a reader that wants nodes has to test the status itself. The
    // lease ends with this function; what is needed later must be copied out here.
    read(status);
    return status;
}

// A decoded picture as a 32-bit FreeImage bitmap (FreeImage keeps rows bottom-up, in the same byte order).
FIBITMAP* ToBitmap(const QImage& image)
{
    // The result belongs to the caller. A null image or a failed allocation gives null.
    if (image.isNull())
        return nullptr;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    FIBITMAP* b = FreeImage_Allocate(argb.width(), argb.height(), 32);
    if (!b)
        return nullptr;
    for (int y = 0; y < argb.height(); ++y)
        std::memcpy(FreeImage_GetScanLine(b, argb.height() - 1 - y), argb.constScanLine(y),
                    static_cast<std::size_t>(argb.width()) * 4);
    return b;
}

// "icons/a/b.png" gives "b.png". Without a slash find_last_of returns npos, npos + 1 wraps to 0
// and the whole text is the key. A text ending in a slash gives an empty key, for which
// GetListIcon answers null.
std::string IconKey(const std::string& address) { return address.substr(address.find_last_of("/\\") + 1); }

// The picture of `key`: from the store, else decoded from the cache once it has it, else (with `add`)
// queued for the cache's fetch job. Page worker only.
FIBITMAP* GetListIcon(OnlineIconStore& store, net::CRemoteImageCache& cache, const std::string& address,
                      const std::string& key, bool add)
{
    if (key.empty())
        return nullptr;
    {
        // The pointer handed out stays the store's, so rows only borrow it and no caller frees it.
        std::lock_guard lock(store.mutex);
        if (auto it = store.icons.find(key); it != store.icons.end())
            return it->second;
    }
    // No store lock is held while the picture is converted. Only the page worker inserts, so the
    // key cannot have appeared meanwhile. An item that yields no bitmap answers null and is not
    // queued again.
    if (net::RemoteImageItem* item = cache.FindItem(key)) {
        FIBITMAP* b = ToBitmap(cache.ItemImage(item));
        if (b) {
            std::lock_guard lock(store.mutex);
            store.icons.emplace(key, b);
        }
        return b;
    }
    // A caller without the address passes `add` as false and only looks.
    if (add && !address.empty())
        cache.AddItem(address, key);
    return nullptr;
}

}  // namespace

// The page worker's state, kept from pass to pass.
struct CSavesPage::WorkerState : SavesPageState {
    int restart = -1;  // the restart asked before the pass
};

OnlineIconStore::~OnlineIconStore()
{
    // Rows still showing these bitmaps would be left with dead pointers, so the store has to
    // outlive them.
    for (auto& [key, b] : icons)
        FreeImage_Unload(b);
}

// ---- list layouts -------------------------------------------------------------------------------------

void CSavesPage::SetupLettersList()
{
    // While the main dialog is closing, the list keeps its rows and layout; the other three set-up
    // methods do the same.
    if (m_dlg.m_bClosing)
        return;
    // The marked row is an index into rows that are about to be deleted.
    m_iMarkedRow = -1;
    skin::CVXListView* l = m_dlg.m_vxlvNewSaves;
    l->SetHighlightItem(-1, 0);
    l->SetSelectionMode(1, 0, 0, 0);
    SavesColours(l);
    l->DeleteAllItems();
    l->SetListTypes({skin::ITEMTYPE_TEXT});
    l->SetEmptyText(std::string(), 0);
    l->SetItemHeight(0, 18);
    l->SetScrollStep(1);
    l->SetHeaderText(std::string());
    l->SetHeaderPicture(0);
    m_dlg.ShowTabPage();
    m_dlg.UpdateButtons();
}

void CSavesPage::SetupGamesList(int)
{
    if (m_dlg.m_bClosing)
        return;
    m_iMarkedRow = -1;
    skin::CVXListView* l = m_dlg.m_vxlvNewSaves;
    l->SetSelectionMode(1, 0, 0, 1);
    l->SetHeaderPicture(393);
    SavesColours(l);
    l->DeleteAllItems();
    // Column order of a games row: picture, name, title id, region, release, picture key.
    // OnlinePass fills the cells in this order and looks for the key in column 5, so a change here
    // has to be made there too.
    l->SetListTypes({skin::ITEMTYPE_BITMAP, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT,
                     skin::ITEMTYPE_TEXT, skin::ITEMTYPE_HIDDEN_TEXT});
    l->SetSubItemTitles({0, 99, 150, 100, 151, 0});
    l->SetEmptyTextId(153, 0);
    l->SetItemHeight(0, 105);
    l->SetScrollStep(1);
    m_dlg.ShowTabPage();
    m_dlg.UpdateButtons();
}

void CSavesPage::SetupSavesList(int section, const std::string& gameName)
{
    if (m_dlg.m_bClosing)
        return;
    m_iMarkedRow = -1;
    skin::CVXListView* l = m_dlg.m_vxlvNewSaves;
    l->SetHighlightItem(-1, skin::Rgb(0, 198, 255));
    // Own uploads get selection mode 2, as the PC saves do; the other sections get 1.
    l->SetSelectionMode(section == kSectionOwnUploads ? 2 : 1, 1, 0, 1);
    l->SetHeaderPicture(392);
    l->SetMinItemHeight(105);
    SavesColours(l);
    l->DeleteAllItems();
    // Column order: picture, title with size, description, game, title id, author, posting date,
    // rating with votes, then the hidden picture key, address, save id and size, the last two as
    // numbers. OnlinePass fills the cells in this order and relies on the key being in column 8.
    l->SetListTypes({skin::ITEMTYPE_BITMAP, skin::ITEMTYPE_STATE_TEXT, skin::ITEMTYPE_PLAIN_TEXT, skin::ITEMTYPE_TEXT,
                     skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_RATING,
                     skin::ITEMTYPE_HIDDEN_TEXT, skin::ITEMTYPE_HIDDEN_TEXT, skin::ITEMTYPE_HIDDEN_VALUE,
                     skin::ITEMTYPE_HIDDEN_VALUE});
    l->SetSubItemTitles({0, 155, 0, 99, 159, 156, 151, 0, 0, 0, 0, 0});
    if (section == kSectionOwnUploads)
        l->SetEmptyTextId(187, 0);
    else
        l->SetEmptyText(Fill(157, gameName), 0);
    l->SetItemHeight(0, 105);
    l->SetScrollStep(45);
    // The download destinations as the settings hold them.
    platform::UiBridge::Post([this] {
        // Read when the posted call runs, not when it was posted. Bit 2 drives the first button
        // and bit 1 the second: a setting of 3 puts both into state 3, a setting of 2 only the
        // first.
        const int dest = g_Settings.Get(settings::kSaveDestinations);
        m_dlg.m_btn1034->SetForcedState(dest & 2 ? 3 : 0);
        m_dlg.m_btn1035->SetForcedState(dest & 1 ? 3 : 0);
    });
    m_dlg.ShowTabPage();
    m_dlg.UpdateButtons();
}

void CSavesPage::SetupPCSavesList()
{
    if (m_dlg.m_bClosing)
        return;
    m_iMarkedRow = -1;
    skin::CVXListView* l = m_dlg.m_vxlvPCSaves;
    l->SetSelectionMode(2, 1, 0, 0);
    SavesColours(l);
    l->DeleteAllItems();
    // Each picture here belongs to one row and goes over to the list, unlike the online lists'
    // pictures, which the icon store owns; hence the auto-free type.
    l->SetListTypes({skin::ITEMTYPE_BITMAP_AUTOFREE, skin::ITEMTYPE_STATE_TEXT, skin::ITEMTYPE_PLAIN_TEXT,
                     skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT, skin::ITEMTYPE_TEXT,
                     skin::ITEMTYPE_RATING, skin::ITEMTYPE_HIDDEN_TEXT, skin::ITEMTYPE_HIDDEN_TEXT});
    l->SetSubItemTitles({0, 155, 0, 99, 159, 156, 151, 0, 0, 0});
    l->SetEmptyTextId(160, 0);
    l->SetItemHeight(0, 105);
    l->SetScrollStep(45);
    m_dlg.Repaint();
}

// ---- the worker's passes ------------------------------------------------------------------------------

namespace {

// The first three are levels with a list. kReload has none: its pass asks for kSaves again with
// the refresh mark set, so the last address is loaded once more.
enum Level { kLetters = 0, kGames = 1, kSaves = 2, kReload = 5 };

// Waits up to `ms` but wakes for a stop, and answers in the same sense as stop.IsSet(), so a pass
// can return it directly.
bool Idle(const platform::Event& stop, std::chrono::milliseconds ms) { return stop.WaitFor(ms); }

}  // namespace

CSavesPage::CSavesPage(CMainDlg& dlg) : m_dlg(dlg) {}

CSavesPage::~CSavesPage() = default;

void CSavesPage::OnWorkerStart()
{
    // A starting worker gets fresh state at the letters level, and a restart asked earlier is
    // forgotten. The icon store is the page's own and is kept.
    m_pWorker = std::make_unique<WorkerState>();
    m_iBrowseLevel = 0;
    m_iPageRestartRequest = -1;
}

// Noted before the pass, so that OnPassEnded can tell this request from one that arrives while the
// pass runs.
void CSavesPage::OnPassStarting() { m_pWorker->restart = m_iPageRestartRequest; }

void CSavesPage::OnPassEnded()
{
    WorkerState& st = *m_pWorker;
    // A restart or a level change asked during the pass takes effect now, between passes.
    if (st.restart != -1) {
        // The value applied is the one noted before the pass. If 0 was noted and 1 came meanwhile,
        // levelState becomes 0, the exchange fails, and the 1 is still there to be noted before
        // the next pass.
        st.levelState = st.restart;
        m_iPageRestartRequest.compare_exchange_strong(st.restart, -1);
    }
    // The pass itself may have asked for another level.
    const int level = m_iPageRequest;
    // The request is not cleared; once the level equals it, it has no effect. Input stays locked
    // until the new level's pass has filled its list, and levelState 0 makes that pass build it.
    // This comes after the restart, so a level change overrides the state the restart gave.
    if (level != -1 && level != m_iBrowseLevel) {
        m_dlg.m_vxlvNewSaves->SetInputLocked(true);
        m_iBrowseLevel = level;
        st.levelState = 0;
    }
}

bool CSavesPage::PagePass(int tab, const platform::Event& stop)
{
    if (tab == kTabCardSaves)
        return CardSavesPass(*m_pWorker, stop);
    if (tab == kTabPcSaves)
        return PcSavesPass(*m_pWorker, stop);
    // Whatever is not one of the two tabs above is taken for the online browser, so a new tab
    // needs its own branch.
    return OnlinePass(*m_pWorker, stop);
}

bool CSavesPage::CardSavesPass(WorkerState& st, const platform::Event& stop)
{
    // The first pass reads no picture and only waits, which gives the tab 100 ms before files are
    // opened.
    if (!st.cardSavesSeen) {
        st.cardSavesSeen = 1;
        return Idle(stop, 100ms);
    }
    bool set = false;
    // At most one picture is placed per pass. The pass then returns without waiting, so the next
    // one follows at once, with a repaint and a stop check in between.
    for (int row = 0; !set && !stop.IsSet(); ++row) {
        std::string path;
        {
            auto g = m_dlg.m_vxlvCardSaves->Lock();
            if (row >= m_dlg.m_vxlvCardSaves->GetItemCount())
                break;
            if (m_dlg.m_vxlvCardSaves->GetSubItemBitmap(row, 0))
                continue;
            // The path is copied and the list lock dropped at the end of this block, so the list
            // is not blocked while the file is read.
            path = m_dlg.m_vxlvCardSaves->GetSubItemText(row, 5).value_or("");
        }
        if (path.empty() || path == "0")
            continue;
        FIBITMAP* bmp = nullptr;
        // The thumbnail lock comes before the list lock, here as in OnlinePass; taking them the
        // other way round could deadlock.
        std::lock_guard thumbs(m_dlg.m_ThumbnailLock);
        if (skin::LoadImageFile(path.c_str(), &bmp) != 0 || !bmp)
            continue;
        auto g = m_dlg.m_vxlvCardSaves->Lock();
        // The rows may have changed while the file was read: the picture is placed only if the row
        // still exists, has none yet and names the same path. Otherwise it still belongs to this
        // pass and is freed.
        if (row < m_dlg.m_vxlvCardSaves->GetItemCount() && !m_dlg.m_vxlvCardSaves->GetSubItemBitmap(row, 0) &&
            m_dlg.m_vxlvCardSaves->GetSubItemText(row, 5).value_or("") == path) {
            m_dlg.m_vxlvCardSaves->SetSubItemPointer(row, 0, bmp);
            set = true;
        } else {
            FreeImage_Unload(bmp);
        }
    }
    if (set) {
        m_dlg.Repaint();
        return stop.IsSet();
    }
    return Idle(stop, 100ms);
}

bool CSavesPage::PcSavesPass(WorkerState& st, const platform::Event& stop)
{
    bool end = false;
    // With the list up to date or another job at work, the pass looks again in 200 ms. A listing
    // still running is looked at after 100 ms, since a new one can start only when its slot is
    // free.
    if (st.pcSavesListed != 0 || m_dlg.m_BusyJobSlot.IsTaken()) {
        end = Idle(stop, 200ms);
    } else if (m_dlg.m_PcSavesJobSlot.IsTaken()) {
        end = Idle(stop, 100ms);
    } else {
        // The position is saved before SetupPCSavesList deletes the rows; ListPcSavesJob restores
        // it after refilling and also lifts the input lock.
        m_dlg.m_vxlvPCSaves->SaveScrollPos();
        m_dlg.m_vxlvPCSaves->SetInputLocked(true);
        SetupPCSavesList();
        st.pcSavesListed = 1;
        m_dlg.m_RemovableMemory.SetProgressPercent(0.0f);
        platform::UiBridge::Post([this] {
            m_dlg.m_btn1015->setEnabled(true);
            m_dlg.m_btn1015->show();
        });
        CThread::StartJob(m_dlg.m_PcSavesJobSlot, &m_dlg, JOB_LIST_PC_SAVES, 0, {}, THREAD_PRIORITY_NORMAL);
    }
    // A refresh of 0 against a list marked 1 sets the mark to 0, and the next pass with both slots
    // free lists again. The exchange clears only the value read here, so a different, newer
    // request survives. A request equal to the mark changes nothing.
    int request = m_iPcSavesRefresh;
    if (request != -1 && request != st.pcSavesListed) {
        st.pcSavesListed = request;
        m_iPcSavesRefresh.compare_exchange_strong(request, -1);
    }
    return end;
}

// The online saves browser.
bool CSavesPage::OnlinePass(WorkerState& st, const platform::Event& stop)
{
    if (!m_pOnlineIcons)
        m_pOnlineIcons = std::make_shared<OnlineIconStore>();
    if (!st.icons)
        st.icons = std::make_shared<net::CRemoteImageCache>();
    // Read once: section or region may change while this pass waits for the server, and the
    // request, the rows and the texts must all go by the same values.
    const int level = m_iBrowseLevel;
    const int section = m_iOnlineSection;
    const int region = g_Settings.Get(settings::kRegionFilter);
    if (level == kLetters && st.settingsNeeded) {
        // Without a server nothing is asked, the settings page included.
        if (!m_dlg.HasServer()) {
            m_dlg.m_vxlvNewSaves->SetEmptyText("There is no online saves server set up.", 0);
            m_dlg.Repaint();
            return Idle(stop, 1000ms);
        }
        OnlineListView view(m_dlg);
        std::string value, text;
        {
            FetchBusy busy(m_bOnlineFetchBusy);
            if (m_dlg.m_pServerSettings->FetchServerSettings(value, &view, &stop, text) != 0)
                return true;
        }
        // An empty value leaves settingsNeeded set, so the next pass asks again; the letters wait
        // until a value arrives.
        if (!value.empty()) {
            m_dlg.ShowNewVersionNotice(true);
            m_dlg.m_vxlvNewSaves->SetEmptyTextId(153, 0);
            st.settingsNeeded = 0;
        }
        m_dlg.Repaint();
        return stop.IsSet();
    }
    // Own uploads have neither letters nor games, so both levels pass straight on to the saves.
    // The level itself changes in OnPassEnded, which also sets levelState to 0.
    if ((level == kLetters || level == kGames) && section == kSectionOwnUploads) {
        m_iPageRequest = kSaves;
        return stop.IsSet();
    }
    // The letters are shown and have no pictures to wait for; a restart or another level ends this
    // idling.
    if (level == kLetters && st.levelState != 0)
        return Idle(stop, 100ms);
    if (level == kLetters) {
        SetupLettersList();
        std::string address = m_dlg.ServerKey("ALPHA_URL");
        // An address from the server's answer comes first; the fixed path on the server is used
        // when there is none.
        if (address.empty() && m_dlg.HasServer())
            address = m_dlg.m_pServerSettings->Addresses().server + "/harbexwii/alpha.asp?";
        int rows = 0;
        if (!address.empty()) {
            std::vector<std::pair<char, int>> counts;
            {
                FetchBusy busy(m_bOnlineFetchBusy);
                Fetch(
                    m_dlg.m_XMLRequest, net::LetterCountsUrl(address, section == 0, region), stop,
                    [&] {
                        // A letter missing from the answer counts 0, not the last answer's count.
                        for (int i = 0; i < 36; ++i)
                            m_dlg.m_XMLRequest.SetValue(std::string("<CHAR_") + saves::LetterAt(i) + ">", "");
                    },
                    [&](int) {
                        // Runs whatever the status. The counts are copied out because the next
                        // request, under another lease, may replace the values.
                        for (int i = 0; i < 36; ++i) {
                            std::string v;
                            m_dlg.m_XMLRequest.GetValue(std::string("<CHAR_") + saves::LetterAt(i) + ">", v);
                            counts.emplace_back(saves::LetterAt(i), saves::ParseAnswerInt(v));
                        }
                    });
            }
            // A stop may have cut the fetch short, so no rows are made from it.
            if (stop.IsSet())
                return true;
            std::lock_guard thumbs(m_dlg.m_ThumbnailLock);
            for (const auto& [c, n] : counts) {
                // A letter with a count of 0 or less gets no row, so a row's index does not tell
                // its letter.
                if (n <= 0)
                    continue;
                const int r = m_dlg.m_vxlvNewSaves->AddNewItem();
                if (r < 0)
                    break;
                const std::string text = saves::LetterRowText(c, n);
                m_dlg.m_vxlvNewSaves->SetItemData(r, {std::string_view(text)});
                ++rows;
            }
            const std::string sectionWord = section == 0 ? "Quillstones" : "Community Saves";
            // Region 3 needs one word, the others two: region 1 in the community section fills in
            // "European" and "Community Saves". The text is set even when there are rows.
            if (region == 3) {
                m_dlg.m_vxlvNewSaves->SetEmptyText(Fill(145, sectionWord), 0);
            } else {
                const char* regionWord = region == 0 ? "USA" : region == 1 ? "European" : "Japanese";
                m_dlg.m_vxlvNewSaves->SetEmptyText(Fill2(143, regionWord, sectionWord), 0);
            }
        } else {
            m_dlg.m_vxlvNewSaves->SetEmptyText("There is no online saves server set up.", 0);
        }
        m_dlg.m_vxlvNewSaves->UpdateScrollRange();
        m_dlg.Repaint();
        st.levelState = 1;
        m_dlg.m_vxlvNewSaves->SetInputLocked(false);
        // An empty list counts as not loaded: levelState goes back to 0 and the letters are asked
        // for again after a second. Left at 1, they would not be asked for until a restart or a
        // change of level.
        if (rows == 0) {
            st.levelState = 0;
            return Idle(stop, 1000ms);
        }
        return stop.IsSet();
    }
    if ((level == kGames || level == kSaves) && st.levelState != 0) {
        // Pictures that arrived since go to the rows still without one (games: key in column 5; saves: 8).
        st.icons->StartFetching();
        // Without a new picture the rows need no walk, and the pass only waits.
        if (!st.icons->HasNewImage())
            return Idle(stop, level == kGames ? 50ms : 100ms);
        // Cleared before the walk: a picture that arrives during it sets the mark again and gets a
        // pass of its own. Cleared afterwards, that picture would wait until another one came.
        st.icons->ClearNewImage();
        const int keyColumn = level == kGames ? 5 : 8;
        std::lock_guard thumbs(m_dlg.m_ThumbnailLock);
        for (int row = 0;; ++row) {
            std::string key;
            {
                auto g = m_dlg.m_vxlvNewSaves->Lock();
                // The column check guards against a list with another layout; the letters, with
                // their single column, have no key to read.
                if (row >= m_dlg.m_vxlvNewSaves->GetItemCount() ||
                    m_dlg.m_vxlvNewSaves->GetColumnCount() <= keyColumn)
                    break;
                if (m_dlg.m_vxlvNewSaves->GetSubItemBitmap(row, 0))
                    continue;
                key = m_dlg.m_vxlvNewSaves->GetSubItemText(row, keyColumn).value_or("");
            }
            // No address is passed, so this only looks the key up. The list lock is not held
            // meanwhile, which is why the row is checked again before it gets the picture.
            if (FIBITMAP* icon = GetListIcon(*m_pOnlineIcons, *st.icons, std::string(), key, false)) {
                auto g = m_dlg.m_vxlvNewSaves->Lock();
                if (row < m_dlg.m_vxlvNewSaves->GetItemCount() && !m_dlg.m_vxlvNewSaves->GetSubItemBitmap(row, 0) &&
                    m_dlg.m_vxlvNewSaves->GetSubItemText(row, keyColumn).value_or("") == key)
                    m_dlg.m_vxlvNewSaves->SetSubItemPointer(row, 0, icon);
            }
        }
        m_dlg.Repaint();
        return stop.IsSet();
    }
    if (level == kGames) {
        const std::string listUrl = m_dlg.ServerKey(section == 0 ? "QUILLSTONES_BL_URL" : "COMMUNITY_URL");
        SetupGamesList(section);
        // Set before the fetch: a failed or empty answer is not asked for again by itself, and the
        // next passes only look for pictures.
        st.levelState = 1;
        std::vector<NodeCopy> games;
        int status = 0;
        const char letter = m_chBrowseLetter;
        {
            FetchBusy busy(m_bOnlineFetchBusy);
            // An empty list address gives an empty request address, which Fetch reports as
            // XMLREQ_URL_FAILED, so the list shows text 184. The counter differs from one request
            // to the next.
            const std::string url =
                listUrl.empty() ? std::string() : net::GamesUrl(listUrl, region, letter, m_iRndCounter++);
            status = Fetch(m_dlg.m_XMLRequest, url, stop, {}, [&](int s) {
                if (s == net::XMLREQ_DONE)
                    games =
                        CopyNodes(m_dlg.m_XMLRequest, {"<name>", "<game_title_id>", "<released>", "<png>", "<url>"});
            });
            if (stop.IsSet())
                return true;
            std::vector<std::string> urls;
            {
                std::lock_guard thumbs(m_dlg.m_ThumbnailLock);
                for (const NodeCopy& g : games) {
                    const int r = m_dlg.m_vxlvNewSaves->AddNewItem();
                    if (r < 0)
                        break;
                    const std::string name = BlankUnsafeChars(g.values[0]);
                    const std::string region = saves::RegionLabel(g.values[1]);
                    const std::string key = IconKey(g.values[3]);
                    // Queues the picture when it is not there yet. The row then starts with an
                    // empty cell, and a later pass finds it by the key in column 5.
                    FIBITMAP* icon = GetListIcon(*m_pOnlineIcons, *st.icons, g.values[3], key, true);
                    m_dlg.m_vxlvNewSaves->SetItemData(
                        r, {icon ? skin::Cell(icon) : skin::Cell(std::monostate{}), std::string_view(name),
                            std::string_view(g.values[1]), std::string_view(region), std::string_view(g.values[2]),
                            std::string_view(key)});
                    // One address for each added row, in the same order, since the saves level
                    // uses game.row as an index into this list.
                    urls.push_back(g.values[4]);
                }
            }
            {
                // Replaced in one move under the lock, so a reader sees either the old addresses
                // or all the new ones.
                std::lock_guard lock(m_GameUrlsLock);
                m_GameUrls = std::move(urls);
            }
            if (games.empty()) {
                // A good answer without games names the letter; a failed address or an unreadable
                // answer gives text 184; other ends, such as a cancelled request, give 185.
                if (status == net::XMLREQ_DONE)
                    m_dlg.m_vxlvNewSaves->SetEmptyText(res::LoadString(152) + " \"" + std::string(1, letter) + "\".",
                                                       0);
                else if (status == net::XMLREQ_URL_FAILED || status == net::XMLREQ_PARSE_FAILED)
                    m_dlg.m_vxlvNewSaves->SetEmptyTextId(184, 0);
                else
                    m_dlg.m_vxlvNewSaves->SetEmptyTextId(185, 0);
            }
            m_dlg.m_vxlvNewSaves->SetInputLocked(false);
            m_dlg.m_vxlvNewSaves->UpdateScrollRange();
            m_dlg.Repaint();
        }
        return stop.IsSet();
    }
    if (level == kReload) {
        // OnPassEnded sees kSaves as a change from kReload and sets levelState to 0, so the next
        // pass loads instead of looking for pictures.
        m_iPageRequest = kSaves;
        st.refresh = 1;
        return stop.IsSet();
    }
    if (level != kSaves)
        return Idle(stop, 100ms);

    // The saves of the chosen game (or the account's own uploads).
    const ChosenGame game = GetChosenGame();
    const std::string user = g_Settings.Get(settings::kUserName);
    std::string base;
    // A reload uses the address of the last load and does not look at the chosen row again.
    if (st.refresh) {
        base = st.lastSavesUrl;
        st.refresh = 0;
    } else if (section == kSectionOwnUploads) {
        const std::string own = m_dlg.ServerKey("COMMUNITY_USER_URL");
        if (!own.empty()) {
            const std::string full = net::OwnUploadsUrl(own, user, 0);
            // The address is built with counter 0 and cut before "&rnd=", so that GameSavesUrl can
            // add the current counter: "user=a&rnd=0" becomes "user=a". Without that part rfind
            // gives npos and the text stays whole.
            base = full.substr(0, full.rfind("&rnd="));
        }
    } else {
        // No game is chosen, so the browser goes back to the games. Both values are set, and
        // OnPassEnded sees no change; levelState is already 0 here, since other values were
        // handled further up, so the next pass still fills the games anew.
        if (game.row < 0) {
            m_iPageRequest = kGames;
            m_iBrowseLevel = kGames;
            return stop.IsSet();
        }
        std::lock_guard lock(m_GameUrlsLock);
        // The row may be older than the addresses, which each games fetch replaces; an index
        // beyond their end leads back to the letters.
        if (game.row >= static_cast<int>(m_GameUrls.size())) {
            m_iPageRequest = kLetters;
            return stop.IsSet();
        }
        base = m_GameUrls[static_cast<std::size_t>(game.row)];
    }
    // Only now are the old rows deleted: the early returns above leave the list as it was.
    SetupSavesList(section, game.name);
    // Kept without the counter, so a reload gets a fresh one.
    st.lastSavesUrl = base;
    std::vector<NodeCopy> nodes;
    int status = 0;
    {
        FetchBusy busy(m_bOnlineFetchBusy);
        const std::string url = base.empty() ? std::string() : net::GameSavesUrl(base, m_iRndCounter++);
        status = Fetch(m_dlg.m_XMLRequest, url, stop, {}, [&](int s) {
            if (s == net::XMLREQ_DONE)
                nodes = CopyNodes(m_dlg.m_XMLRequest, {"<author>", "<rating>", "<votes>", "<save_filesize>", "<name>",
                                                       "<game_title_id>", "<posted>", "<url>", "<save_id>", "<png>",
                                                       "<description>", "<code_title_id>", "<game_name>"});
        });
        if (stop.IsSet())
            return true;
        std::lock_guard thumbs(m_dlg.m_ThumbnailLock);
        for (const NodeCopy& n : nodes) {
            const std::string& author = n.values[0];
            // Own uploads keep only the nodes whose author is the account's user, letter case
            // aside.
            if (section == kSectionOwnUploads && !FoldedEquals(author, user))
                continue;
            const int r = m_dlg.m_vxlvNewSaves->AddNewItem();
            if (r < 0)
                break;
            const int size = saves::ParseAnswerInt(n.values[3]);
            const std::string title = n.values[4] + "  (" + saves::SaveSizeText(size) + ")";
            // The word "unused" as a description stands for none and is not shown.
            const std::string description = n.values[10] == "unused" ? std::string() : n.values[10];
            const std::string gameText = BlankUnsafeChars(
                section == kSectionOwnUploads ? n.values[12] : game.name + saves::RegionSuffix(game.titleId));
            const std::string titleId = section == kSectionOwnUploads ? n.values[11] : game.titleId;
            const std::string by = author.empty() ? std::string("<unknown!>") : author.substr(0, 255);
            const std::string rating = n.values[1] + " " + n.values[2];
            // The saves of one game share its picture and key; own uploads can come from different
            // games and bring their own.
            const std::string key = section == kSectionOwnUploads ? IconKey(n.values[9]) : game.iconKey;
            // For a chosen game the picture's address is not at hand, so a missing picture is
            // looked up but not queued; own uploads queue theirs.
            FIBITMAP* icon = section == kSectionOwnUploads
                                 ? GetListIcon(*m_pOnlineIcons, *st.icons, n.values[9], key, true)
                                 : (game.icon ? game.icon : GetListIcon(*m_pOnlineIcons, *st.icons, {}, key, false));
            // The views point into this iteration's strings and node, which live until the call
            // returns. The order of the cells is the one SetupSavesList declares.
            m_dlg.m_vxlvNewSaves->SetItemData(
                r,
                {icon ? skin::Cell(icon) : skin::Cell(std::monostate{}), std::string_view(title),
                 std::string_view(description), std::string_view(gameText), std::string_view(titleId),
                 std::string_view(by), std::string_view(n.values[6]), std::string_view(rating), std::string_view(key),
                 std::string_view(n.values[7]), static_cast<std::intptr_t>(saves::ParseAnswerInt(n.values[8])),
                 static_cast<std::intptr_t>(size)});
        }
        // Rows are counted and not nodes, because the author filter may have dropped them all.
        if (m_dlg.m_vxlvNewSaves->GetItemCount() == 0) {
            if (status == net::XMLREQ_DONE)
                m_dlg.m_vxlvNewSaves->SetEmptyText(
                    section == kSectionOwnUploads ? res::LoadString(171) + user : res::LoadString(179), 0);
            else if (status == net::XMLREQ_URL_FAILED || status == net::XMLREQ_PARSE_FAILED)
                m_dlg.m_vxlvNewSaves->SetEmptyTextId(184, 0);
            else
                m_dlg.m_vxlvNewSaves->SetEmptyTextId(185, 0);
        }
        m_dlg.m_vxlvNewSaves->SortItems(2, 6, 0);
        m_dlg.m_vxlvNewSaves->RecalcItemHeights();
        m_dlg.m_vxlvNewSaves->SetInputLocked(false);
    }
    m_dlg.m_vxlvNewSaves->UpdateScrollRange();
    m_dlg.Repaint();
    m_dlg.UpdateButtons();
    // Any value but 0 keeps the saves from being loaded again and sends the next passes to the
    // picture step.
    st.levelState = 2;
    return stop.IsSet();
}

CSavesPage::ChosenGame CSavesPage::GetChosenGame() const
{
    // Returned as a copy, so a pass works with one game to its end even if another is chosen
    // meanwhile.
    std::lock_guard lock(m_ChosenGameLock);
    return m_ChosenGame;
}

std::string CMainDlg::ServerKey(const char* key) const
{
    std::string v;
    m_XMLRequest.GetValue(key, v);
    return v;
}

bool CMainDlg::HasServer() const { return !m_pServerSettings->SettingsPageUrl().empty(); }

// ---- listing the PC saves ------------------------------------------------------------------------------

int CSavesPage::ListPcSavesJob(CThread& job)
{
    const platform::Event& stop = job.StopEvent();
    platform::UiBridge::Post([this] { m_dlg.m_iHoldOffTicks = 0; });
    m_dlg.m_iProgressMode = 1;
    // A row owns its icon until SetItemData has taken it; the pointer is then set to null, so that
    // the clean-up at the end cannot free it a second time.
    struct Row {
        saves::PcSaveRow data;
        FIBITMAP* icon = nullptr;
    };
    std::vector<Row> rows;
    const std::string folder = g_Settings.Get(settings::kPCSavesFolder);
    saves::ScanPCSaves(
        folder, &stop,
        [&](saves::PcSaveRow&& r) {
            Row row;
            row.data = std::move(r);
            if (!row.data.icon.empty()) {
                FIBITMAP* bmp = nullptr;
                // Decoded here on the job's thread, so that the GUI thread only has to hand over
                // finished bitmaps.
                if (skin::LoadImageFromMemory(row.data.icon.data(), static_cast<int>(row.data.icon.size()), &bmp) ==
                        0 &&
                    bmp) {
                    if (static_cast<int>(FreeImage_GetWidth(bmp)) <= kIconMaxSide &&
                        static_cast<int>(FreeImage_GetHeight(bmp)) <= kIconMaxSide)
                        row.icon = bmp;
                    else
                        FreeImage_Unload(bmp);
                }
            }
            rows.push_back(std::move(row));
        },
        [&](const std::string& f) {
            m_dlg.SetStatusText("Searching folder: " + f);
            m_dlg.RepaintStatus();
        });
    // Noted once, before the rows go over. After a stop the rows found so far are still listed.
    const bool stopped = stop.IsSet();
    // Runs on the GUI thread while this job waits, so the captured locals stay alive. The lambda
    // answers 1; the 0 passed last tells that it did not run.
    const int answered = platform::UiBridge::Invoke(
        [&] {
            skin::CVXListView* l = m_dlg.m_vxlvPCSaves;
            for (Row& row : rows) {
                const int r = l->AddNewItem();
                if (r < 0)
                    break;
                const auto& c = row.data.cols;
                l->SetItemData(r, {row.icon ? skin::Cell(row.icon) : skin::Cell(std::monostate{}),
                                   std::string_view(c[1]), std::string_view(c[2]), std::string_view(c[3]),
                                   std::string_view(c[4]), std::string_view(c[5]), std::string_view(c[6]),
                                   std::string_view(c[7]), std::string_view(c[8]), std::string_view(c[9])});
                row.icon = nullptr;
            }
            m_dlg.SetStatusText(std::string());
            m_dlg.m_btn1015->hide();
            m_dlg.RepaintStatus();
            l->UpdateScrollRange();
            l->SortItems(0, 3, 0);
            l->RecalcItemHeights();
            // Restored after sorting and measuring, since both decide which rows a scroll position
            // shows.
            l->RestoreScrollPos();
            m_dlg.UpdateButtons();
            std::string show;
            {
                std::lock_guard lock(m_SaveToShowLock);
                // Swapped out, so the save is scrolled to once and not again after later listings.
                show.swap(m_strSaveToShow);
            }
            if (!show.empty()) {
                // The row found is compared again, so the list scrolls only for an exact match in
                // column 9.
                const int r = l->FindItem(show, 9, 0);
                if (r >= 0 && l->GetSubItemText(r, 9).value_or("") == show)
                    l->ScrollToItem(r);
            }
            m_iMarkedRow = l->GetHighlightItem();
            l->SetInputLocked(false);
            m_dlg.ShowTabPage();
            m_dlg.UpdateButtons();
            m_dlg.update();
            // The same value PcSavesPass stored as its mark when it started this job, so it calls
            // for no new listing.
            m_iPcSavesRefresh = 1;
            m_dlg.m_iProgressMode = 0;
            if (stopped) {
                m_dlg.ShowStatusMessageId(10, 12);
                l->SetEmptyTextId(10, 0);
                m_dlg.RepaintStatus();
            } else if (l->GetItemCount() == 0) {
                l->SetEmptyTextId(161, 0);
            }
            return 1;
        },
        0);
    if (!answered) {
        // No row reached the list, so the icons are still this job's to free. The input lock and
        // the progress mode, which the call above would have reset, are reset here.
        for (Row& row : rows)
            if (row.icon)
                FreeImage_Unload(row.icon);
        m_dlg.m_vxlvPCSaves->SetInputLocked(false);
        m_dlg.m_iProgressMode = 0;
    }
    // Comes last, because PcSavesPass may start the next listing as soon as the slot is free.
    job.ReleaseSlot(m_dlg.m_PcSavesJobSlot);
    return 0;
}
