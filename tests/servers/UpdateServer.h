#pragma once
// The maker's update service on a loopback server: the settings page naming the package (key
// "PRO_VERSION") and the packages themselves, signed with a key pair made at run time.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/servers/HttpTestServer.h"

namespace zvtest {

// A key pair made with libsodium; the public key as 64 hex digits, as the setting holds it.
struct UpgradeKeyPair {
    UpgradeKeyPair();
    std::vector<std::uint8_t> publicKey;
    std::vector<std::uint8_t> secretKey;
    std::string PublicHex() const;
};

// The plain entries of a package before the signature entry.
struct PackageEntry {
    std::uint8_t kind = 1;
    std::u16string name = u"\\upgrade";
    std::string data;
};

// A package: payload entries, then (when `key` is given) the signature entry, checksummed and scrambled.
std::vector<std::uint8_t> BuildUpgradePackage(const std::vector<PackageEntry>& entries, const UpgradeKeyPair* key);
// The plain bytes of `entries` from offset 4 (as signed); the signature of them with `key`.
std::vector<std::uint8_t> SignUpgradeBytes(const std::vector<std::uint8_t>& plain, const UpgradeKeyPair& key);

// Serves "/harbexwii_settings.asp" with PRO_VERSION naming `packagePath` (empty: no such key), and the
// package at that path.
void ServeUpdate(HttpTestServer& server, const std::string& packagePath, const std::vector<std::uint8_t>& package);

}  // namespace zvtest
