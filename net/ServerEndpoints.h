#pragma once
// The request addresses the program sends to the saves service. A server value is always the start
// of the address, never a format (it may hold "%"); the account's name and password are
// percent-encoded and such addresses are never logged or shown.
#include <string>
#include <string_view>

namespace net {

// ALPHA_URL + "quillstone=<0|1>&region_id=<n>": games per first letter.
std::string LetterCountsUrl(std::string_view alphaUrl, bool official, int regionId);
// QUILLSTONES_BL_URL / COMMUNITY_URL + "region_id=<n>&az=<letter>&rnd=<n>": the games of a letter.
std::string GamesUrl(std::string_view listUrl, int regionId, char letter, int rnd);
// A game's <url> + "&rnd=<n>": its saves.
std::string GameSavesUrl(std::string_view gameUrl, int rnd);
// COMMUNITY_USER_URL + "region_id=3&user_name=<name>&rnd=<n>": the account's own uploads.
std::string OwnUploadsUrl(std::string_view communityUserUrl, std::string_view userName, int rnd);
// RATINGS_URL + "save_id=<n>&rating=<n>".
std::string RatingUrl(std::string_view ratingsUrl, int saveId, int rating);
// DELETE_SAVE_URL + "save_id=<n>&user_name=<name>&user_password=<password>".
std::string DeleteSaveUrl(std::string_view deleteUrl, int saveId, std::string_view userName,
                          std::string_view password);

// Opens an http(s) page in the browser (never through a shell); false for any other address.
bool OpenWebPage(const std::string& url);

}  // namespace net
