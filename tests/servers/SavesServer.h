#pragma once
// The online saves service on loopback servers: the settings page naming every address, letter counts,
// games and saves lists, the save lookups and downloads, rating and deletion answers (HTTP), and the upload
// receiver (a raw listener that keeps the request byte for byte).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/servers/HttpTestServer.h"

namespace zvtest {

struct OnlineSave {
    int id = 0;
    std::string name = "Save";
    std::string author = "someone";
    std::string description = "desc";
    std::string posted = "01/02/2007";
    std::string rating = "80";
    std::string votes = "3";
    std::string png;
    std::int64_t size = -1;             // -1: the container's size
    std::string codeTitleId, gameName;  // own uploads
    std::vector<std::uint8_t> container;
    bool noDownloadUrl = false;
};

struct OnlineGame {
    std::string folder;  // the game's address key
    std::string name;
    std::string titleId;
    std::string released = "01/01/2007";
    std::string png;
    std::vector<OnlineSave> saves;
};

class SavesServer {
public:
    SavesServer();

    HttpTestServer http;
    RawHttpListener upload;

    std::string Base() const { return http.Base(); }
    // The settings page with every key (or without QUILLSTONES_BL_URL).
    void ServeSettings(bool official = true);
    // "<CHAR_x>n</CHAR_x>" per letter: every one of the 36 (0 for those not given) when `full`, else only
    // the given ones.
    void ServeLetters(const std::map<char, int>& counts, bool full = true);
    // The games of "/official.asp" or "/community.asp", their saves pages, lookups and downloads.
    void ServeGames(const std::string& path, const std::vector<OnlineGame>& games);
    // The account's uploads at "/user.asp".
    void ServeOwnUploads(const std::vector<OnlineSave>& saves);
    // A one-line "RESULT=n" answer at a path ("/rate.asp", "/delete.asp").
    void ServeResult(const std::string& path, int result);

    // The requests to `path`, their raw targets in order.
    std::vector<std::string> Targets(const std::string& path) const;

private:
    void ServeSave(const OnlineSave& s);
    static std::string SaveXml(const OnlineSave& s, const std::string& infoUrl, bool own);
};

}  // namespace zvtest
