#include "convert/PictureConvert.h"

#include <FreeImage.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/FileHelpers.h"
#include "core/PathHelpers.h"
#include "convert/ConvertArgs.h"
#include "convert/ImageFiles.h"

namespace convert {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// The name of an entry of `folder` equal to `name` by FAT rules (letter case ignored), or empty.
std::string FindNoCase(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        if (EqualsNoCase(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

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

int CopyImageToCard(const std::string& picture, int mode, const std::string& picturesFolder,
                    const std::string& group, PictureCopyHost& host, std::string* written)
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
    if (dib && PictureSizeForMode(mode, static_cast<int>(FreeImage_GetWidth(dib)),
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
    std::string path = picturesFolder + (picturesFolder.empty() || picturesFolder.back() != '/' ? "/" : "") + cardName;
    const std::string folder = GetFolderOfPath(path);
    const std::string existing = FindNoCase(folder, GetFileNamePart(path));
    if (!existing.empty()) {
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
            break;
        case OverwriteAnswer::Overwrite:
            // On a card any letter case names the same file: replace the one that is there.
            path = folder + "/" + existing;
            break;
        }
    }

    // Written to a temporary beside it and renamed only once the save succeeded.
    std::string stem = path;
    StripExtension(stem);
    const std::string temp = MakeTempFile(stem, ".tmp-", ".jpg");
    bool saved = !temp.empty() && SaveJpeg(dib, temp) && GetFileSize64(temp) > 0 &&
                 ::rename(temp.c_str(), path.c_str()) == 0;
    UnloadPicture(dib);
    host.SetCardProgress(100, false);
    host.RepaintStatus();
    if (!saved) {
        if (!temp.empty())
            ::unlink(temp.c_str());
        host.ShowMessage("Sorry, couldn't convert this image. May be due to the image containing multiple layers "
                         "or transparencies.\r\n\r\n" + cardName);
        clearStatus();
        return kPictureSaveFailed;
    }
    if (written)
        *written = path;
    clearStatus();
    return kPictureDone;
}

}  // namespace convert
