#pragma once
// The version query: the server settings key "PRO_VERSION" holds the update package's address, whose file
// name ends in "_" + size in kB + "_" + three version digits + "." + extension (".../pkg_2048_101.bin":
// version 1.01, 2048000 bytes). Versions are the version times 100; this program is kOwnVersion.
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

class CXMLRequest;

inline constexpr int kOwnVersion = 100;
inline constexpr const char* kVersionKey = "PRO_VERSION";
// The package download cap; a larger size in the name counts as unknown.
inline constexpr std::uint64_t kUpgradeDownloadCap = 64ull * 1024 * 1024;

// The version in a package address, or 0 when it is not of the form above. `sizeOut` (may be null)
// receives the size in bytes, or 0 when the size is negative or above the download cap.
int ParseVersionAddress(std::string_view address, std::uint64_t* sizeOut);

// Any thread: the server's version, or 0 when unknown. Requests the settings page `settingsPageUrl`
// when the key is not known yet; unless `quiet`, a missing key is reported in a message box. On the GUI
// thread, events are processed while it waits.
int GetLatestVersion(CXMLRequest& request, const std::string& settingsPageUrl, std::uint64_t* sizeOut, bool quiet);

}  // namespace net
