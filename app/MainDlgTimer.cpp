// The 300 ms timer and the status line: timed messages, the card status text, the window placement.
#include "app/MainDlg.h"
#include "app/pages/MediaPages.h"
#include "app/pages/CdPage.h"
#include "app/pages/SavesPage.h"
#include "core/Settings.h"
#include "media/RemovableMemory.h"
#include "platform/PostedMessage.h"
#include "res/strings/StringTable.h"
#include "saves/SaveSwap.h"

using namespace mainwin;

void CMainDlg::OnTimer()
{
    if (m_bClosing)
        return;
    CdPage().OnTimerTick();
    {
        bool expired = false;
        {
            std::lock_guard<std::mutex> lock(m_StatusLock);
            if (m_iStatusMessageTicks != 0) {
                --m_iStatusMessageTicks;
                expired = m_iStatusMessageTicks == 0;
            }
        }
        if (expired)
            update();
    }
    CdPage().PollCdPlay();
    if (m_iHoldOffTicks > 0) {
        --m_iHoldOffTicks;
        return;
    }
    if (++m_iTimerGuard == 1) {
        if (m_bUpdateButtonsOnTick && m_RemovableMemory.IsReady())
            UpdateButtons();
        const int state = m_RemovableMemory.GetState();
        // Another card in place of the one listed counts as a change even when both read ready.
        const uint64_t changes = m_RemovableMemory.CardChanges();
        if (m_RemovableMemory.IsIdle() && (state != m_iLastCardState || changes != m_iLastCardChanges)) {
            m_iLastCardState = state;
            m_iLastCardChanges = changes;
            // A save install that was cut off (a crash, a kill) is finished or undone before the card shows.
            if (state == media::kStateReady)
                saves::RecoverSaveInstalls(m_RemovableMemory);
            SavesPage().MarkCardSavesStale();
            MediaPages().ForgetHiddenCardLists();
            if (state == 1)
                m_RemovableMemory.SetState(5);
            // The status line tells the card's state before its lists say it is read.
            UpdateCardStatusText();
            RefreshCardView();
            update();
        }
        if (++m_iAnimationPhase > 6)
            m_iAnimationPhase = 0;
        // The start-up layout passes of old systems never run here (m_iStartupTicks stays 0).
        if (g_bFirstRun.exchange(0))
            platform::PostMessageTo(this, WM_CHECK_UPDATE, 0, 0);
    }
    --m_iTimerGuard;
}

void CMainDlg::ShowStatusMessage(const std::string& text, int ticks)
{
    std::lock_guard<std::mutex> lock(m_StatusLock);
    m_iStatusMessageTicks = ticks;
    m_strStatusMessage = text;
    m_bMessageOverJob = false;
}

void CMainDlg::ShowStatusMessageId(int stringId, int ticks) { ShowStatusMessage(res::LoadString(stringId), ticks); }

void CMainDlg::ShowStatusMessageOverJob(int stringId, int ticks)
{
    std::string text = res::LoadString(stringId);
    std::lock_guard<std::mutex> lock(m_StatusLock);
    m_iStatusMessageTicks = ticks;
    m_strStatusMessage = std::move(text);
    m_bMessageOverJob = true;
    m_bJobTextCleared = m_strStatusText.empty();
}

void CMainDlg::SetStatusText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_StatusLock);
    m_strStatusText = text;
    if (!m_bMessageOverJob || m_bClosing)
        return;
    // The stopped job clears its text when it ends; a text after that belongs to a job started since.
    if (text.empty())
        m_bJobTextCleared = true;
    else if (m_bJobTextCleared)
        m_bMessageOverJob = false;
}

std::string CMainDlg::GetStatusText() const
{
    std::lock_guard<std::mutex> lock(m_StatusLock);
    return m_strStatusText;
}

std::string CMainDlg::GetStatusMessage() const
{
    std::lock_guard<std::mutex> lock(m_StatusLock);
    return m_iStatusMessageTicks != 0 ? m_strStatusMessage : std::string();
}

void CMainDlg::RepaintStatus()
{
    // The whole window once, then only the strip; paced, since a copy of many small files asks several times a
    // file.
    m_redraws.Ask(m_bFullRepaint.exchange(false) ? kRedrawWindow : kRedrawStrip);
}

void CMainDlg::Redraw(int asked)
{
    if (asked & kRedrawWindow)
        update();
    else
        update(m_rcStatus.toQRect());
}

void CMainDlg::UpdateCardStatusText()
{
    const std::string text =
        CardStatusString(m_RemovableMemory.GetState(), g_Settings.Get(settings::kFixedDriveMode) != 0,
                         m_RemovableMemory.GetDriveLetter());
    UpdateButtons();
    m_strCardStatus = text;
}

void CMainDlg::SaveWindowPlacement()
{
    g_Settings.Set(settings::kWindowLeft, GetDialogLeft());
    g_Settings.Set(settings::kWindowTop, GetDialogTop());
    g_Settings.Set(settings::kWindowWidth, GetDialogWidth());
    g_Settings.Set(settings::kWindowHeight, GetDialogHeight());
}
