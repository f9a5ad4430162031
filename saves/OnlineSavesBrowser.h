#pragma once
// The online saves browser: its levels (letters, the games of a letter, the saves of a game; the official,
// community and own-uploads sections), the requests that move between them, and the page worker's pass that
// fetches a level from the service and fills the online list through a host.
//
// Threads: the GUI thread asks (sections, letters, games, levels); the page worker runs the pass and the
// calls around it. The list's rows change only through the host, under its rows lock.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/ServerSettings.h"

struct FIBITMAP;
namespace net {
class CRemoteImageCache;
class CXMLRequest;
}  // namespace net
namespace platform {
class Event;
}

namespace saves {

// The browser's levels, as the list shows them and as requests name them (5: the saves level again).
enum OnlineLevel : int { kLevelLetters = 0, kLevelGames = 1, kLevelSaves = 2, kLevelReload = 5 };
inline constexpr int kSectionOfficial = 0;
inline constexpr int kSectionCommunity = 1;
inline constexpr int kSectionOwn = 2;

// One row of the online list: the picture (owned by the browser's store, may be null), the texts by column
// from column 1 on, then the hidden values.
struct OnlineRow {
    FIBITMAP* icon = nullptr;
    std::vector<std::string> texts;
    std::vector<std::intptr_t> values;
};

// The window's online list and server, as the browser uses them. Its IServerListView shows the settings
// fetch's progress.
class IOnlineSavesHost : public net::IServerListView {
public:
    virtual net::CXMLRequest& XmlRequest() = 0;
    virtual net::CServerSettings& ServerSettings() = 0;
    // The status-line notice of a newer version (quiet).
    virtual void ShowNewVersionNotice() = 0;
    // The list's layouts: the rows go, the columns of the level come.
    virtual void SetupLettersList() = 0;
    virtual void SetupGamesList(int section) = 0;
    virtual void SetupSavesList(int section, const std::string& gameName) = 0;
    // Held while rows are added or given pictures.
    virtual std::recursive_mutex& RowsLock() = 0;
    // False when no row could be added.
    virtual bool AddRow(const OnlineRow& row) = 0;
    virtual int RowCount() = 0;
    // The text of `keyColumn` of a row without a picture; "" for a row that has one; none past the last row
    // or when the list has no such column.
    virtual std::optional<std::string> IconlessRowKey(int row, int keyColumn) = 0;
    // Sets the picture when the row still has none and still carries `key`.
    virtual void SetRowIcon(int row, int keyColumn, const std::string& key, FIBITMAP* icon) = 0;
    // The saves rows in their order, their heights measured.
    virtual void SortSaveRows() = 0;
    // The list takes input again, its scroll range follows the rows, and it is drawn.
    virtual void UnlockList() = 0;
    virtual void ListFilled() = 0;
    virtual void UpdateButtons() = 0;
};

// A message text with its one "%s" filled by an argument (server and user texts are never a format).
std::string FillStringArg(int stringId, const std::string& arg);

// The online lists' pictures as list cells: decoded once per key and kept while the browser lives (a chosen
// game's picture stays valid across levels).
struct OnlineIconStore {
    std::mutex mutex;
    std::map<std::string, FIBITMAP*> icons;
    ~OnlineIconStore();
};

// The game chosen on the games level.
struct ChosenGame {
    int row = -1;
    FIBITMAP* icon = nullptr;
    std::string name, titleId, region, iconKey;
};

class COnlineSavesBrowser {
public:
    explicit COnlineSavesBrowser(IOnlineSavesHost& host);
    ~COnlineSavesBrowser();
    COnlineSavesBrowser(const COnlineSavesBrowser&) = delete;
    COnlineSavesBrowser& operator=(const COnlineSavesBrowser&) = delete;

    // ---- state and requests (any thread)
    int Level() const { return m_iBrowseLevel; }
    int Section() const { return m_iOnlineSection; }
    void SetSection(int section) { m_iOnlineSection = section; }
    bool IsFetchBusy() const { return m_bFetchBusy; }
    // True while the server settings page could not be read and the browser waits to be asked again.
    bool IsServerFailed() const { return m_bServerFailed; }
    // The level to show next (taken after the running pass).
    void RequestLevel(int level) { m_iPageRequest = level; }
    // Asks the first level when nothing else is asked.
    void RequestFirstLevel();
    // The current level is fetched again (after the running pass's next one).
    void RequestRestart() { ++m_uRestartRequests; }
    void ChooseLetter(char letter);
    void ChooseGame(const ChosenGame& game);

    // ---- the page worker
    // Its run starts: the letters level.
    void OnWorkerStart();
    void OnPassStarting();
    // True when another level was taken (the list is to take no input until it is filled).
    bool OnPassEnded();
    // One pass; true when the job is to end (its stop event is set).
    bool Pass(const platform::Event& stop);

private:
    struct PassState;
    bool SettingsPass(const platform::Event& stop);
    bool LettersPass(int section, int region, const platform::Event& stop);
    bool IconsPass(int level, const platform::Event& stop);
    bool GamesPass(int section, int region, const platform::Event& stop);
    bool SavesPass(int section, const platform::Event& stop);
    // The saves address of the level; false when the pass is to end at once.
    bool SavesBase(int section, const ChosenGame& game, std::string& base);
    void AddSaveRows(int section, const ChosenGame& game, const std::vector<std::vector<std::string>>& nodes);
    std::string ServerKey(const char* key) const;
    bool HasServer() const;

    IOnlineSavesHost& m_host;
    std::unique_ptr<PassState> m_pPass;  // the page worker's
    std::shared_ptr<OnlineIconStore> m_pIcons;
    mutable std::mutex m_ChosenGameLock;
    ChosenGame m_ChosenGame;
    std::vector<std::string> m_GameUrls;  // the page worker's copy of each game's <url>, by row
    std::atomic<int> m_iRndCounter{0};
    std::atomic<int> m_iOnlineSection{0};
    std::atomic<int> m_iBrowseLevel{-1};
    std::atomic<int> m_iPageRequest{-1};
    std::atomic<unsigned> m_uRestartRequests{0};  // counted, so that none asked during a pass is lost
    std::atomic<char> m_chBrowseLetter{'b'};
    std::atomic<bool> m_bFetchBusy{false};
    std::atomic<bool> m_bServerFailed{false};
};

}  // namespace saves
