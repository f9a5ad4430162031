#pragma once
// The program's update package: a save container whose file entries carry the upgrade program, ending
// in a signature entry. Nothing of a package is written to disk until all of it checks out in memory.
//
// Package layout (see saves/SaveContainer.h for the container):
//   the container header, magic prefix "DAVIRIZ", checksum over the plain data;
//   entries: folder entries (skipped) and file entries, whose contents, concatenated in order, are the
//   upgrade program;
//   the last entry: a file entry named "upgrade.sig" holding 64 bytes, the Ed25519 detached signature
//   (libsodium crypto_sign) of the plain bytes from offset 4 up to that entry's kind byte.
// The public key is 64 hex digits (32 bytes), kept in a setting; kDefaultUpgradeKey is the maker's.
//
// The upgrade program is written as "upgrade" in the program folder: a temporary file there (mode 0600),
// every write checked, then mode 0755, fsync, close and rename over "upgrade".
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace saves {

inline constexpr const char* kUpgradeFileName = "upgrade";
inline constexpr std::u16string_view kUpgradeSignatureName = u"upgrade.sig";
inline constexpr std::size_t kUpgradeSignatureBytes = 64;
inline constexpr const char* kDefaultUpgradeKey = "3b6a27bcceb6a42d62a3a8d02a6f0d73653215771de243a63ac048a18b59da29";

// Once in main, before any thread starts. False when the crypto library cannot start: every package
// check then fails.
bool InitUpgradeSignatures();

// The 32-byte key from exactly 64 hex digits; false for anything else.
bool ParseUpgradeKey(std::string_view hex, std::array<std::uint8_t, 32>& out);

enum class UpgradeVerdict {
    Ok,
    Corrupt,  // too short, wrong magic, an entry out of bounds, no payload
    BadChecksum,
    OldBeta,       // an entry of an unknown kind
    BadSignature,  // signature entry missing, repeated, not last, wrong length, or not verifying
};

// Checks a downloaded package in place (its entry area is left unscrambled). On Ok the payload's
// entries are walked again by WriteUpgradeProgram. Any thread; shows nothing.
UpgradeVerdict VerifyUpgradePackage(std::uint8_t* data, std::size_t size, std::string_view keyHex);

// Any thread. Checks the package and, only when it passes, writes the upgrade program into `folder`.
// 0 written; -1 the file could not be written (nothing left behind); -2 corrupt or old beta;
// -3 wrong checksum; -4 the signature does not check. Each failure is reported in a message box.
int ExtractUpgrade(std::uint8_t* data, std::size_t size, const std::string& folder, std::string_view keyHex);

// Deletes `folder`/upgrade, that exact name only; true when a file was deleted.
bool DeleteUpgradeProgram(const std::string& folder);

}  // namespace saves
