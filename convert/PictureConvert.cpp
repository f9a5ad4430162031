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

namespace {

void ClearPictureStatus(IPictureCopyHost& host)
{
    host.SetStatusText("");
    host.RepaintStatus();
}

int PictureSaveFailed(IPictureCopyHost& host, const std::string& cardName)
{
    host.ShowMessage(
        "Sorry, couldn't convert this image. May be due to the image containing multiple layers "
        "or transparencies.\r\n\r\n" +
        cardName);
    ClearPictureStatus(host);
    return kPictureSaveFailed;
}

// The loaded picture (freed here) made ready for a JPEG file and sized for `mode`; null when it cannot be.
FIBITMAP* PictureForMode(FIBITMAP* loaded, int mode)
{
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
    return dib;
}

// The folder of the card file `relative` opened from the card root one level at a time, never through a
// link; `folder` receives its path as spelled on the card.
UniqueFd OpenPictureFolder(const std::string& cardRoot, const std::string& relative, std::string& folder)
{
    const size_t slash = relative.rfind('/');
    std::string spelled;
    const UniqueFd rootFd = OpenFolderPath(cardRoot);
    UniqueFd dir = rootFd ? OpenFolderAt(rootFd.get(), std::string_view(relative).substr(0, slash), false, &spelled)
                          : UniqueFd();
    folder = cardRoot;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder = spelled.empty() ? folder : (folder == "/" ? spelled : folder + spelled);
    return dir;
}

// Asks about a file already under `name` in the card folder; false when the picture is skipped. Otherwise
// `name` and its `path` are what the picture is written as.
bool SettleExistingPicture(int dir, const std::string& cardName, const std::string& folder, std::string& name,
                           std::string& path, IPictureCopyHost& host)
{
    const auto existing = FindFoldedAt(dir, name);
    if (!existing)
        return true;
    switch (host.AskOverwrite(cardName)) {
    case OverwriteAnswer::Skip:
        return false;
    case OverwriteAnswer::Rename:
        if (!host.AskSaveName(path))
            return false;
        // The new name stays in the same folder.
        name = GetFileNamePart(path);
        break;
    case OverwriteAnswer::Overwrite:
        // On a card any letter case names the same file: replace the one that is there.
        name = *existing;
        break;
    }
    path = folder + "/" + name;
    return true;
}

// Writes the picture to a temporary beside `name` and renames it only once the save succeeded; a folder or a
// link under the name is never replaced. `temp` receives the temporary's name, and `hold` a second descriptor
// that keeps it locked until it is renamed or gone.
bool SavePictureAt(int dir, const std::string& name, FIBITMAP* dib, std::string& temp, UniqueFd& hold)
{
    const EntryKind kind = EntryKindAt(dir, name);
    // The temporary's name is short and its own: one made from a long name would not fit.
    UniqueFd out;
    if (!name.empty() && (kind == EntryKind::Missing || kind == EntryKind::File)) {
        platform::RemoveStaleTempsAt(dir, kPictureTempPrefix, ".jpg");
        out = CreateTempAt(dir, kPictureTempPrefix, ".jpg", temp);
    }
    hold = UniqueFd(out ? ::fcntl(out.get(), F_DUPFD_CLOEXEC, 0) : -1);
    struct stat st {};
    bool saved = out && SaveJpegToFd(dib, out.get()) && ::fsync(out.get()) == 0 && ::fstat(out.get(), &st) == 0 &&
                 st.st_size > 0;
    saved = out && ::close(out.Release()) == 0 && saved;
    return saved && ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
}

}  // namespace

int CopyImageToCard(const std::string& picture, int mode, const std::string& cardRoot,
                    const std::string& picturesFolder, const std::string& group, IPictureCopyHost& host,
                    std::string* written)
{
    host.SetCardProgress(5, true);
    host.SetStatusText("Converting image \"" + GetFileNamePart(picture) + "\"");
    // An unreadable picture leaves the status text to the caller's message.
    int code = 0;
    FIBITMAP* loaded = LoadPicture(picture, &code);
    if (!loaded)
        return code == 1 ? kPictureUnreadable : kPictureUndecodable;
    host.SetCardProgress(20, false);
    host.RepaintStatus();

    FIBITMAP* dib = PictureForMode(loaded, mode);
    if (!dib) {
        ClearPictureStatus(host);
        return kPictureDone;
    }
    host.SetCardProgress(30, false);
    host.RepaintStatus();

    const std::string cardName = CardPictureName(group, picture);
    const std::string relative = picturesFolder + "/" + cardName;
    std::string name = relative.substr(relative.rfind('/') + 1);
    std::string folder;
    const UniqueFd dir = OpenPictureFolder(cardRoot, relative, folder);
    std::string path = folder + "/" + name;
    if (!dir) {
        UnloadPicture(dib);
        host.SetCardProgress(100, false);
        host.RepaintStatus();
        return PictureSaveFailed(host, cardName);
    }
    if (!SettleExistingPicture(dir.get(), cardName, folder, name, path, host)) {
        UnloadPicture(dib);
        ClearPictureStatus(host);
        return kPictureSkipped;
    }

    std::string temp;
    UniqueFd hold;
    const bool saved = SavePictureAt(dir.get(), name, dib, temp, hold);
    UnloadPicture(dib);
    host.SetCardProgress(100, false);
    host.RepaintStatus();
    if (!saved) {
        if (!temp.empty())
            ::unlinkat(dir.get(), temp.c_str(), 0);
        return PictureSaveFailed(host, cardName);
    }
    ::fsync(dir.get());
    if (written)
        *written = path;
    ClearPictureStatus(host);
    return kPictureDone;
}

}  // namespace convert
