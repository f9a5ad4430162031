// The video settings panel: the simple/advanced switch, its four pages, the three option pickers, the quality
// slider, the placement pads with their captions and the console-screen preview.
#include <QLineEdit>

#include "core/Jobs.h"

#include "app/MainDlg.h"
#include "app/DvdPage.h"
#include "convert/VideoPanelModel.h"
#include "core/Settings.h"
#include "res/strings/StringTable.h"
#include "skin/DlgSelector.h"
#include "skin/Drawing.h"
#include "skin/SkinButton.h"
#include "skin/SkinScrollBar.h"

using namespace mainwin;

namespace {

// The position in this list is the page number: RefreshPanelPage matches the index against
// m_iPanelPage, so reordering the entries would light the wrong button.
constexpr int kPageButtons[] = {IDC_PANEL_PAGE0, IDC_PANEL_PAGE1, IDC_PANEL_PAGE2, IDC_PANEL_PAGE3};
constexpr int kPlacement[] = {1067, 1142, 1143, 1144, 1145, 1146, 1147, 1148, 1149, 1150, 1151, 1152, 1153, 1154};
// The gaps in this run (1169, 1171, 1173) are deliberate here: those ids stand in kNever, and an
// id put in both lists would end up hidden, because kNever is applied later.
constexpr int kSpinners[] = {1156, 1157, 1158, 1159, 1160, 1161, 1162, 1163, 1164, 1165,
                             1166, 1167, 1168, 1170, 1172, 1174, 1175, 1176, 1177};
// Hidden on every pass of ApplyVideoPanelControls, whatever the tab, mode or page.
constexpr int kNever[] = {1064, 1068, 1140, 1141, 1180, 1181, 1182, 1169, 1171, 1173, 1178, 1179};

bool VideoTab(int tab) { return tab == kTabVideo || tab == kTabDvd; }

}  // namespace

// Works out the visibility of the panel's controls from three values: the tab, the advanced switch
// and the page. It can be run again at any time, since it sets states outright and doesn't toggle
// them. The mode it applied stays in m_iPanelState, which ShowVideoPanel compares later to see
// whether anything changed.
void CMainDlg::ApplyVideoPanelControls()
{
    const int tab = m_iCurrentTab;
    const bool adv = VideoTab(tab) && m_bAdvancedMode != 0;
    m_iPanelState = adv ? 1 : 0;
    // The DVD tab has no page 3, so a page kept from the video tab falls back to 0. This has to
    // happen before p is read, or the panel would come up with none of its page controls.
    if (tab == kTabDvd && m_iPanelPage == 3)
        m_iPanelPage = 0;
    const int p = m_iPanelPage;
    if (adv)
        RefreshPanelPage();
    // An id without a widget is passed over, so the lists may name controls that were not created.
    auto show = [&](int id, bool on) {
        if (QWidget* w = Item(id))
            w->setVisible(on);
    };
    for (int id : kPageButtons)
        show(id, adv);
    // No trim on the DVD tab: the DVD job never cuts.
    if (tab == kTabDvd)
        show(IDC_PANEL_PAGE3, false);
    for (int id : {IDC_PICTURE_SIZE, IDC_FRAME_RATE, IDC_SLIDER_VIDEO_QUALITY, IDC_AUDIO_FORMAT})
        show(id, adv && p == 0);
    // The placement buttons are sized to their bitmaps again on each pass that shows them, not
    // just once at creation.
    for (int id : kPlacement) {
        show(id, adv && p == 1);
        if (adv && p == 1)
            if (auto* b = Button(id))
                b->SizeToBitmap();
    }
    show(IDC_ESTIMATE_SIZE, adv && p == 2);
    const bool trim = adv && p == 3 && tab == kTabVideo;
    for (int id : kSpinners)
        show(id, trim);
    for (QLineEdit* e : m_pTrimEdit)
        if (e)
            e->setVisible(trim);
    for (int id : kNever)
        show(id, false);
    for (int id : {IDC_FIT_TO_SIZE, IDC_PRESET_LOAD, IDC_PRESET_SAVE, IDC_PRESET_DELETE, IDC_ADV_COPY_TO_CARD,
                   IDC_ADV_CONVERT_ONLY})
        show(id, false);
    // The level buttons are hidden in advanced mode and left as they are in simple mode; this
    // method never shows them. On other tabs neither they nor the controls below are touched.
    if (VideoTab(tab)) {
        for (int id : {IDC_QUALITY_LEVEL0, IDC_QUALITY_LEVEL1, IDC_QUALITY_LEVEL2, IDC_QUALITY_LEVEL3,
                       IDC_QUALITY_LEVEL4, IDC_QUALITY_LEVEL5})
            if (adv)
                show(id, false);
        for (int id :
             {IDC_ASPECT_WIDE, IDC_ASPECT_CINEMA, IDC_ASPECT_NORMAL, IDC_CLEAR_ALT_CARD_KIND, IDC_SET_ALT_CARD_KIND})
            show(id, false);
        m_boxVideoPanel.SetVisible(0);
    }
    // The watcher runs only while the trim page of the video tab shows.
    if (!trim)
        m_trimWatch.stop();
}

// Brings the panel in line with the current tab and mode while doing as little as possible. A
// non-zero relayout forces the full path, forceControls just reapplies visibility, and
// updateButtons adds a refresh of the buttons at the end.
void CMainDlg::ShowVideoPanel(int forceControls, int relayout, int updateButtons)
{
    const bool adv = VideoTab(m_iCurrentTab) && m_bAdvancedMode != 0;
    // Must be worked out before ApplyVideoPanelControls runs, because that call overwrites
    // m_iPanelState. Going from simple to advanced, for instance, compares 1 with a stored 0 and
    // takes the layout path.
    const bool changed = relayout != 0 || (adv ? 1 : 0) != m_iPanelState;
    if (changed || forceControls)
        ApplyVideoPanelControls();
    if (changed) {
        LayoutVideoPanelButtons();
        // Applies the controls a second time, now that the layout has moved them.
        if (adv)
            SelectPanelPage(m_iPanelPage);
        PlaceViewModeButtons();
    }
    if (updateButtons)
        UpdateButtons();
    update();
}

// Positions come from the layout model, computed for the present dialog size, while widths and
// heights are fixed here. It moves and sizes widgets but doesn't change what is visible.
void CMainDlg::LayoutVideoPanelButtons()
{
    const convert::PanelLayout l = convert::LayoutVideoPanel(GetDialogWidth(), GetDialogHeight());
    for (const auto& [id, at] : l.at)
        if (QWidget* w = Item(id))
            w->move(at.first, at.second);
    if (QWidget* slider = Item(IDC_SLIDER_VIDEO_QUALITY))
        slider->resize(158, 32);
    for (int id : {IDC_PICTURE_SIZE, IDC_FRAME_RATE, IDC_AUDIO_FORMAT})
        if (QWidget* w = Item(id))
            w->resize(158, 16);
    // The estimate button takes its whole caption.
    if (QWidget* w = Item(IDC_ESTIMATE_SIZE))
        w->resize(158, 20);
    for (QLineEdit* e : m_pTrimEdit) {
        if (!e)
            continue;
        // The edits are matched by control id, not by their place in m_pTrimEdit; one without a
        // rectangle in the layout keeps its old geometry.
        const auto it = l.edits.find(skin::CtrlId(e));
        if (it != l.edits.end())
            e->setGeometry(it->second.left, it->second.top, it->second.Width(), it->second.Height());
    }
    m_rcPanelText = {l.panelText.left, l.panelText.top, l.panelText.right, l.panelText.bottom};
}

// Flips the mode and lets ShowVideoPanel find the difference from m_iPanelState, which is why no
// force flag is passed. Entering advanced mode clears the estimate flag before the selection text
// is rebuilt.
void CMainDlg::OnToggleAdvancedPanel()
{
    if (!VideoTab(m_iCurrentTab))
        return;
    if (m_bAdvancedMode) {
        m_bAdvancedMode = 0;
    } else {
        m_bAdvancedMode = 1;
        m_bSizeEstimateShown = 0;
        UpdateVideoSelectionText();
    }
    ShowTabPage();
    ShowVideoPanel(0, 0, 1);
}

// Marks the current page's button with forced state 3, the others with 0, then loads that page's
// contents from the settings or the placement values. Page 2 has nothing to load here.
void CMainDlg::RefreshPanelPage()
{
    for (int i = 0; i < 4; ++i)
        if (auto* b = Button(kPageButtons[i]))
            b->SetForcedState(i == m_iPanelPage ? 3 : 0);
    if (m_iPanelPage == 0) {
        // Face changes clear the labels: they are set again with the captions.
        m_btn1219->LoadLabel(-84, 2, skin::StringId(76), 0x100000, 0);
        m_btn1066->LoadLabel(-84, 2, skin::StringId(216), 0x100000, 0);
        m_btn1069->LoadLabel(-84, 2, skin::StringId(218), 0x100000, 0);
        m_btn1219->SetCaptionText(g_Settings.Get(settings::kPictureSize));
        m_btn1066->SetCaptionText(g_Settings.Get(settings::kFrameRate));
        m_btn1069->SetCaptionText(g_Settings.Get(settings::kAudioFormat));
        // The argument 1 goes with a value that comes from the settings; OnScrollPos passes 0 when
        // the value came from the slider itself.
        UpdateQualitySlider(1);
    } else if (m_iPanelPage == 1) {
        UpdatePlacementCaptions();
    } else if (m_iPanelPage == 3) {
        ShowTrimTimes();
    }
}

// Out-of-range pages are clamped, so 7 becomes 3 and -1 becomes 0. ApplyVideoPanelControls may
// still turn 3 into 0 on the DVD tab, so read m_iPanelPage afterwards and don't rely on the
// argument. Calling it with the current page is a plain refresh, as RunPicker does.
void CMainDlg::SelectPanelPage(int page)
{
    m_iPanelPage = std::clamp(page, 0, 3);
    ApplyVideoPanelControls();
    update();
}

void CMainDlg::OnPanelPage0()
{
    if (m_iPanelPage != 0)
        SelectPanelPage(0);
}

void CMainDlg::OnPanelPage1()
{
    if (m_iPanelPage != 1)
        SelectPanelPage(1);
}

void CMainDlg::OnPanelPage2()
{
    if (m_iPanelPage == 2)
        return;
    // The text is updated on both sides of the switch: once while the old page is still current
    // and once with page 2 in place.
    UpdateVideoSelectionText();
    SelectPanelPage(2);
    UpdateVideoSelectionText();
    update();
}

void CMainDlg::OnPanelPage3()
{
    if (m_iPanelPage == 3 || m_iCurrentTab != kTabVideo)
        return;
    // The page change comes before the timer start because ApplyVideoPanelControls, which it runs,
    // stops the timer whenever the trim page is not the one showing.
    SelectPanelPage(3);
    // The watcher: a 500 ms timer on this thread while the trim page of the video tab shows.
    m_trimWatch.start(500);
}

// The screen-size choice is kept as read; its button only holds a label.
void CMainDlg::OnScreenAspect() {}

void CMainDlg::OnAspectCinema()
{
    // The flags stay unchanged while the job slot is taken.
    if (m_BusyJobSlot.IsTaken())
        return;
    const int flags = g_Settings.Get(settings::kVideoFlags);
    // Clears bit 0x10 and sets 0x20, leaving the other bits alone: 0x13 becomes 0x23.
    g_Settings.Set(settings::kVideoFlags, (flags & ~0x10) | 0x20);
    UpdateOptionButtons();
    update();
}

namespace {

// What differs between the three pickers: the rows offered, the setting that takes the choice, the
// button the list opens at and the list's font.
struct Picker {
    convert::OptionTable table;
    settings::TextField field;
    int anchor;
    const char* face;
};

}  // namespace

// Runs one picker from start to end, blocking in DoModal until the list closes. The current page
// is refreshed before the list opens and again after a choice is stored.
static void RunPicker(CMainDlg& dlg, const Picker& p)
{
    dlg.SelectPanelPage(dlg.m_iPanelPage);
    skin::Rect anchor{};
    if (auto* b = dlg.Button(p.anchor))
        b->GetPlaceholderRect(anchor);
    const convert::PanelRect r = convert::PickerPopupRect({anchor.left, anchor.top, anchor.right, anchor.bottom});
    // The selector is given the address of this vector, so it must stay alive and unchanged until
    // the choice has been read.
    const std::vector<std::string> rows = convert::OptionRows(p.table);
    skin::CDlgSelector selector(nullptr, r.left, r.top, r.right, r.bottom, 0xE5E5E5, 0x8C8C8C, &rows, 2);
    selector.SetListFont(p.face, 17, 0, 400);
    selector.DoModal();
    const int chosen = selector.GetSelected();
    // An index outside the rows counts as no choice and leaves the setting as it was.
    if (chosen < 0 || chosen >= static_cast<int>(rows.size()))
        return;
    // The row's text is stored, not its index. RefreshPanelPage shows the same text as the
    // button's caption.
    g_Settings.Set(p.field, rows[static_cast<size_t>(chosen)]);
    dlg.SelectPanelPage(dlg.m_iPanelPage);
}

void CMainDlg::OnPickPictureSize()
{
    RunPicker(*this, {convert::OptionTable::PictureSizes, settings::kPictureSize, IDC_PICTURE_SIZE, "Arial"});
}

void CMainDlg::OnPickFrameRate()
{
    RunPicker(*this, {convert::OptionTable::FrameRates, settings::kFrameRate, IDC_FRAME_RATE, "Courier New"});
}

void CMainDlg::OnPickAudioFormat()
{
    RunPicker(*this, {convert::OptionTable::AudioFormats, settings::kAudioFormat, IDC_AUDIO_FORMAT, "Courier New"});
}

void CMainDlg::OnScrollPos(intptr_t, intptr_t lParam)
{
    // The bar's position now, not the one the report carries: reports queue up (the start and each move from
    // code post one), and a stale one acted on would move the bar back and report again, for ever.
    auto* bar = reinterpret_cast<skin::CSkinScrollBar*>(lParam);
    // The pointer is compared before it is followed, so a report from a bar other than these two
    // is dropped without touching it.
    if (bar != m_VScrollbarVidQuality && bar != m_VScrollbarCDRipBitrate)
        return;
    const int pos = static_cast<int>(bar->GetPos());
    if (bar == m_VScrollbarVidQuality) {
        setFocus();
        const int q = convert::QualityFromSliderPos(pos);
        // Moves that map to the quality already stored are ignored, which keeps a repeated report
        // from updating the slider again.
        if (q != g_Settings.Get(settings::kVideoQuality)) {
            g_Settings.Set(settings::kVideoQuality, q);
            UpdateQualitySlider(0);
        }
    } else if (bar == m_VScrollbarCDRipBitrate) {
        // The slider counts from 0 and the stored index from 1, so position 0 is kept as 1.
        g_Settings.Set(settings::kRipBitrateIndex, pos + 1);
        UpdateBitrateSlider(0);
    }
    update();
}

// Works on a local copy of the four placement values and writes them back only when
// ApplyPlacementStep reports a change. The captions are refreshed either way.
void CMainDlg::OnPlacementArrow(int id)
{
    convert::PictureAdjustArray a;
    for (size_t i = 0; i < 4; ++i)
        a[i] = m_iPictureAdjust[i].load();
    if (convert::ApplyPlacementStep(a, id))
        for (size_t i = 0; i < 4; ++i)
            m_iPictureAdjust[i] = a[i];
    UpdatePlacementCaptions();
}

// Shows the position and stretch above their pads. An empty caption from the model selects a fixed
// label from the string table instead.
void CMainDlg::UpdatePlacementCaptions()
{
    convert::PictureAdjustArray a;
    for (size_t i = 0; i < 4; ++i)
        a[i] = m_iPictureAdjust[i].load();
    const QFontMetrics fm(m_fontSmall);
    const std::string pos = convert::PositionCaption(a);
    // Centres the text on x = 21: a caption 30 pixels wide starts at 21 - 15 = 6. The width is
    // measured with m_fontSmall, so the label has to be drawn in that font to look centred.
    if (!pos.empty())
        m_btn1144->SetLabel(21 - fm.horizontalAdvance(QString::fromStdString(pos)) / 2, -20, pos, 0x100000, 0);
    else
        m_btn1144->LoadLabel(-8, -20, skin::StringId(220), 0x100000, 0);
    const std::string str = convert::StretchCaption(a);
    if (!str.empty())
        m_btn1149->SetLabel(21 - fm.horizontalAdvance(QString::fromStdString(str)) / 2, -20, str, 0x100000, 0);
    else
        m_btn1149->LoadLabel(-22, -20, skin::StringId(222), 0x100000, 0);
    // This button draws the preview through its callback, so it needs a repaint whenever the
    // placement changes.
    m_btn1067->update();
    update();
}

// Draws the picture rectangle twice under different clips. The second fill, clipped to the screen,
// covers the first where they overlap, so what remains of the first colour is the part of the
// picture outside the screen area. When picture and screen are equal, the outline and the first
// fill are skipped.
void CMainDlg::DrawScreenPreview(skin::Canvas& dc, int x, int y, int w, int h)
{
    convert::PictureAdjustArray a;
    for (size_t i = 0; i < 4; ++i)
        a[i] = m_iPictureAdjust[i].load();
    const auto r =
        convert::ComputePreview(static_cast<uint32_t>(g_Settings.Get(settings::kVideoFlags)), a, x, y, w, h);
    auto rect = [](const convert::PanelRect& p) { return skin::Rect{p.left, p.top, p.right, p.bottom}; };
    const bool differs = !(r.picture == r.screen);
    if (differs)
        skin::DrawStyledRect(dc, rect(r.screen), 4, 0x302020);
    dc.SetClip(rect(r.inner));
    if (differs)
        dc.FillRect(rect(r.picture), 0x4040F0);
    dc.SetClip(rect(r.screen));
    dc.FillRect(rect(r.picture), 0xFF6060);
    // The canvas belongs to the caller, and a clip left set would cut off whatever is drawn next.
    dc.ClearClip();
}

convert::VideoPlacement CMainDlg::TakePlacement() const
{
    convert::VideoPlacement p;
    p.videoFlags = static_cast<uint32_t>(g_Settings.Get(settings::kVideoFlags));
    for (size_t i = 0; i < 4; ++i)
        p.adjust[i] = m_iPictureAdjust[i].load();
    return p;
}

// Copies the panel's choices into one value, so a conversion can work from it while the user goes
// on changing the controls. The quality is clamped on the way, whatever number the settings hold.
convert::EncodePanelSnapshot CMainDlg::TakePanelSnapshot(const std::string& source)
{
    convert::EncodePanelSnapshot s;
    s.videoFlags = static_cast<uint32_t>(g_Settings.Get(settings::kVideoFlags));
    s.videoQuality = ClampQuality(g_Settings.Get(settings::kVideoQuality));
    s.pictureSize = g_Settings.Get(settings::kPictureSize);
    s.frameRate = g_Settings.Get(settings::kFrameRate);
    s.audioFormat = g_Settings.Get(settings::kAudioFormat);
    s.advancedMode = m_bAdvancedMode != 0;
    for (size_t i = 0; i < 4; ++i)
        s.pictureAdjust[i] = m_iPictureAdjust[i].load();
    // The trim belongs to its own video only; any other source converts whole (its own duration is read
    // by the conversion's probe).
    if (!source.empty() && source == m_Trim.video) {
        convert::CopyTrimToPanel(m_Trim, s);
    } else {
        s.trimStartField = {};
        s.trimLengthField = {};
        s.trimStart = s.trimLength = s.trimEnd = 0;
    }
    return s;
}

// Ties each job number to the method that does the work. The two size estimates share one method,
// told apart by its last argument: false for AVI, true for MP4.
void CMainDlg::RegisterVideoPanelJobs()
{
    RegisterJobBody<CMainDlg>(JOB_SIZE_ESTIMATE_AVI,
                              [](CMainDlg& dlg, CThread& job) { return dlg.EstimateSizeJob(job, false); });
    RegisterJobBody<CMainDlg>(JOB_SIZE_ESTIMATE_MP4,
                              [](CMainDlg& dlg, CThread& job) { return dlg.EstimateSizeJob(job, true); });
    RegisterJobBody<CMainDlg>(JOB_BATCH_CONVERT,
                              [](CMainDlg& dlg, CThread& job) { return dlg.BatchConvertJob(job); });
    RegisterJobBody<CMainDlg>(JOB_DVD_CONVERT,
                              [](CMainDlg& dlg, CThread& job) { return dlg.DvdPage().DvdConvertJob(job); });
}

void CMainDlg::SetupVideoPanelExtras()
{
    m_trimWatch.setInterval(500);
    connect(&m_trimWatch, &QTimer::timeout, this, [this] { OnTrimWatchTick(); });
    for (QLineEdit* e : m_pTrimEdit)
        if (e)
            connect(e, &QLineEdit::editingFinished, this, [this, e] {
                // Runs the trim check for the edit just finished before the fields are written
                // out.
                OnTrimWatchTick(e);
                WriteTrimFields();
            });
    m_btn1067->SetCaptionText("");
    m_btn1067->SetDrawCallback(
        [this](skin::Canvas& dc, int x, int y, int w, int h) { DrawScreenPreview(dc, x, y, w, h); });
    // Setting a slider's range reports position 0: the stored values are put back on the sliders, so the
    // last report each slider sends is its own value.
    UpdateQualitySlider(1);
    UpdateBitrateSlider(1);
    // Started last, after both sliders have been given their stored values.
    StartStartupEstimate();
}
