/*
 * Builds the service's request addresses by joining a base address with parameters in a fixed
 * order, and opens web pages in the browser. Names, passwords and letters go through
 * CUrlEncoder::PercentEncode; numbers need no escaping. The builders send nothing and do not check
 * the base address they are given.
 */
#include "net/ServerEndpoints.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

#include "net/HttpCommon.h"
#include "net/SaveUploader.h"

namespace net {

std::string LetterCountsUrl(std::string_view alphaUrl, bool official, int regionId)
{
    return std::string(alphaUrl) + "quillstone=" + (official ? "1" : "0") + "&region_id=" + std::to_string(regionId);
}

std::string GamesUrl(std::string_view listUrl, int regionId, char letter, int rnd)
{
    // The view covers just the one char, so no terminating null is needed. A space as the letter
    // gives "&az=%20".
    return std::string(listUrl) + "region_id=" + std::to_string(regionId) +
           "&az=" + CUrlEncoder::PercentEncode(std::string_view(&letter, 1)) + "&rnd=" + std::to_string(rnd);
}

std::string GameSavesUrl(std::string_view gameUrl, int rnd)
{
    // Starts with "&", so the game's address must already hold a "?" and its first parameter.
    return std::string(gameUrl) + "&rnd=" + std::to_string(rnd);
}

std::string OwnUploadsUrl(std::string_view communityUserUrl, std::string_view userName, int rnd)
{
    return std::string(communityUserUrl) + "region_id=3&user_name=" + CUrlEncoder::PercentEncode(userName) +
           "&rnd=" + std::to_string(rnd);
}

std::string RatingUrl(std::string_view ratingsUrl, int saveId, int rating)
{
    return std::string(ratingsUrl) + "save_id=" + std::to_string(saveId) + "&rating=" + std::to_string(rating);
}

std::string DeleteSaveUrl(std::string_view deleteUrl, int saveId, std::string_view userName,
                          std::string_view password)
{
    return std::string(deleteUrl) + "save_id=" + std::to_string(saveId) +
           "&user_name=" + CUrlEncoder::PercentEncode(userName) +
           "&user_password=" + CUrlEncoder::PercentEncode(password);
}

bool OpenWebPage(const std::string& url)
{
    // Must come before openUrl, which would pass other schemes, such as "file:", to whatever
    // program handles them.
    if (!IsHttpUrl(url))
        return false;
    return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url)));
}

}  // namespace net
