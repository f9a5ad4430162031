#pragma once
// The video settings panel of the video and DVD tabs: the simple/advanced switch, its four pages (options,
// placement, size estimate, trim), the placement of the picture, the trim and the converted-size estimate.
// Owned by CMainDlg; everything runs on the GUI thread except EstimateSizeJob (the job's thread).
#include <QObject>
#include <QTimer>

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "convert/EncodeSettingsFill.h"
#include "convert/TrimModel.h"
#include "convert/VideoConverter.h"
#include "skin/SkinBox.h"

class IPageHost;
class CThread;
class QLineEdit;

namespace skin {
class Canvas;
}

// The trim fields' control ids in field order: start hours, minutes, seconds, frames; end ...; total ...
// (the total's four are read-only).
inline constexpr int kTrimFieldIds[12] = {206, 209, 210, 215, 207, 211, 212, 216, 208, 213, 214, 217};

class CVideoPanel {
public:
    explicit CVideoPanel(IPageHost& host);
    ~CVideoPanel();
    CVideoPanel(const CVideoPanel&) = delete;
    CVideoPanel& operator=(const CVideoPanel&) = delete;

    // Start-up (once): the panel's labels and sliders, the trim fields, the repeating arrows, the watcher
    // timer, the preview painter, the trim fields' hooks and the start-up estimate.
    void SetupVideoPanelControls();
    // Start-up, once per program: the bodies of the estimate, batch and DVD jobs of main dialogs.
    static void RegisterVideoPanelJobs();

    // ---- commands
    void OnAspectCinema();
    void OnToggleAdvancedPanel();
    void OnPanelPage0();
    void OnPanelPage1();
    void OnPanelPage2();
    void OnPanelPage3();
    void OnScreenAspect();
    void OnPickFrameRate();
    void OnPickAudioFormat();
    void OnPickPictureSize();
    void OnPlacementArrow(int id);
    void OnTrimSpinner(int id);
    void OnEstimateSize();
    // skin::WM_SCROLL_POS: the video quality slider and the CD page's bitrate slider.
    void OnScrollPos(intptr_t wParam, intptr_t lParam);

    // ---- layout and pages
    // Lays the panel out and shows its controls for the tab, mode and page.
    void ShowVideoPanel(bool forceControls, bool relayout, bool updateButtons);
    void SelectPanelPage(int page);
    // The page buttons' faces and the shown page's captions, fields and slider.
    void RefreshPanelPage();
    void LayoutVideoPanelButtons();
    // The controls of the panel for the current tab, mode and page (called by ShowTabPage).
    void ApplyVideoPanelControls();
    void HideTrimFields();
    // The trim field with control id `id` (206..217), null when there is none.
    QLineEdit* TrimEdit(int id) const;
    void UpdatePlacementCaptions();
    // Sets the three panel texts from the selection of the PC video list.
    void UpdateVideoSelectionText();

    // ---- the panel's state, as painted and as the page rules read it
    bool IsAdvancedMode() const { return m_bAdvancedMode; }
    int PanelPage() const { return m_iPanelPage; }
    bool IsVideoSelected() const { return m_bVideoSelected; }
    const std::string& EstimateText() const { return m_strEstimateText; }
    const std::string& VideoSelectionText() const { return m_strVideoSelection; }
    const skin::Rect& PanelTextRect() const { return m_rcPanelText; }

    // ---- the conversion's view of the panel (GUI thread)
    // The panel's choices and the trim with the video it belongs to (a conversion takes it for that video only).
    convert::EncodePanelSnapshot TakePanelSnapshot() const;
    convert::VideoPlacement TakePlacement() const;

    // ---- trim
    void SetTrimFromVideo();
    void SetTrimFromDvd();
    void ShowTrimTimes();
    void WriteTrimFields();
    // `finished`: a field whose editing ended (focus left, Enter); it is taken even when incomplete.
    void OnTrimWatchTick(QLineEdit* finished = nullptr);

    // Bodies of JOB_SIZE_ESTIMATE_AVI / _MP4.
    int EstimateSizeJob(CThread& job, bool mp4);

private:
    void CreateTrimEditFields();
    void SetupVideoPanelExtras();
    // The start-up run of the estimate (JOB_SIZE_ESTIMATE_MP4, once).
    void StartStartupEstimate();
    // What the estimate job needs, taken on the GUI thread when it starts.
    std::any MakeEstimateRequest();
    void DrawScreenPreview(skin::Canvas& dc, int x, int y, int w, int h);
    convert::PictureAdjustArray PictureAdjust() const;
    // Any thread: runs `fn` on the GUI thread unless the panel is gone by then.
    void OnGuiThread(std::function<void()> fn);

    IPageHost& m_host;
    // The context of the panel's connections and queued calls: they end with the panel.
    QObject m_context;
    bool m_bSizeEstimateShown = false;  // the panel's second line holds a computed estimate
    bool m_bAdvancedMode = false;
    int m_iPanelState = 0;  // 1 while the advanced panel is laid out
    int m_iPanelPage = 0;
    std::string m_strEstimateText, m_strVideoSelection, m_strFitText;
    skin::Rect m_rcPanelText{};
    bool m_bVideoSelected = false;
    std::array<QLineEdit*, 12> m_pTrimEdit{};
    skin::CSkinBox m_boxVideoPanel;
    std::array<std::atomic<int>, 4> m_iPictureAdjust{};
    convert::TrimState m_Trim;  // jobs copy it through TakePanelSnapshot
    QTimer m_trimWatch;
    std::atomic<int64_t> m_llEstimatedSize{0};
};
