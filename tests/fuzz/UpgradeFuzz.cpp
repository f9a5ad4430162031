// libFuzzer target for the update package. Input: a mode byte, then data. Mode bit 0 set: the data is a
// downloaded package, checked with the maker's key. Clear: the data is a plain entry area; it is closed with a
// signature entry made with a key of this target's own, sealed, and unpacked into a folder with that key, so
// the walk, the signature and the writer all run. What is written is exactly the file entries before the
// signature, in order.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "saves/SaveContainer.h"
#include "saves/UpgradePackage.h"
#include "tests/fuzz/FuzzFile.h"

using namespace saves;

namespace {

struct Key {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pub{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
    std::string hex;
};

const Key& OwnKey()
{
    static const Key key = [] {
        if (!InitUpgradeSignatures())
            std::abort();
        Key k;
        std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
        seed.fill(7);
        crypto_sign_seed_keypair(k.pub.data(), k.secret.data(), seed.data());
        char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
        sodium_bin2hex(hex, sizeof hex, k.pub.data(), k.pub.size());
        k.hex = hex;
        return k;
    }();
    return key;
}

std::string ReadAll(const std::string& path)
{
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* in, std::size_t size)
{
    const Key& key = OwnKey();
    if (size < 1)
        return 0;
    if (in[0] & 1) {
        std::vector<std::uint8_t> data(in + 1, in + size);
        if (VerifyUpgradePackage(data.data(), data.size(), kDefaultUpgradeKey) == UpgradeVerdict::Ok)
            std::abort();  // nobody here holds the maker's key
        return 0;
    }
    std::vector<std::uint8_t> buf = NewSaveContainer();
    buf.insert(buf.end(), in + 1, in + size);
    const std::size_t signedEnd = buf.size();
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, buf.data() + 4, signedEnd - 4, key.secret.data());
    AppendSaveFileEntry(buf, kUpgradeSignatureName, sig.data(), static_cast<std::uint32_t>(sig.size()));
    buf.insert(buf.end(), 4, 0);

    // What a correct reader writes: the file entries of the plain area, up to the signature.
    std::string expected;
    bool walkOk = true;
    if (WalkSaveEntries(buf.data(), buf.size(), [&](const SaveEntryView& e) {
            if (e.offset == signedEnd)
                return false;
            if (e.kind == kSaveKindFile)
                expected.append(reinterpret_cast<const char*>(e.data), e.size);
            return true;
        }) != SaveWalkResult::Ok)
        walkOk = false;

    SealSaveContainer(buf);
    const std::string folder = fuzzfile::Folder();
    DeleteUpgradeProgram(folder);
    const int r = ExtractUpgrade(buf.data(), buf.size(), folder, key.hex);
    const std::string written = ReadAll(folder + "/" + kUpgradeFileName);
    if (r == 0 && written != expected)
        std::abort();
    if (r != 0 && !written.empty())
        std::abort();
    if (r == -3)
        std::abort();  // the checksum was made true
    (void)walkOk;
    return 0;
}
