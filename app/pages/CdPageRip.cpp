// JOB_CD_RIP: the checked tracks (or one row's track) ripped one after another to MP3 files on the PC or the
// card by cdrip::CRipJob. The job never touches a widget: the Cancel button, the list's input lock, the status
// line and the progress go the queued way, the messages through the blocking UI bridge.
#include <QPointer>

#include "app/pages/CdPage.h"
#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"
#include "cdrip/AudioEncoder.h"
#include "cdrip/CdDrive.h"
#include "cdrip/RipJob.h"
#include "cdrip/Ripper.h"
#include "core/PathHelpers.h"
#include "core/Settings.h"
#include "media/CardPaths.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "res/strings/StringTable.h"
#include "skin/SkinButton.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

namespace {

// The rip job's status line, progress and messages in the window.
class RipJobHost final : public cdrip::IRipJobHost {
public:
    RipJobHost(IPageHost& dlg, bool toCard) : m_host(dlg), m_bToCard(toCard) {}
    void ClearRipStatus() override { m_host.SetStatusText(""); }
    void ShowRipTrack(const std::string& fileName) override
    {
        if (!m_host.GetStatusText().empty())
            return;
        m_host.SetStatusText(res::LoadString(m_bToCard ? res::IDS_COPYING : res::IDS_COPYING_TO_PC) + " \"" +
                             fileName + "\"");
        m_host.RepaintStatus();
    }
    void ShowRipProgress(float percent) override
    {
        m_host.RemovableMemory().SetProgressPercent(percent);
        m_host.RepaintStatus();
    }
    bool RipCardStillThere() override { return m_host.RemovableMemory().CardStillThere(); }
    void ReportRipFailure() override { platform::ShowMessageBox("Failed to rip CD", platform::MB_OK); }

private:
    IPageHost& m_host;
    bool m_bToCard;
};

}  // namespace

std::vector<int> CCdPage::RipTracks(int argument) const
{
    std::vector<int> tracks;
    if (argument == 2 || argument == 3) {
        if (m_nCdActionRow >= 0 && m_nCdActionRow < static_cast<int>(m_aCdRowTracks.size()))
            tracks.push_back(m_aCdRowTracks[static_cast<size_t>(m_nCdActionRow)]);
    } else {
        for (int row = FindNextCheckedRow(0); row >= 0; row = FindNextCheckedRow(row + 1))
            if (row < static_cast<int>(m_aCdRowTracks.size()))
                tracks.push_back(m_aCdRowTracks[static_cast<size_t>(row)]);
    }
    return tracks;
}

bool CCdPage::RipDestination(bool toCard, std::string& destination, std::string& cardForm)
{
    if (!toCard) {
        destination = g_Settings.Get(settings::kMp3Folder);
        if (destination.empty())
            destination = DefaultMp3Folder();
        CollapseBackslashesCs(destination);
        while (destination.size() > 1 && destination.back() == '/')
            destination.pop_back();
        if (!cdrip::CreateDirectoryRecursive(destination))
            return false;
        // A folder OPTIONS named since the start loses what a killed rip left there too.
        cdrip::RemoveKilledRipTracks(destination);
        return true;
    }
    media::CRemovableMemory& card = m_host.RemovableMemory();
    const std::string root = card.GetCardRoot();
    std::string relative = card.GetFolderOfKind(media::kFolderMusic) + "/" + m_host.Media().OpenGroup(kTabMusic);
    relative = media::NormaliseCardRelative(relative);
    const auto confined = media::ConfineCardRelative(relative);
    // Nothing is ever made below an empty mount point on the system disk.
    const auto made = (!root.empty() && confined && card.CardStillThere()) ? media::MakeFoldersFolded(root, *confined)
                                                                           : std::nullopt;
    if (!made)
        return false;
    destination = *made;
    cardForm = std::string(1, card.GetDriveLetter()) + ":" + *confined;
    while (cardForm.size() > 3 && cardForm.back() == '/')
        cardForm.pop_back();
    return true;
}

int CCdPage::RipCdTracksJob(CThread& job)
{
    const int argument = job.Argument();
    const bool toCard = argument == 0 || argument == 2;
    m_host.RemovableMemory().SetProgressPercent(0);
    const QPointer<QWidget> alive(m_host.Window());
    IPageHost* self = &m_host;
    platform::UiBridge::Post([alive, self] {
        if (alive) {
            self->Button(IDC_CANCEL_JOB)->setEnabled(true);
            self->Button(IDC_CANCEL_JOB)->show();
        }
    });
    m_host.SetStatusText("");
    m_host.RepaintStatus();
    cdrip::RipJobSettings settings;
    settings.tracks = RipTracks(argument);
    settings.toCard = toCard;
    settings.artist = m_strCdArtist;
    settings.album = m_strCdAlbum;
    settings.kbps = g_Settings.Get(settings::kRipBitrate);
    settings.vbr = g_Settings.Get(settings::kMp3Options) & 1;
    StopPlay();
    m_pCdRipper = std::make_unique<cdrip::CCdRipper>();

    RipJobHost host(m_host, toCard);
    cdrip::RipJobOutcome outcome;
    if (!settings.tracks.empty() && !RipDestination(toCard, settings.destination, settings.cardForm)) {
        host.ReportRipFailure();
        outcome.failed = true;
    }
    if (!outcome.failed) {
        cdrip::CAudioEncoder* encoder = cdrip::g_aEncoders.empty() ? nullptr : cdrip::g_aEncoders[0].get();
        cdrip::CRipJob rip(m_pCdDrive.get(), encoder, std::move(settings));
        outcome = rip.Run(*m_pCdRipper, host, job.StopEvent());
    }
    if (outcome.shortened)
        platform::ShowMessageBox(res::LoadString(res::IDS_TRACK_NAMES_SHORTENED), platform::MB_OK);
    if (outcome.skipped)
        platform::ShowMessageBox(res::LoadString(res::IDS_TRACK_NAMES_TOO_LONG), platform::MB_OK);

    m_host.RemovableMemory().SetProgressPercent(0);
    m_host.SetStatusText("");
    m_host.RepaintStatus();
    platform::UiBridge::Post([alive, self] {
        if (alive) {
            self->Button(IDC_CANCEL_JOB)->hide();
            self->List(IDC_LIST_CD_RIP)->SetInputLocked(false);
        }
    });
    job.ReleaseSlot(m_host.BusySlot());
    m_host.UpdateButtons();
    job.PostJobFinished(m_host.Window());
    return 0;
}
