/*
 * Builds the pages of a saves service as plain strings and registers them as fixed answers on the
 * HTTP member, while uploads go to a second, raw listener with one canned reply. A client can walk
 * the whole path: the settings page names the list addresses, a list names a lookup address per
 * save, and the lookup names the download. Both kinds of save list are written through SaveXml and
 * registered together with ServeSave, so the saves they list have an answer at their lookup
 * address.
 */
#include "tests/servers/SavesServer.h"

namespace zvtest {

namespace {
// Inserts the value verbatim, so text that needs XML escaping has to arrive already escaped.
std::string Element(const std::string& tag, const std::string& value)
{
    return "<" + tag + ">" + value + "</" + tag + ">\n";
}
}  // namespace

SavesServer::SavesServer()
{
    // The declared length of 10 counts the body exactly: 8 characters of "Result=1" plus CR and
    // LF. Change both together.
    upload.SetAnswer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nResult=1\r\n");
}

void SavesServer::ServeSettings(bool official)
{
    std::string page = "// zelvora saves service\n";
    if (official)
        page += "QUILLSTONES_BL_URL=" + http.Url("/official.asp?") + "\n";
    page += "COMMUNITY_URL=" + http.Url("/community.asp?") + "\n";
    page += "COMMUNITY_USER_URL=" + http.Url("/user.asp?") + "\n";
    page += "ALPHA_URL=" + http.Url("/alpha.asp?") + "\n";
    page += "RATINGS_URL=" + http.Url("/rate.asp?") + "\n";
    page += "DELETE_SAVE_URL=" + http.Url("/delete.asp?") + "\n";
    // Uses the upload listener's own base address, because it is a separate server from the one
    // behind the other keys.
    page += "UPLOAD_URL=" + upload.Base() + "/upload.asp?\n";
    http.Set("/harbexwii_settings.asp", {200, page});
}

void SavesServer::ServeLetters(const std::map<char, int>& counts, bool full)
{
    std::string body;
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
        const auto it = counts.find(c);
        // With {A: 5}, a full page has CHAR_A as 5 and 35 zeros, a partial one has CHAR_A alone.
        // Keys outside A-Z and 0-9 are not looked up and leave no trace.
        if (it == counts.end() && !full)
            continue;
        const std::string tag = std::string("CHAR_") + c;
        body += Element(tag, std::to_string(it == counts.end() ? 0 : it->second));
    }
    http.Set("/alpha.asp", {200, body});
}

std::string SavesServer::SaveXml(const OnlineSave& s, const std::string& infoUrl, bool own)
{
    // Only a negative size falls back to the container; 0 or a deliberately wrong size is reported
    // as given.
    const std::int64_t size = s.size >= 0 ? s.size : static_cast<std::int64_t>(s.container.size());
    std::string x = "<save>\n";
    x += Element("author", s.author) + Element("rating", s.rating) + Element("votes", s.votes) +
         Element("save_filesize", std::to_string(size)) + Element("name", s.name) + Element("game_title_id", "RSPE") +
         Element("posted", s.posted) + Element("url", infoUrl) + Element("save_id", std::to_string(s.id)) +
         Element("png", s.png) + Element("description", s.description);
    if (own)
        x += Element("code_title_id", s.codeTitleId) + Element("game_name", s.gameName);
    return x + "</save>\n";
}

void SavesServer::ServeSave(const OnlineSave& s)
{
    // The id alone forms both paths, so saves served together need distinct ids.
    const std::string info = "/info_" + std::to_string(s.id) + ".asp";
    const std::string dl = "/dl/" + std::to_string(s.id) + ".wii";
    std::string answer = "<result>\n<file>\n";
    // Without the address the lookup still answers 200 with an empty file element.
    if (!s.noDownloadUrl)
        answer += Element("download_url", http.Url(dl));
    answer += "</file>\n</result>\n";
    http.Set(info, {200, answer});
    http.Set(dl, {200, std::string(s.container.begin(), s.container.end()), "application/octet-stream"});
}

void SavesServer::ServeGames(const std::string& path, const std::vector<OnlineGame>& games)
{
    std::string list = "<result>\n";
    for (const OnlineGame& g : games) {
        const std::string gamePath = "/game_" + g.folder + ".asp";
        list += "<folder>\n" + Element("png", g.png) + Element("name", g.name) + Element("game_title_id", g.titleId) +
                Element("released", g.released) + Element("url", http.Url(gamePath + "?game=" + g.folder)) +
                "</folder>\n";
        std::string saves = "<result>\n";
        for (const OnlineSave& s : g.saves) {
            saves += SaveXml(s, http.Url("/info_" + std::to_string(s.id) + ".asp?id=" + std::to_string(s.id)), false);
            ServeSave(s);
        }
        // Registered under the bare path, although the list's address adds a query.
        http.Set(gamePath, {200, saves + "</result>\n"});
    }
    http.Set(path, {200, list + "</result>\n"});
}

void SavesServer::ServeOwnUploads(const std::vector<OnlineSave>& saves)
{
    std::string body = "<result>\n";
    for (const OnlineSave& s : saves) {
        body += SaveXml(s, http.Url("/info_" + std::to_string(s.id) + ".asp?id=" + std::to_string(s.id)), true);
        ServeSave(s);
    }
    http.Set("/user.asp", {200, body + "</result>\n"});
}

void SavesServer::ServeResult(const std::string& path, int result)
{
    http.Set(path, {200, "RESULT=" + std::to_string(result) + "\n"});
}

std::vector<std::string> SavesServer::Targets(const std::string& path) const
{
    std::vector<std::string> out;
    // Matches on the path but collects the raw target, which lets a test check the query as well.
    for (const RecordedRequest& r : http.Requests())
        if (r.path == path)
            out.push_back(r.target);
    return out;
}

}  // namespace zvtest
