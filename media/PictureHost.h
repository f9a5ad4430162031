#pragma once
#include <string>
#include <utility>

#include "convert/PictureConvert.h"

namespace media {

class CRemovableMemory;
class ITransferHost;

// The picture copy's view of the window: the card's progress value, the status line, the questions.
class PictureHost : public convert::IPictureCopyHost {
public:
    // `fileCount`: the place of the picture in a walk over several (WithFileCount), "" for none.
    PictureHost(ITransferHost& host, CRemovableMemory& card, std::string fileCount = {})
        : m_host(host), m_card(card), m_count(std::move(fileCount))
    {
    }
    void SetCardProgress(int percent, bool notify) override;
    void SetStatusText(const std::string& text) override;
    void RepaintStatus() override;
    convert::OverwriteAnswer AskOverwrite(const std::string& cardName) override;
    bool AskSaveName(std::string& path) override;
    void ShowMessage(const std::string& text) override;

private:
    ITransferHost& m_host;
    CRemovableMemory& m_card;
    std::string m_count;
};

}  // namespace media
