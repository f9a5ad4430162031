// libFuzzer target for the settings file. Input: a mode byte, then the file. Mode bit 0 clear: the bytes are
// taken as the settings block, given the magic and a true checksum, so the reader takes them in; set: the file
// is read as it stands. Whatever was read, every text is shorter than its field and the defaults fill the
// texts that must not be empty; a file written from what was read reads back to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Checksum.h"
#include "core/Settings.h"
#include "core/SettingsSecretStore.h"
#include "tests/fuzz/FuzzFile.h"

using namespace settings;

namespace {

constexpr TextField kTexts[] = {kPCSavesFolder,   kAddFilesFolder,     kUserName,           kPassword,
                                kDocumentsFolder, kAudioPodcastFolder, kVideoPodcastFolder, kDvdFolder,
                                kAudioFormat,     kMp3Folder,          kPictureSize,        kFrameRate};

void CheckTexts()
{
    for (const TextField& f : kTexts)
        if (g_Settings.Get(f).size() >= f.size)
            std::abort();
    if (g_Settings.Get(kPictureSize).empty() || g_Settings.Get(kAudioFormat).empty() ||
        g_Settings.Get(kFrameRate).empty())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool once = [] {
        const std::string root = fuzzfile::Folder();
        SetSettingsFoldersProvider([root] {
            SettingsFolders f;
            f.appData = root + "/appdata";
            f.documents = root + "/docs";
            f.home = root;
            f.program = root + "/program";
            return f;
        });
        // No keyring here: a password that cannot be kept is told to nobody.
        SetPasswordNotStoredNotice([] {});
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    std::vector<std::uint8_t> file(data + 1, data + size);
    if (!(data[0] & 1)) {
        file.resize(kFileSize);
        std::memcpy(file.data(), kMagic, kMagicSize);
        const std::uint32_t sum = CalcChecksum(file.data(), kBlockSize);
        for (int i = 0; i < 4; ++i)
            file[kBlockSize + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
    // Every input from a clean folder: a newer file one input left kept aside is no concern of the next.
    const std::string folder = fuzzfile::Folder() + "/appdata/Orvanta/Zelvora";
    fuzzfile::EmptyFolder(folder);
    fuzzfile::Write("appdata/Orvanta/Zelvora/ZVR.CFG", file.data(), file.size());
    ResetSettingsSecretState();
    LoadSettings();
    CheckTexts();
    const bool took = g_bFirstRun == 0;
    if (!(data[0] & 1) && !took)
        std::abort();

    auto read = g_Settings.Snapshot();
    if (!SaveSettings())
        std::abort();
    LoadSettings();
    CheckTexts();
    auto again = g_Settings.Snapshot();
    // The password is never written to the file; the magic is the program's own after a save.
    for (auto* s : {&read, &again}) {
        std::memset(s->data() + kPassword.offset, 0, kPassword.size);
        std::memcpy(s->data(), kMagic, kMagicSize);
    }
    if (g_bFirstRun != 0 || read != again)
        std::abort();
    return 0;
}
