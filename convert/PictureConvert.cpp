#include "convert/PictureConvert.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/FileHelpers.h"
#include "core/FolderAt.h"
#include "core/PathHelpers.h"
#include "convert/ConvertArgs.h"
#include "convert/ImageFiles.h"
#include "platform/FdIo.h"

namespace convert {

namespace {

// The temporaries of converted pictures on the card.
constexpr char kPictureTempPrefix[] = ".zvpic-";

}  // namespace

bool PictureSizeForMode(int mode, int width, int height, int& newWidth, int& newHeight)
{
    if (mode == 1) {
        newWidth = 2340;
        newHeight = 1320;
        return true;
    }
    if (mode != 2 && mode != 3)
        return false;
    const float bw = mode == 2 ? 800.0f : 1600.0f;
    const float bh = mode == 2 ? 600.0f : 1200.0f;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    float nw = w, nh = h;
    if (w > bw) {
        float f = w / bw;
        nw = w / f;
        nh = h / f;
        if (nh > bh) {
            f = h / bh;
            nw = w / f;
            nh = h / f;
        }
    } else if (h > bh) {
        const float f = h / bh;
        nw = w / f;
        nh = h / f;
    }
    newWidth = std::max(1, static_cast<int>(nw));
    newHeight = std::max(1, static_cast<int>(nh));
    return true;
}

std::string CardPictureName(const std::string& group, const std::string& picturePath)
{
    std::string name = GetFileNamePart(picturePath);
    StripExtension(name);
    name = MakeFatSafeName(name) + ".jpg";
    return group.empty() ? name : MakeFatSafeName(group) + "/" + name;
}

int CopyImageToCard(const std::string& picture, int mode, const std::string& cardRoot,
                    const std::string& picturesFolder, const std::string& group, IPictureCopyHost& host,
                    std::string* written)
{
    auto clearStatus = [&] {
        host.SetStatusText("");
        host.RepaintStatus();
    };
    host.SetCardProgress(5, true);
    host.SetStatusText("Converting image \"" + GetFileNamePart(picture) + "\"");
    // An unreadable picture leaves the status text to the caller's message.
    FIBITMAP* loaded = LoadPicture(picture);
    if (!loaded)
        return kPictureUnreadable;
    host.SetCardProgress(20, false);
    host.RepaintStatus();

    FIBITMAP* dib = MakeJpegReady(loaded);
    UnloadPicture(loaded);
    int nw = 0, nh = 0;
    if (dib &&
        PictureSizeForMode(mode, static_cast<int>(FreeImage_GetWidth(dib)),
                           static_cast<int>(FreeImage_GetHeight(dib)), nw, nh) &&
        (nw != static_cast<int>(FreeImage_GetWidth(dib)) || nh != static_cast<int>(FreeImage_GetHeight(dib)))) {
        FIBITMAP* scaled = FreeImage_Rescale(dib, nw, nh, FILTER_BOX);
        UnloadPicture(dib);
        dib = scaled;
    }
    if (!dib) {
        clearStatus();
        return kPictureDone;
    }
    host.SetCardProgress(30, false);
    host.RepaintStatus();

    const std::string cardName = CardPictureName(group, picture);
    auto saveFailed = [&] {
        host.ShowMessage(
            "Sorry, couldn't convert this image. May be due to the image containing multiple layers "
            "or transparencies.\r\n\r\n" +
            cardName);
        clearStatus();
        return kPictureSaveFailed;
    };

    // The folder is opened from the card root one level at a time, never through a link.
    const std::string relative = picturesFolder + "/" + cardName;
    const size_t slash = relative.rfind('/');
    std::string name = relative.substr(slash + 1);
    std::string spelled;
    const UniqueFd rootFd = OpenFolderPath(cardRoot);
    const UniqueFd dir =
        rootFd ? OpenFolderAt(rootFd.get(), std::string_view(relative).substr(0, slash), false, &spelled)
               : UniqueFd();
    std::string folder = cardRoot;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder = spelled.empty() ? folder : (folder == "/" ? spelled : folder + spelled);
    std::string path = folder + "/" + name;
    if (!dir) {
        UnloadPicture(dib);
        host.SetCardProgress(100, false);
        host.RepaintStatus();
        return saveFailed();
    }

    if (auto existing = FindFoldedAt(dir.get(), name)) {
        switch (host.AskOverwrite(cardName)) {
        case OverwriteAnswer::Skip:
            UnloadPicture(dib);
            clearStatus();
            return kPictureSkipped;
        case OverwriteAnswer::Rename:
            if (!host.AskSaveName(path)) {
                UnloadPicture(dib);
                clearStatus();
                return kPictureSkipped;
            }
            // The new name stays in the same folder.
            name = GetFileNamePart(path);
            break;
        case OverwriteAnswer::Overwrite:
            // On a card any letter case names the same file: replace the one that is there.
            name = *existing;
            break;
        }
        path = folder + "/" + name;
    }

    // Written to a temporary beside it and renamed only once the save succeeded; a folder or a link under
    // the name is never replaced.
    const EntryKind kind = EntryKindAt(dir.get(), name);
    // The temporary's name is short and its own: one made from a long name would not fit.
    std::string temp;
    UniqueFd out;
    if (!name.empty() && (kind == EntryKind::Missing || kind == EntryKind::File)) {
        platform::RemoveStaleTempsAt(dir.get(), kPictureTempPrefix, ".jpg");
        out = CreateTempAt(dir.get(), kPictureTempPrefix, ".jpg", temp);
    }
    // A second descriptor keeps the temporary locked until it is renamed or gone.
    const UniqueFd hold(out ? ::fcntl(out.get(), F_DUPFD_CLOEXEC, 0) : -1);
    struct stat st {};
    bool saved = out && SaveJpegToFd(dib, out.get()) && ::fsync(out.get()) == 0 && ::fstat(out.get(), &st) == 0 &&
                 st.st_size > 0;
    saved = out && ::close(out.Release()) == 0 && saved;
    saved = saved && ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) == 0;
    UnloadPicture(dib);
    host.SetCardProgress(100, false);
    host.RepaintStatus();
    if (!saved) {
        if (!temp.empty())
            ::unlinkat(dir.get(), temp.c_str(), 0);
        return saveFailed();
    }
    ::fsync(dir.get());
    if (written)
        *written = path;
    clearStatus();
    return kPictureDone;
}

}  // namespace convert
