/*
 * Checks a downloaded package in memory and, for ExtractUpgrade, writes its program to disk.
 * Verify unscrambles the buffer in place, compares the checksum, lets CollectEntries gather the
 * payload and signature, then checks the signature over the plain bytes. Both public checks go
 * through it, but only ExtractUpgrade uses the chunks and shows messages. InitUpgradeSignatures
 * must have succeeded first, or no package can pass.
 */
#include "saves/UpgradePackage.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/Checksum.h"
#include "platform/FdIo.h"
#include "platform/StaleTemps.h"
#include "platform/MessageBox.h"
#include "saves/SaveContainer.h"
#include "saves/SaveScramble.h"

namespace saves {
namespace {

// Starts false, so a check made before InitUpgradeSignatures ends in BadSignature. Atomic because
// checks may run on other threads.
std::atomic<bool> g_sodiumReady{false};

constexpr const char* kTextCorrupt =
    "The downloaded save file is corrupt. Please try downloading it again or wait for a working version to appear.";
constexpr const char* kTextBadChecksum =
    "Failed checksum: The downloaded save file is corrupt. Please try downloading it again or wait for a working "
    "version to appear.";
constexpr const char* kTextCannotCreate = "Error: Couldn't create the file";
constexpr const char* kTextOldBeta = "Invalid Save File!! Old beta style!!";

// Points at bytes it does not own; the package buffer must outlive the list.
struct Chunk {
    const std::uint8_t* data;
    std::uint32_t size;
};

// Walks a plain, checksummed package: the payload chunks and the signature entry. Corrupt, OldBeta or
// BadSignature when the entries are not as the layout says; Ok with the signed length otherwise.
UpgradeVerdict CollectEntries(const std::uint8_t* data, std::size_t size, std::vector<Chunk>& payload,
                              const std::uint8_t*& signature, std::uint64_t& signedEnd)
{
    int signatures = 0;
    bool signatureLast = false;
    bool badSignatureSize = false;
    const SaveWalkResult walk = WalkSaveEntries(data, size, [&](const SaveEntryView& e) {
        // Cleared for every entry, folders included, so anything after the signature makes the
        // package fail: file, signature, folder ends with false.
        signatureLast = false;
        if (e.kind != kSaveKindFile)
            return true;
        if (SaveEntryNameIs(e.name, kUpgradeSignatureName)) {
            ++signatures;
            signatureLast = true;
            // Once set it stays set, so a later signature of the right length cannot hide a wrong
            // one.
            badSignatureSize = badSignatureSize || e.size != kUpgradeSignatureBytes;
            signature = e.data;
            signedEnd = e.offset;
            return true;
        }
        // Empty files add no chunk; a package with nothing but empty files and a signature is
        // therefore Corrupt.
        if (e.size > 0)
            payload.push_back({e.data, e.size});
        return true;
    });
    // Walk failures are judged before the signature, since its flags mean little unless the walk
    // reached the end.
    if (walk == SaveWalkResult::UnknownKind)
        return UpgradeVerdict::OldBeta;
    if (walk == SaveWalkResult::OutOfBounds)
        return UpgradeVerdict::Corrupt;
    if (signatures != 1 || !signatureLast || badSignatureSize)
        return UpgradeVerdict::BadSignature;
    if (payload.empty())
        return UpgradeVerdict::Corrupt;
    return UpgradeVerdict::Ok;
}

// Leaves the entry area plain whenever the first check passes, whatever the verdict, so each call
// needs a buffer that is still scrambled.
UpgradeVerdict Verify(std::uint8_t* data, std::size_t size, std::string_view keyHex, std::vector<Chunk>& payload)
{
    // Comes first because the subtraction and the reads below rely on a full header with at least
    // four bytes after it.
    if (size < kSaveHeaderSize + 4 || size > kSaveSizeCap || !HasSaveMagicPrefix(data, size))
        return UpgradeVerdict::Corrupt;
    UnscrambleArea(data + kSaveHeaderSize, size - kSaveHeaderSize);
    // The first four bytes hold the checksum itself, so the sum starts behind them.
    if (CalcChecksum(data + 4, size - 4) != ReadLe32(data))
        return UpgradeVerdict::BadChecksum;
    const std::uint8_t* signature = nullptr;
    std::uint64_t signedEnd = 0;
    const UpgradeVerdict walk = CollectEntries(data, size, payload, signature, signedEnd);
    if (walk != UpgradeVerdict::Ok)
        return walk;
    std::array<std::uint8_t, 32> key{};
    if (!g_sodiumReady.load() || !ParseUpgradeKey(keyHex, key))
        return UpgradeVerdict::BadSignature;
    // The signed range skips the checksum, which also covers the signature entry and so is only
    // known after signing. With that entry at offset 10000, 9996 bytes are verified.
    if (crypto_sign_verify_detached(signature, data + 4, signedEnd - 4, key.data()) != 0)
        return UpgradeVerdict::BadSignature;
    return UpgradeVerdict::Ok;
}

bool WriteProgram(const std::vector<Chunk>& payload, const std::string& path)
{
    return platform::ReplaceFileThroughTemp(path, platform::kUpgradeTemp.prefix, 0755, [&](int fd) {
        // Chunks go out in package order, which joins a program split over several entries. A
        // failed write stops the loop and reports failure to the replacing call.
        for (const Chunk& c : payload)
            if (!platform::WriteAll(fd, c.data, c.size))
                return false;
        return true;
    });
}

}  // namespace

bool InitUpgradeSignatures()
{
    // sodium_init gives 0 the first time, 1 when already started and -1 on failure, so a repeated
    // call still counts as ready.
    const bool ready = ::sodium_init() >= 0;
    g_sodiumReady = ready;
    return ready;
}

bool ParseUpgradeKey(std::string_view hex, std::array<std::uint8_t, 32>& out)
{
    if (hex.size() != 64)
        return false;
    std::size_t len = 0;
    const char* end = nullptr;
    if (::sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &len, &end) != 0)
        return false;
    // The parser can stop early without an error: a stray character after ten digits gives a
    // length of 5. Both the length and the end position must match.
    return len == out.size() && end == hex.data() + hex.size();
}

UpgradeVerdict VerifyUpgradePackage(std::uint8_t* data, std::size_t size, std::string_view keyHex)
{
    std::vector<Chunk> payload;
    return Verify(data, size, keyHex, payload);
}

int ExtractUpgrade(std::uint8_t* data, std::size_t size, const std::string& folder, std::string_view keyHex)
{
    std::vector<Chunk> payload;
    switch (Verify(data, size, keyHex, payload)) {
    case UpgradeVerdict::Ok:
        break;
    case UpgradeVerdict::Corrupt:
        platform::ShowMessageBox(kTextCorrupt);
        return -2;
    case UpgradeVerdict::BadChecksum:
        platform::ShowMessageBox(kTextBadChecksum);
        return -3;
    case UpgradeVerdict::OldBeta:
        platform::ShowMessageBox(kTextOldBeta);
        return -2;
    case UpgradeVerdict::BadSignature:
        // Shows the same text as a corrupt package; only the return code tells the two apart.
        platform::ShowMessageBox(kTextCorrupt);
        return -4;
    }
    const std::string path = folder + "/" + kUpgradeFileName;
    if (!WriteProgram(payload, path)) {
        platform::ShowMessageBox(std::string(kTextCannotCreate) + "\n" + path);
        return -1;
    }
    return 0;
}

bool DeleteUpgradeProgram(const std::string& folder)
{
    // False also when there was no such file. A link of that name is removed itself, not its
    // target.
    return ::unlink((folder + "/" + kUpgradeFileName).c_str()) == 0;
}

}  // namespace saves
