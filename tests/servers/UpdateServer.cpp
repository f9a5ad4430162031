/*
 * Makes update packages and the settings page that points to them. A package is built as a plain
 * container, optionally signed with a fresh Ed25519 key pair, and sealed last; ServeUpdate then
 * registers page and package on the given server.
 */
#include "tests/servers/UpdateServer.h"

#include <sodium.h>

#include <stdexcept>

#include "saves/SaveContainer.h"
#include "saves/UpgradePackage.h"

namespace zvtest {

// Both vectors get their full size first, since libsodium writes through the raw pointers.
UpgradeKeyPair::UpgradeKeyPair() : publicKey(crypto_sign_PUBLICKEYBYTES), secretKey(crypto_sign_SECRETKEYBYTES)
{
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium did not start");
    crypto_sign_keypair(publicKey.data(), secretKey.data());
}

std::string UpgradeKeyPair::PublicHex() const
{
    // Two digits per byte plus the terminator libsodium writes: 32 bytes need 65 characters, and
    // dropping the last leaves 64.
    std::string hex(publicKey.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), publicKey.data(), publicKey.size());
    hex.pop_back();
    return hex;
}

std::vector<std::uint8_t> SignUpgradeBytes(const std::vector<std::uint8_t>& plain, const UpgradeKeyPair& key)
{
    std::vector<std::uint8_t> sig(crypto_sign_BYTES);
    // The first 4 bytes stay unsigned. The input must hold at least 4, or the unsigned subtraction
    // wraps.
    crypto_sign_detached(sig.data(), nullptr, plain.data() + 4, plain.size() - 4, key.secretKey.data());
    return sig;
}

std::vector<std::uint8_t> BuildUpgradePackage(const std::vector<PackageEntry>& entries, const UpgradeKeyPair* key)
{
    std::vector<std::uint8_t> buf = saves::NewSaveContainer();
    for (const PackageEntry& e : entries) {
        if (e.kind == saves::kSaveKindFolder) {
            saves::AppendSaveFolderEntry(buf, e.name);
        } else if (e.kind == saves::kSaveKindFile) {
            saves::AppendSaveFileEntry(buf, e.name, reinterpret_cast<const std::uint8_t*>(e.data.data()),
                                       static_cast<std::uint32_t>(e.data.size()));
        } else {
            // Any other kind becomes its byte and a zeroed name, without data, which gives tests
            // an unknown entry.
            buf.push_back(e.kind);
            buf.insert(buf.end(), saves::kSaveEntryNameBytes, 0);
        }
    }
    // Signed before the signature entry is appended and before sealing, so it covers the plain
    // payload entries only.
    if (key) {
        const std::vector<std::uint8_t> sig = SignUpgradeBytes(buf, *key);
        saves::AppendSaveFileEntry(buf, saves::kUpgradeSignatureName, sig.data(),
                                   static_cast<std::uint32_t>(sig.size()));
    }
    saves::SealSaveContainer(buf);
    return buf;
}

void ServeUpdate(HttpTestServer& server, const std::string& packagePath, const std::vector<std::uint8_t>& package)
{
    std::string page = "// zelvora server settings\nQUILLSTONES_BL_URL=" + server.Url("/official.asp?") + "\n";
    if (!packagePath.empty())
        page += "PRO_VERSION=" + server.Url(packagePath) + "\n";
    server.Set("/harbexwii_settings.asp", {200, page});
    if (!packagePath.empty())
        server.Set(packagePath, {200, std::string(package.begin(), package.end()), "application/octet-stream"});
}

}  // namespace zvtest
