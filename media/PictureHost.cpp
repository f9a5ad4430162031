/*
 * Passes the picture copy's callbacks on to the transfer window and the card object, and turns
 * their answers back into the values the copy expects.
 */
#include "media/PictureHost.h"

#include <vector>

#include "media/CardUi.h"
#include "media/RemovableMemory.h"
#include "media/StringLoader.h"
#include "media/TransferHost.h"
#include "platform/MessageBox.h"
#include "res/strings/StringIds.h"

namespace media {

void PictureHost::SetCardProgress(int percent, bool notify)
{
    // The value is stored even without notify, so a later repaint can pick it up.
    m_card.SetReportedProgress(static_cast<float>(percent));
    if (notify)
        m_host.ProgressChanged();
}

void PictureHost::SetStatusText(const std::string& text) { m_host.SetStatusText(WithFileCount(text, m_count)); }

void PictureHost::RepaintStatus() { m_host.RepaintStatus(); }

convert::OverwriteAnswer PictureHost::AskOverwrite(const std::string& cardName)
{
    const std::vector<std::string> captions{LoadString(res::IDS_OVERWRITE), LoadString(res::IDS_RENAME),
                                            LoadString(res::IDS_SKIP)};
    // The captions stand in the order overwrite, rename, skip; the tests below read yes as the
    // first and no as the second.
    auto style = m_host.BoxStyle(kOverwriteBoxType, captions);
    const int answer = platform::ShowMessageBox(platform::MessageBoxRequest{
        LoadString(res::IDS_FILE_EXISTS_OVERWRITE) + "\r\n" + cardName, kOverwriteBoxType, style});
    if (answer == platform::IDYES)
        return convert::OverwriteAnswer::Overwrite;
    if (answer == platform::IDNO)
        return convert::OverwriteAnswer::Rename;
    // Any other answer counts as skip, so only an explicit yes overwrites a file.
    return convert::OverwriteAnswer::Skip;
}

// The path goes by reference and may come back changed; only a result of 1 counts as accepted.
bool PictureHost::AskSaveName(std::string& path) { return m_card.AskRenameTarget(path) == 1; }

void PictureHost::ShowMessage(const std::string& text) { platform::ShowMessageBox(text); }

}  // namespace media
