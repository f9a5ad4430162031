// libFuzzer target for the save container reader. Input: one mode byte, then a container. Mode bit 0 clear:
// the container is taken as plain, its checksum is made true and its area scrambled, so the fuzzer reaches
// the entry walk; set: the bytes are checked as they are. The check must stay in bounds, and on Ok every
// reported file must lie inside the data with a checked folder and leaf name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Checksum.h"
#include "saves/SaveContainer.h"
#include "saves/SaveScramble.h"

using namespace saves;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* in, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool raw = in[0] & 1;
    std::vector<std::uint8_t> data(in + 1, in + size);
    if (!raw && data.size() >= kSaveHeaderSize + 4) {
        WriteLe32(data.data(), CalcChecksum(data.data() + 4, data.size() - 4));
        ScrambleArea(data.data() + kSaveHeaderSize, data.size() - kSaveHeaderSize);
    }
    CheckedSave save;
    const SaveCheck r = CheckSaveContainer(data.data(), data.size(), &save);
    if (r != SaveCheck::Ok)
        return 0;
    if (!IsSaveComponent(save.folder))
        std::abort();
    unsigned sum = 0;
    for (const CheckedSaveFile& f : save.files) {
        if (!IsSaveComponent(f.leaf) || f.data < data.data() || f.data + f.size > data.data() + data.size() - 4)
            std::abort();
        for (std::uint32_t i = 0; i < f.size; ++i)
            sum += f.data[i];
    }
    // The icon search of the header reader, as it reads the names.
    for (const CheckedSaveFile& f : save.files)
        if (f.leaf.size() == 9 && std::memcmp(f.leaf.data(), "icon0.png", 9) == 0)
            sum += f.size;
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
