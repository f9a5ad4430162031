#include "saves/OnlineSavesBrowser.h"

#include <FreeImage.h>

#include <QImage>

#include <chrono>
#include <cstring>
#include <functional>
#include <utility>

#include "core/Settings.h"
#include "core/TextHelpers.h"
#include "net/RemoteImageCache.h"
#include "net/ServerEndpoints.h"
#include "net/XMLRequest.h"
#include "platform/Event.h"
#include "res/strings/StringTable.h"
#include "saves/OnlineSaves.h"

using namespace std::chrono_literals;

namespace saves {

namespace {

constexpr const char* kNoServer = "There is no online saves server set up.";

std::string Fill2(int id, const std::string& first, const std::string& second)
{
    std::string text = res::LoadString(id);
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
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Clears the busy flag on every way out of a fetch.
struct FetchBusy {
    std::atomic<bool>& flag;
    explicit FetchBusy(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~FetchBusy() { flag = false; }
};

using NodeCopy = std::vector<std::string>;

// The nodes of the answer just received, copied while the lease is held.
std::vector<NodeCopy> CopyNodes(net::CXMLRequest& request, std::initializer_list<const char*> names)
{
    std::vector<NodeCopy> out;
    net::CVXXMLNodeList* list = request.GetNodeList();
    if (!list)
        return out;
    std::lock_guard lock(*list);
    for (int i = 0, n = list->GetCount(); i < n; ++i) {
        const net::CVXXMLNode* node = list->GetNode(i);
        if (!node)
            continue;
        NodeCopy c(names.size());
        std::size_t k = 0;
        for (const char* name : names)
            node->GetAttribute(name, c[k++]);
        out.push_back(std::move(c));
    }
    return out;
}

// A whole answer: the lease taken, the request sent and waited for, `read` run while the lease is held.
int Fetch(net::CXMLRequest& request, const std::string& url, const platform::Event& stop,
          const std::function<void()>& before, const std::function<void(int status)>& read)
{
    auto lease = request.TakeLease(false);
    if (!lease)
        return net::XMLREQ_CANCELLED;
    if (before)
        before();
    int status = net::XMLREQ_URL_FAILED;
    if (!url.empty() && request.Request(url))
        status = request.WaitForResult(false, &stop);
    request.AcknowledgeResult();
    read(status);
    return status;
}

// A decoded picture as a 32-bit FreeImage bitmap (FreeImage keeps rows bottom-up, in the same byte order).
FIBITMAP* ToBitmap(const QImage& image)
{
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

std::string IconKey(const std::string& address) { return address.substr(address.find_last_of("/\\") + 1); }

// The picture of `key`: from the store, else decoded from the cache once it has it, else (with `add`)
// queued for the cache's fetch job. Page worker only.
FIBITMAP* GetListIcon(OnlineIconStore& store, net::CRemoteImageCache& cache, const std::string& address,
                      const std::string& key, bool add)
{
    if (key.empty())
        return nullptr;
    {
        std::lock_guard lock(store.mutex);
        if (auto it = store.icons.find(key); it != store.icons.end())
            return it->second;
    }
    if (net::RemoteImageItem* item = cache.FindItem(key)) {
        FIBITMAP* b = ToBitmap(cache.ItemImage(item));
        if (b) {
            std::lock_guard lock(store.mutex);
            store.icons.emplace(key, b);
        }
        return b;
    }
    if (add && !address.empty())
        cache.AddItem(address, key);
    return nullptr;
}

bool Idle(const platform::Event& stop, std::chrono::milliseconds ms) { return stop.WaitFor(ms); }

// The empty list's text after a fetch that brought no rows.
void TellFailedFetch(IOnlineSavesHost& host, int status)
{
    if (status == net::XMLREQ_URL_FAILED || status == net::XMLREQ_PARSE_FAILED)
        host.SetEmptyTextId(res::IDS_SERVER_BAD_LINK);
    else
        host.SetEmptyTextId(res::IDS_SERVER_DOWN);
}

}  // namespace

std::string FillStringArg(int stringId, const std::string& arg)
{
    std::string text = res::LoadString(stringId);
    const auto at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, arg);
    return text;
}

OnlineIconStore::~OnlineIconStore()
{
    for (auto& [key, b] : icons)
        FreeImage_Unload(b);
}

// The page worker's state, kept from pass to pass.
struct COnlineSavesBrowser::PassState {
    int levelState = 0;          // 0 load the current level, 1 games loaded or letters shown, 2 saves loaded
    bool settingsNeeded = true;  // the server settings page has not been read yet
    bool refresh = false;        // the saves list is asked again with the last saves address
    std::string lastSavesUrl;
    unsigned restartsSeen = 0;   // the restarts asked before the pass
    unsigned restartsTaken = 0;  // the restarts that have taken effect
    bool askAnew = false;        // a restart was asked: the next settings pass asks as a first time
    std::shared_ptr<net::CRemoteImageCache> icons = std::make_shared<net::CRemoteImageCache>();
};

COnlineSavesBrowser::COnlineSavesBrowser(IOnlineSavesHost& host)
    : m_host(host), m_pPass(std::make_unique<PassState>()), m_pIcons(std::make_shared<OnlineIconStore>())
{
}

COnlineSavesBrowser::~COnlineSavesBrowser() = default;

void COnlineSavesBrowser::RequestFirstLevel()
{
    int none = -1;
    m_iPageRequest.compare_exchange_strong(none, kLevelLetters);
}

void COnlineSavesBrowser::ChooseLetter(char letter)
{
    if (!letter)
        return;
    m_chBrowseLetter = letter;
    m_iPageRequest = kLevelGames;
}

void COnlineSavesBrowser::ChooseGame(const ChosenGame& game)
{
    {
        std::lock_guard lock(m_ChosenGameLock);
        m_ChosenGame = game;
    }
    m_iPageRequest = kLevelSaves;
}

void COnlineSavesBrowser::OnWorkerStart()
{
    m_pPass = std::make_unique<PassState>();
    m_iBrowseLevel = kLevelLetters;
    m_pPass->restartsTaken = m_pPass->restartsSeen = m_uRestartRequests;
}

void COnlineSavesBrowser::OnPassStarting()
{
    m_pPass->restartsSeen = m_uRestartRequests;
    // Kept until a settings pass takes it, whichever tab this pass is for.
    if (m_pPass->restartsSeen != m_pPass->restartsTaken)
        m_pPass->askAnew = true;
}

bool COnlineSavesBrowser::OnPassEnded()
{
    PassState& st = *m_pPass;
    // A restart asked before the pass takes effect now, between passes; one asked during it, after the next.
    if (st.restartsSeen != st.restartsTaken) {
        st.levelState = 0;
        st.restartsTaken = st.restartsSeen;
    }
    // The pass itself may have asked for another level.
    const int level = m_iPageRequest;
    if (level == -1 || level == m_iBrowseLevel)
        return false;
    m_iBrowseLevel = level;
    st.levelState = 0;
    return true;
}

std::string COnlineSavesBrowser::ServerKey(const char* key) const
{
    std::string v;
    m_host.XmlRequest().GetValue(key, v);
    return v;
}

bool COnlineSavesBrowser::HasServer() const { return !m_host.ServerSettings().SettingsPageUrl().empty(); }

bool COnlineSavesBrowser::Pass(const platform::Event& stop)
{
    PassState& st = *m_pPass;
    const int level = m_iBrowseLevel;
    const int section = m_iOnlineSection;
    const int region = g_Settings.Get(settings::kRegionFilter);
    // Until the settings page is read every pass asks it again (the fetch waits a second after a failure; the
    // probe page is asked once a failure streak).
    if (level == kLevelLetters && st.settingsNeeded)
        return SettingsPass(stop);
    if ((level == kLevelLetters || level == kLevelGames) && section == kSectionOwn) {
        m_iPageRequest = kLevelSaves;
        return stop.IsSet();
    }
    if (level == kLevelLetters && st.levelState != 0)
        return Idle(stop, 100ms);
    if (level == kLevelLetters)
        return LettersPass(section, region, stop);
    if ((level == kLevelGames || level == kLevelSaves) && st.levelState != 0)
        return IconsPass(level, stop);
    if (level == kLevelGames)
        return GamesPass(section, region, stop);
    if (level == kLevelReload) {
        m_iPageRequest = kLevelSaves;
        st.refresh = true;
        return stop.IsSet();
    }
    if (level != kLevelSaves)
        return Idle(stop, 100ms);
    return SavesPass(section, stop);
}

bool COnlineSavesBrowser::SettingsPass(const platform::Event& stop)
{
    // Without a server nothing is asked, the settings page included.
    if (!HasServer()) {
        m_host.SetEmptyText(kNoServer);
        m_host.Repaint();
        return Idle(stop, 1000ms);
    }
    // The user asked again (F5, the section, the tab shown again): the settings page is asked as a first time,
    // the probe page too when it fails with no connection. The passes between keep the message shown.
    if (std::exchange(m_pPass->askAnew, false))
        m_host.ServerSettings().AskAnew();
    std::string value, text;
    {
        FetchBusy busy(m_bFetchBusy);
        if (m_host.ServerSettings().FetchServerSettings(value, &m_host, &stop, text) != 0)
            return true;
    }
    if (!value.empty()) {
        m_host.ShowNewVersionNotice();
        m_host.SetEmptyTextId(res::IDS_RECEIVING_GAMES);
        m_pPass->settingsNeeded = false;
    }
    m_bServerFailed = value.empty() && !text.empty();
    m_host.Repaint();
    return stop.IsSet();
}

bool COnlineSavesBrowser::LettersPass(int section, int region, const platform::Event& stop)
{
    m_host.SetupLettersList();
    std::string address = ServerKey("ALPHA_URL");
    if (address.empty() && HasServer())
        address = m_host.ServerSettings().Addresses().server + "/harbexwii/alpha.asp?";
    int rows = 0;
    if (!address.empty()) {
        net::CXMLRequest& request = m_host.XmlRequest();
        std::vector<std::pair<char, int>> counts;
        {
            FetchBusy busy(m_bFetchBusy);
            // A letter the answer leaves out keeps the count of the last answer that gave it.
            Fetch(request, net::LetterCountsUrl(address, section == kSectionOfficial, region), stop, {}, [&](int) {
                for (int i = 0; i < 36; ++i) {
                    std::string v;
                    request.GetValue(std::string("<CHAR_") + LetterAt(i) + ">", v);
                    counts.emplace_back(LetterAt(i), ParseAnswerInt(v));
                }
            });
        }
        if (stop.IsSet())
            return true;
        std::lock_guard rowsLock(m_host.RowsLock());
        for (const auto& [c, n] : counts) {
            if (n <= 0)
                continue;
            if (!m_host.AddRow(OnlineRow{nullptr, {LetterRowText(c, n)}, {}}))
                break;
            ++rows;
        }
        const std::string sectionWord = section == kSectionOfficial ? "Quillstones" : "Community Saves";
        if (region == 3) {
            m_host.SetEmptyText(FillStringArg(145, sectionWord));
        } else {
            const char* regionWord = region == 0 ? "USA" : region == 1 ? "European" : "Japanese";
            m_host.SetEmptyText(Fill2(143, regionWord, sectionWord));
        }
    } else {
        m_host.SetEmptyText(kNoServer);
    }
    m_pPass->levelState = 1;
    m_host.ListFilled();
    m_host.UnlockList();
    if (rows == 0) {
        m_pPass->levelState = 0;
        return Idle(stop, 1000ms);
    }
    return stop.IsSet();
}

bool COnlineSavesBrowser::IconsPass(int level, const platform::Event& stop)
{
    // Pictures that arrived since go to the rows still without one (games: key in column 5; saves: 8).
    net::CRemoteImageCache& cache = *m_pPass->icons;
    cache.StartFetching();
    if (!cache.HasNewImage())
        return Idle(stop, level == kLevelGames ? 50ms : 100ms);
    cache.ClearNewImage();
    const int keyColumn = level == kLevelGames ? 5 : 8;
    // The icons are decoded first; the rows' lock (which the window's thread takes too) only sets them, each
    // into the row that still has its key.
    std::vector<std::pair<int, std::string>> keys;
    for (int row = 0;; ++row) {
        std::optional<std::string> key = m_host.IconlessRowKey(row, keyColumn);
        if (!key)
            break;
        keys.emplace_back(row, std::move(*key));
    }
    std::vector<FIBITMAP*> icons;
    for (const auto& [row, key] : keys)
        icons.push_back(GetListIcon(*m_pIcons, cache, std::string(), key, false));
    {
        std::lock_guard rowsLock(m_host.RowsLock());
        for (size_t i = 0; i < keys.size(); ++i)
            if (icons[i])
                m_host.SetRowIcon(keys[i].first, keyColumn, keys[i].second, icons[i]);
    }
    m_host.Repaint();
    return stop.IsSet();
}

bool COnlineSavesBrowser::GamesPass(int section, int region, const platform::Event& stop)
{
    const std::string listUrl = ServerKey(section == kSectionOfficial ? "QUILLSTONES_BL_URL" : "COMMUNITY_URL");
    m_host.SetupGamesList(section);
    m_pPass->levelState = 1;
    net::CXMLRequest& request = m_host.XmlRequest();
    std::vector<NodeCopy> games;
    const char letter = m_chBrowseLetter;
    FetchBusy busy(m_bFetchBusy);
    const std::string url = listUrl.empty() ? std::string() : net::GamesUrl(listUrl, region, letter, m_iRndCounter++);
    const int status = Fetch(request, url, stop, {}, [&](int s) {
        if (s == net::XMLREQ_DONE)
            games = CopyNodes(request, {"<name>", "<game_title_id>", "<released>", "<png>", "<url>"});
    });
    if (stop.IsSet())
        return true;
    std::vector<std::string> urls;
    {
        // The icons are decoded before the rows' lock is taken: the window's thread takes it too.
        std::vector<FIBITMAP*> icons;
        for (const NodeCopy& g : games)
            icons.push_back(GetListIcon(*m_pIcons, *m_pPass->icons, g[3], IconKey(g[3]), true));
        std::lock_guard rowsLock(m_host.RowsLock());
        for (size_t i = 0; i < games.size(); ++i) {
            const NodeCopy& g = games[i];
            if (!m_host.AddRow(
                    OnlineRow{icons[i], {BlankUnsafeChars(g[0]), g[1], RegionLabel(g[1]), g[2], IconKey(g[3])}, {}}))
                break;
            urls.push_back(g[4]);
        }
    }
    m_GameUrls = std::move(urls);
    if (games.empty()) {
        if (status == net::XMLREQ_DONE)
            m_host.SetEmptyText(res::LoadString(res::IDS_NO_SAVES_LETTER) + " \"" + std::string(1, letter) + "\".");
        else
            TellFailedFetch(m_host, status);
    }
    m_host.UnlockList();
    m_host.ListFilled();
    return stop.IsSet();
}

bool COnlineSavesBrowser::SavesBase(int section, const ChosenGame& game, std::string& base)
{
    PassState& st = *m_pPass;
    if (st.refresh) {
        base = st.lastSavesUrl;
        st.refresh = false;
        return true;
    }
    if (section == kSectionOwn) {
        const std::string own = ServerKey("COMMUNITY_USER_URL");
        if (!own.empty()) {
            const std::string full = net::OwnUploadsUrl(own, g_Settings.Get(settings::kUserName), 0);
            base = full.substr(0, full.rfind("&rnd="));
        }
        return true;
    }
    if (game.row < 0) {
        m_iPageRequest = kLevelGames;
        m_iBrowseLevel = kLevelGames;
        return false;
    }
    if (game.row >= static_cast<int>(m_GameUrls.size())) {
        m_iPageRequest = kLevelLetters;
        return false;
    }
    base = m_GameUrls[static_cast<std::size_t>(game.row)];
    return true;
}

bool COnlineSavesBrowser::SavesPass(int section, const platform::Event& stop)
{
    // The saves of the chosen game (or the account's own uploads).
    ChosenGame game;
    {
        std::lock_guard lock(m_ChosenGameLock);
        game = m_ChosenGame;
    }
    std::string base;
    if (!SavesBase(section, game, base))
        return stop.IsSet();
    m_host.SetupSavesList(section, game.name);
    m_pPass->lastSavesUrl = base;
    net::CXMLRequest& request = m_host.XmlRequest();
    std::vector<NodeCopy> nodes;
    {
        FetchBusy busy(m_bFetchBusy);
        const std::string url = base.empty() ? std::string() : net::GameSavesUrl(base, m_iRndCounter++);
        const int status = Fetch(request, url, stop, {}, [&](int s) {
            if (s == net::XMLREQ_DONE)
                nodes = CopyNodes(request, {"<author>", "<rating>", "<votes>", "<save_filesize>", "<name>",
                                            "<game_title_id>", "<posted>", "<url>", "<save_id>", "<png>",
                                            "<description>", "<code_title_id>", "<game_name>"});
        });
        if (stop.IsSet())
            return true;
        std::lock_guard rowsLock(m_host.RowsLock());
        AddSaveRows(section, game, nodes);
        if (m_host.RowCount() == 0) {
            if (status == net::XMLREQ_DONE)
                m_host.SetEmptyText(section == kSectionOwn ? res::LoadString(res::IDS_NO_OWN_UPLOADS) +
                                                                 g_Settings.Get(settings::kUserName)
                                                           : res::LoadString(res::IDS_NO_SAVES_FOR_GAME));
            else
                TellFailedFetch(m_host, status);
        }
        m_host.SortSaveRows();
        m_host.UnlockList();
    }
    m_host.ListFilled();
    m_host.UpdateButtons();
    m_pPass->levelState = 2;
    return stop.IsSet();
}

void COnlineSavesBrowser::AddSaveRows(int section, const ChosenGame& game, const std::vector<NodeCopy>& nodes)
{
    const std::string user = g_Settings.Get(settings::kUserName);
    const bool own = section == kSectionOwn;
    net::CRemoteImageCache& cache = *m_pPass->icons;
    for (const NodeCopy& n : nodes) {
        const std::string& author = n[0];
        if (own && !FoldedEquals(author, user))
            continue;
        const int size = ParseAnswerInt(n[3]);
        const std::string title = n[4] + "  (" + SaveSizeText(size) + ")";
        const std::string description = n[10] == "unused" ? std::string() : n[10];
        const std::string gameText = BlankUnsafeChars(own ? n[12] : game.name + RegionSuffix(game.titleId));
        const std::string titleId = own ? n[11] : game.titleId;
        const std::string by =
            author.empty() ? std::string("<unknown!>") : author.substr(0, Utf8CutLength(author, 255));
        const std::string key = own ? IconKey(n[9]) : game.iconKey;
        FIBITMAP* icon = own ? GetListIcon(*m_pIcons, cache, n[9], key, true)
                             : (game.icon ? game.icon : GetListIcon(*m_pIcons, cache, {}, key, false));
        const OnlineRow row{icon,
                            {title, description, gameText, titleId, by, n[6], n[1] + " " + n[2], key, n[7]},
                            {static_cast<std::intptr_t>(ParseAnswerInt(n[8])), static_cast<std::intptr_t>(size)}};
        if (!m_host.AddRow(row))
            break;
    }
}

}  // namespace saves
