// Painting of what is not a widget: header pictures, option and page texts, the status strip, the card
// gauge and the timed message. Buttons, bars and lists paint themselves.
#include "app/MainDlg.h"
#include "app/pages/VideoPanel.h"
#include "app/pages/CdPage.h"
#include "core/Settings.h"
#include "media/RemovableMemory.h"
#include "res/strings/StringTable.h"
#include "skin/Fonts.h"
#include "skin/SkinButton.h"
#include "skin/SkinScrollBar.h"
#include "skin/TextDraw.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

namespace {
skin::Rect RectOf(const QWidget* w) { return skin::Rect::fromQRect(w->geometry()); }
}  // namespace

void CMainDlg::PaintHeaderPictures(skin::Canvas& dc)
{
    const int y = Button(IDC_TAB_VIDEO)->geometry().top();
    const int w = GetDialogWidth();
    const QImage& mid = m_bmpSkin[12];
    const QImage& right = m_bmpSkin[13];
    const QImage& left = m_bmpSkin[11];
    // At widths of 782 or less the stretch is empty: nothing is drawn rather than a negative width.
    if (!mid.isNull() && w - 23 > 759)
        dc.StretchBlt({759, y, w - 23, y + mid.height()}, mid, {0, 0, mid.width(), mid.height()});
    if (!right.isNull())
        dc.BitBlt(w - 23, y, right.width(), right.height(), right, 0, 0);
    if (!left.isNull())
        dc.BitBlt(16, y, left.width(), left.height(), left, 0, 0);
    if (m_iCurrentTab == kTabVideo) {
        const QImage& a = m_bmpSkin[14];
        const QImage& b = m_bmpSkin[15];
        const QRect g1 = Button(IDC_NORMAL_LIST_MODE)->geometry(), g2 = Button(IDC_BATCH_MODE)->geometry();
        if (!a.isNull())
            dc.BitBlt(g1.left() - a.width(), g1.top(), a.width(), a.height(), a, 0, 0);
        if (!b.isNull())
            dc.BitBlt(g2.left() + 96, g2.top(), b.width(), b.height(), b, 0, 0);
    }
}

void CMainDlg::PaintCardGauge(skin::Canvas& dc, const std::string& text, int noCard)
{
    m_strCardGaugeText = text;
    // The text moves one pixel down, not three: so its whole line, descenders included, lies on the bar.
    constexpr int kTextDy = 1;
    if (noCard == 0) {
        // A narrow gauge drops the percentage, then the drive's size, rather than cutting a word.
        const int room = m_rcCardGauge.width() > 50 ? m_rcCardGauge.width() - 20 : m_rcCardGauge.width();
        const std::string percent = " (" + skin::FormatPercent(m_dCardUsedPercent) + ")";
        int flags = 0x24;
        std::string shown = text;
        if (skin::GetTextWidth(dc, text + percent) > room) {
            flags &= ~skin::PB_PERCENT;
            if (skin::GetTextWidth(dc, text) > room)
                shown = text.substr(0, text.find(" ("));
        }
        m_strCardGaugeText = shown;
        skin::DrawSkinProgressBar(dc, m_dCardUsedPercent, m_rcCardGauge, flags, shown, &m_bmpSkin[0], m_bmpSkin[1],
                                  m_bmpSkin[2], m_bmpSkin[3], 0xEDEDED, 0xB0B0B0, 0xFFFFFF, 0x404040, 100, kTextDy);
    } else {
        skin::DrawSkinProgressBar(dc, m_dCardUsedPercent, m_rcCardGauge, 0x20, text, &m_bmpSkin[8], m_bmpSkin[9],
                                  m_bmpSkin[9], m_bmpSkin[10], 0xEDEDED, 0xB0B0B0, 0x1E1414, 0x404040, 100, kTextDy);
    }
}

void CMainDlg::PaintVideoPanelTexts(skin::Canvas& dc)
{
    const CVideoPanel& panel = VideoPanel();
    dc.SetFont(skin::MakeFont("Arial", 12, 0, 400));
    dc.SetTextColor(0x606060);
    auto widened = [](const QWidget* w) {
        skin::Rect r = RectOf(w);
        return skin::Rect{r.left - 42, r.top + 21, r.right + 40, r.bottom + 41};
    };
    if (panel.PanelPage() == 2) {
        if (m_iCurrentTab != kTabDvd && !panel.EstimateText().empty()) {
            const skin::Rect r = widened(Button(IDC_ESTIMATE_SIZE));
            skin::DrawWrappedText(dc, r, r.top, panel.EstimateText());
        }
        return;
    }
    // The placement page holds no panel texts: its preview takes their place.
    const std::string& text = panel.VideoSelectionText();
    if (panel.PanelPage() == 1 || text.empty())
        return;
    const skin::Rect& at = panel.PanelTextRect();
    if (panel.IsVideoSelected()) {
        int lines = 0, pitch = 0;
        skin::DrawWrappedTextEx(dc, at, at.top, text, true, 1, "...", "<cont>..", &lines, &pitch, false, false, 0, 0,
                                false, 0);
    } else {
        skin::DrawWrappedText(dc, at, at.top, text);
    }
}

void CMainDlg::PaintContent(skin::Canvas& dc)
{
    const int tab = m_iCurrentTab;
    PaintHeaderPictures(dc);
    PaintPageTexts(dc, tab);
    if ((tab == kTabVideo || tab == kTabDvd) && VideoPanel().IsAdvancedMode())
        PaintVideoPanelTexts(dc);
    PaintOutsideLabels(dc);
    if (m_bStartupLayoutDone)
        PaintSimpleOptions(dc, tab);
    PaintStatusAndGauge(dc);

    // The start-up benchmark's stop: the process ends (without saving) once the first picture is painted.
    static const bool quitAfterPaint = qEnvironmentVariableIsSet("ZV_STARTUP_BENCH_QUIT");
    if (quitAfterPaint && !m_bClosing.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { done(QDialog::Rejected); }, Qt::QueuedConnection);
}

// The page texts of the DVD and CD pages.
void CMainDlg::PaintPageTexts(skin::Canvas& dc, int tab)
{
    const int width = GetDialogWidth();
    if (tab == kTabDvd) {
        dc.SetFont(m_fontSmall);
        dc.SetTextColor(0x606060);
        skin::DrawWrappedText(dc, m_rcListPanes, m_rcListPanes.top, res::LoadString(res::IDS_DVD_ONE_TITLE_NOTE));
        dc.SetFont(m_fontLarge);
        dc.SetTextColor(0x8C8C8C);
        const std::string folder = g_Settings.Get(settings::kDvdFolder);
        if (!folder.empty()) {
            dc.SetClip({0, 86, width - 40, 144});
            dc.TextOut(56, 107, folder);
            dc.ClearClip();
        } else {
            dc.TextOut(60, 107, res::LoadString(res::IDS_BROWSE_DVD_SOURCE));
        }
    } else if (tab == kTabCd) {
        m_boxCdOptions.Paint(dc, false);
        dc.SetFont(m_fontLarge);
        dc.SetTextColor(0x8C8C8C);
        skin::DrawCenteredText(dc, m_rcCdOptions, m_rcCdOptions.top + 6, res::LoadString(res::IDS_RECORDING_OPTIONS));
        if (const CCdPage& cd = CdPage(); !cd.Artist().empty()) {
            dc.SetClip({0, 86, width - 40, 144});
            dc.TextOut(cd.DriveCount() <= 1 ? 16 : 60, 107, cd.Artist() + " - " + cd.Album());
            dc.ClearClip();
        }
    }
}

// Controls whose labels lie outside their own area are also drawn into the window's picture, so the labels
// show (each control then paints itself over the same place).
void CMainDlg::PaintOutsideLabels(skin::Canvas& dc)
{
    for (int id : {IDC_MP3_OPTION, IDC_RIP_FOLDER, IDC_PICTURE_SIZE, IDC_SCREEN_ASPECT, IDC_FRAME_RATE,
                   IDC_AUDIO_FORMAT, IDC_TRIM_START_HOURS_UP, IDC_TRIM_START_MINUTES_UP, IDC_TRIM_START_SECONDS_UP,
                   IDC_TRIM_END_HOURS_UP, IDC_TRIM_TOTAL_HOURS_UP, IDC_TRIM_START_FRAMES_UP, IDC_POS_UP,
                   IDC_STRETCH_TALLER, IDC_DOWNLOAD_TO_PC, IDC_DOWNLOAD_TO_CARD})
        if (auto* b = Button(id); b && b->isVisible())
            b->DrawButton(dc, false);
    for (auto* bar : {ScrollBar(IDC_SLIDER_VIDEO_QUALITY), ScrollBar(IDC_SLIDER_RIP_BITRATE)})
        if (bar->isVisible())
            bar->DrawScrollBar(dc, false);
}

// The simple options' caption beside the quality or copy-mode buttons.
void CMainDlg::PaintSimpleOptions(skin::Canvas& dc, int tab)
{
    const QRect q = Button(IDC_QUALITY_LEVEL0)->geometry();
    dc.SetFont(skin::MakeFont("Arial", 12, 0, 400));
    if ((tab == kTabVideo || tab == kTabDvd) && !VideoPanel().IsAdvancedMode()) {
        const skin::Rect r{q.left(), q.top() - 17, q.left() + 78, q.top() + 13};
        dc.SetTextColor(0x821414);
        skin::DrawCenteredText(dc, r, r.top, res::LoadString(res::IDS_QUALITY));
        const int word = QualityWordString(g_Settings.Get(settings::kVideoFlags) & 0xF);
        if (word) {
            dc.SetTextColor(0x786E6E);
            skin::DrawCenteredText(dc, r, r.top + 32, res::LoadString(word));
        }
    } else if (tab == kTabImages) {
        const skin::Rect r{q.left() - 6, q.top() - 17, q.left() + 74, q.top() + 133};
        dc.SetTextColor(0x821414);
        skin::DrawCenteredText(dc, r, r.top, res::LoadString(res::IDS_COPY_OPTIONS));
        const int text = CopyModeString(g_Settings.Get(settings::kImageCopyMode));
        if (text) {
            dc.SetTextColor(0x786E6E);
            skin::DrawWrappedText(dc, r, r.top + 32, res::LoadString(text));
        }
    }
}

// The status strip, the card space gauge and the timed status message.
void CMainDlg::PaintStatusAndGauge(skin::Canvas& dc)
{
    const int width = GetDialogWidth();
    dc.SetFont(m_fontSmall);
    std::string status, message;
    int ticks = 0;
    {
        std::lock_guard<std::mutex> lock(m_StatusLock);
        const bool over = m_bMessageOverJob && m_iStatusMessageTicks != 0;
        if (!m_strStatusText.empty() && !over)
            m_iStatusMessageTicks = 0;  // a job's status text hides the timed message
        // A cancelled job's strip, or the closing window's, stays under the message.
        status = over ? std::string() : m_strStatusText;
        message = m_strStatusMessage;
        ticks = m_iStatusMessageTicks;
    }
    if (!status.empty()) {
        const double percent = m_iProgressMode == 2 ? 0.0 : m_RemovableMemory.GetProgressPercent();
        skin::DrawSkinProgressBar(dc, percent, m_rcStatus, 0x24, status, &m_bmpSkin[4], m_bmpSkin[5], m_bmpSkin[6],
                                  m_bmpSkin[7], 0xEDEDED, 0xB0B0B0, 0xFFFFFF, 0x404040, 100, 0);
    }

    // Card space gauge.
    if (m_bShowCardSpace) {
        m_rcCardGauge = RectOf(Item(IDC_CARD_GAUGE));
        skin::Rect clip = m_rcCardGauge;
        clip.bottom += 100;
        dc.SetClip(clip);
        // A card that vanished during a job shows no card, never a full one.
        if (m_RemovableMemory.IsReady() && m_RemovableMemory.SpaceAnswered()) {
            const int64_t freeBytes = m_RemovableMemory.GetFreeBytes();
            const int64_t total = m_RemovableMemory.GetTotalBytes();
            m_dCardUsedPercent = CardUsedPercent(freeBytes, total);
            PaintCardGauge(dc, CardGaugeText(freeBytes, total, m_RemovableMemory.GetDriveLetter()), 0);
        } else {
            PaintCardGauge(dc, res::LoadString(res::IDS_CONNECT_CARD), 1);
        }
        dc.ClearClip();
    }

    // Timed status message.
    if (ticks != 0 && !message.empty()) {
        dc.SetTextColor(0x555555);
        const skin::Rect r{10, m_rcStatus.top + 2, width - 20, m_rcStatus.bottom};
        dc.SetClip(r);
        skin::DrawCenteredText(dc, r, m_rcStatus.top, message);
        dc.ClearClip();
    }
    dc.ResetFont();
}
