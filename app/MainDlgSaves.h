#pragma once
// The page worker's state for the saves tabs, kept from pass to pass (the worker's own; no locks).
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct FIBITMAP;
namespace net {
class CRemoteImageCache;
}

// The online lists' pictures as list cells: decoded once per key and kept while the window lives (a chosen
// game's picture stays valid across levels).
struct OnlineIconStore {
    std::mutex mutex;
    std::map<std::string, FIBITMAP*> icons;
    ~OnlineIconStore();
};

struct SavesPageState {
    int levelState = 0;      // 0 load the current level, 1 games loaded or letters shown, 2 saves loaded
    int settingsNeeded = 1;  // the server settings page has not been read yet
    int refresh = 0;         // the saves list is asked again with the last saves address
    std::string lastSavesUrl;
    int cardSavesSeen = 0;                          // the card-saves tab has had its first pass
    int pcSavesListed = 0;                          // the PC saves have been listed
    std::shared_ptr<net::CRemoteImageCache> icons;  // the online pictures, fetched by the cache's own job
};
