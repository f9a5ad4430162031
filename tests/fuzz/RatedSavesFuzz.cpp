// libFuzzer target for the rated-saves file: the input is the file. A file that loads holds exactly its
// size / 4 ids, each found again; anything else leaves the set empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "saves/RatedSaveIds.h"
#include "tests/fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzfile::Write("rated.fll", data, size);
    saves::CRatedSaveIds ids;
    ids.Add(7);
    const int r = ids.Load(path);
    if (r == 0) {
        if (size == 0 || size % 4 != 0 || ids.Count() != size / 4)
            std::abort();
        for (std::size_t i = 0; i < size; i += 4) {
            std::int32_t id;
            std::memcpy(&id, data + i, 4);
            if (!ids.Contains(id))
                std::abort();
        }
    } else if (r != -2 || ids.Count() != 0) {
        std::abort();
    }
    return 0;
}
