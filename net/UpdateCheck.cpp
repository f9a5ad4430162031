/*
 * Finds the latest version by reading the package address from the settings, requesting the
 * settings page first if the key is empty. ParseVersionAddress then works backwards from the last
 * dot to get the version and the size.
 */
#include "net/UpdateCheck.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "net/XMLRequest.h"
#include "platform/MessageBox.h"

namespace net {
namespace {

// "%i" from `from`: optional sign, octal after a leading 0, hex after "0x"; no digit read gives 0.
long long ReadInteger(std::string_view text, std::ptrdiff_t from)
{
    const std::string copy(text.substr(static_cast<std::size_t>(from)));
    errno = 0;
    // Parsing stops at the first character that does not fit, so "101.bin" gives 101. errno is
    // cleared first because strtoll does not reset it.
    const long long v = std::strtoll(copy.c_str(), nullptr, 0);
    return errno == ERANGE ? 0 : v;
}

}  // namespace

int ParseVersionAddress(std::string_view address, std::uint64_t* sizeOut)
{
    const std::size_t dot = address.rfind('.');
    if (dot == std::string_view::npos)
        return 0;
    const auto p = static_cast<std::ptrdiff_t>(dot);
    if (p < 3)
        return 0;
    const long long version = ReadInteger(address, p - 3);
    if (p - 5 < 3)
        return 0;
    // Starts on the size's last digit and walks left to the underscore before it. In
    // "pkg_2048_101.bin" the dot is at 12, so u goes from 7 to 3 and the size starts at 4.
    std::ptrdiff_t u = p - 5;
    while (u >= 0 && address[static_cast<std::size_t>(u)] != '_')
        --u;
    if (u < 3)
        return 0;
    if (sizeOut) {
        const long long size = ReadInteger(address, u + 1);
        // Compared in kB, before multiplying, so the product cannot overflow. The limit is 67108:
        // that gives 67108000 bytes, while 67109 gives 0.
        const bool known = size >= 0 && static_cast<unsigned long long>(size) <= kUpgradeDownloadCap / 1000;
        *sizeOut = known ? static_cast<std::uint64_t>(size) * 1000 : 0;
    }
    if (version < INT_MIN || version > INT_MAX)
        return 0;
    return static_cast<int>(version);
}

int GetLatestVersion(CXMLRequest& request, const std::string& settingsPageUrl, std::uint64_t* sizeOut, bool quiet)
{
    std::string value;
    request.GetValue(kVersionKey, value);
    if (value.empty() && !settingsPageUrl.empty()) {
        auto lease = request.TakeLease(true);
        if (lease && request.Request(settingsPageUrl))
            request.WaitForResult(true);
        // The wait's status is not used; whether the key now has a value decides.
        request.GetValue(kVersionKey, value);
    }
    if (value.empty()) {
        if (!quiet)
            platform::ShowMessageBox(std::string("Failed to connect to server or find update information.") + "\n\n" +
                                     kVersionKey);
        return 0;
    }
    return ParseVersionAddress(value, sizeOut);
}

}  // namespace net
