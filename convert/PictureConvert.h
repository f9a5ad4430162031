#pragma once
// Pictures to the card as JPEG files: unchanged size, stretched to 16:9 (2340x1320), or fitted into
// 800x600 / 1600x1200. The card file is written whole or not at all. Job threads only.
#include <string>
#include <string_view>

#include "platform/StaleTemps.h"

namespace convert {

// The temporaries of converted pictures on the card: this, six letters or digits, ".jpg".
inline constexpr std::string_view kPictureTempPrefix = platform::kPictureConvertTemp.prefix;

inline constexpr int kPictureDone = 0;
inline constexpr int kPictureUnreadable = -1;   // the file cannot be opened: string 385 + path, shown by the caller
inline constexpr int kPictureUndecodable = -5;  // no reader decodes it: string 102 + path, shown by the caller
inline constexpr int kPictureEmpty = -2;
inline constexpr int kPictureSkipped = -3;
inline constexpr int kPictureSaveFailed = -4;  // string 113 was shown

enum class OverwriteAnswer { Overwrite, Rename, Skip };

// What the picture copy needs of the window; the questions go through the UI bridge.
class IPictureCopyHost {
public:
    virtual ~IPictureCopyHost() = default;
    // The card object's progress percent and its last reported percent; `notify` sends the progress message.
    virtual void SetCardProgress(int percent, bool notify) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void RepaintStatus() = 0;
    // "The file already exists. Overwrite it?" with Overwrite / Rename / Skip; closing or Esc is Skip.
    virtual OverwriteAnswer AskOverwrite(const std::string& cardName) = 0;
    // The save dialog on `path`; false when cancelled.
    virtual bool AskSaveName(std::string& path) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
};

// The size a picture gets in `mode`; false when it keeps its size unchanged (mode 0).
bool PictureSizeForMode(int mode, int width, int height, int& newWidth, int& newHeight);
// "<group>/<name>.jpg" (no group: "<name>.jpg"), both parts in the form a FAT card accepts.
std::string CardPictureName(const std::string& group, const std::string& picturePath);

// Converts `picture` into the pictures folder `picturesFolder` (relative to the card root `cardRoot`), in
// `group` when not empty. The folder is opened from the card root one level at a time and never through
// a link; a link or a folder under the picture's name is never replaced. `written` receives the card
// file's path on success.
int CopyImageToCard(const std::string& picture, int mode, const std::string& cardRoot,
                    const std::string& picturesFolder, const std::string& group, IPictureCopyHost& host,
                    std::string* written = nullptr);

}  // namespace convert
