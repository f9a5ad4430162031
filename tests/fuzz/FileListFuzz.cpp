// libFuzzer target for the media list files: the input is a list file. Loaded into a list that already holds
// an entry, as the program loads its lists; every entry read keeps its texts whole (no line break inside a
// name), and what loaded is written and read back to the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/FileList.h"
#include "tests/fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzfile::Write("list.fll", data, size);
    for (const int unique : {0, 1}) {
        CFileList* head = new CFileList;
        head->SetUniqueNames(unique);
        head->SetEntry("first.mp3", 3, 0, CFileList::kAttrFile, "/nowhere/first.mp3");
        using Load = CFileList::LoadResult;
        const Load r = head->Load(path, unique, false);
        if (r != Load::Read && head->GetCount() != 1)
            std::abort();
        for (CFileList* e = head->GetHead(); e; e = e->GetNext()) {
            if (e->GetState() == CFileList::kEmpty)
                continue;
            if (!e->GetTargetName() || !e->GetSourcePath() || std::strchr(e->GetTargetName(), '\n') ||
                std::strchr(e->GetSourcePath(), '\n'))
                std::abort();
            (void)head->HasTargetName(e->GetTargetName());
            (void)head->FindBySourcePath(e->GetSourcePath());
        }
        if (r == Load::Read) {
            head = head->SortByName();
            const std::string bytes = head->Serialise();
            const std::string again =
                fuzzfile::Write("again.fll", reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            CFileList* copy = new CFileList;
            copy->SetUniqueNames(0);
            if (copy->Load(again, 0, false) != Load::Read || copy->GetCount() != head->GetCount())
                std::abort();
            // Sizes and times come from the sources on disk, which may change between two reads: the texts
            // must come back as they were written.
            for (CFileList *a = head, *b = copy; a && b; a = a->GetNext(), b = b->GetNext())
                if (a->GetState() != CFileList::kEmpty && (std::strcmp(a->GetTargetName(), b->GetTargetName()) != 0 ||
                                                           std::strcmp(a->GetSourcePath(), b->GetSourcePath()) != 0))
                    std::abort();
            copy->RemoveAll();
            delete copy;
        }
        head = head->RemoveAll();
        delete head;
    }
    return 0;
}
