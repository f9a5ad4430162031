// The video settings panel: the simple/advanced switch, its four pages, the three option pickers, the quality
// slider, the placement pads with their captions and the console-screen preview.
#include "app/pages/VideoPanel.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "core/Jobs.h"

#include "app/pages/BatchPage.h"
#include "app/pages/DvdPage.h"
#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"
#include "app/MainDlgTables.h"
#include "convert/VideoPanelModel.h"
#include "core/Settings.h"
#include "res/strings/StringTable.h"
#include "skin/DlgSelector.h"
#include "skin/Drawing.h"
#include "skin/SkinButton.h"
#include "skin/SkinScrollBar.h"

using namespace mainwin;

namespace {

// These are the controls of page 1. ApplyVideoPanelControls shows, hides and sizes them as one
// group, so a control added to that page has to be listed here or it will not follow the page.
constexpr int kPlacement[] = {IDC_SCREEN_PREVIEW, IDC_POS_LEFT,        IDC_POS_RIGHT,        IDC_POS_UP,
                              IDC_POS_DOWN,       IDC_POS_CENTRE,      IDC_STRETCH_NARROWER, IDC_STRETCH_WIDER,
                              IDC_STRETCH_TALLER, IDC_STRETCH_SHORTER, IDC_STRETCH_RESET,    IDC_ZOOM_IN,
                              IDC_ZOOM_OUT,       IDC_ZOOM_RESET};
// The trim spinners of the trim page (the total's down arrows and its frame arrows never show).
constexpr int kSpinners[] = {
    IDC_TRIM_START_HOURS_UP,    IDC_TRIM_START_HOURS_DOWN,   IDC_TRIM_START_MINUTES_UP, IDC_TRIM_START_MINUTES_DOWN,
    IDC_TRIM_START_SECONDS_UP,  IDC_TRIM_START_SECONDS_DOWN, IDC_TRIM_END_HOURS_UP,     IDC_TRIM_END_HOURS_DOWN,
    IDC_TRIM_END_MINUTES_UP,    IDC_TRIM_END_MINUTES_DOWN,   IDC_TRIM_END_SECONDS_UP,   IDC_TRIM_END_SECONDS_DOWN,
    IDC_TRIM_TOTAL_HOURS_UP,    IDC_TRIM_TOTAL_MINUTES_UP,   IDC_TRIM_TOTAL_SECONDS_UP, IDC_TRIM_START_FRAMES_UP,
    IDC_TRIM_START_FRAMES_DOWN, IDC_TRIM_END_FRAMES_UP,      IDC_TRIM_END_FRAMES_DOWN};
// Panel controls that never show.
constexpr int kNever[] = {IDC_SCREEN_ASPECT,           IDC_FIT_TO_SIZE,           IDC_ADV_COPY_TO_CARD,
                          IDC_ADV_CONVERT_ONLY,        IDC_PRESET_LOAD,           IDC_PRESET_SAVE,
                          IDC_PRESET_DELETE,           IDC_TRIM_TOTAL_HOURS_DOWN, IDC_TRIM_TOTAL_MINUTES_DOWN,
                          IDC_TRIM_TOTAL_SECONDS_DOWN, IDC_TRIM_TOTAL_FRAMES_UP,  IDC_TRIM_TOTAL_FRAMES_DOWN};
// The arrows that repeat while held.
constexpr auto kRepeating = JoinIds(kPlacementSteps, kTrimSpinners);

// Both tabs share the panel. The trim page is the one part that differs, and
// ApplyVideoPanelControls tests for it separately.
bool VideoTab(int tab) { return tab == kTabVideo || tab == kTabDvd; }

}  // namespace

CVideoPanel::CVideoPanel(IPageHost& host) : m_host(host) {}

CVideoPanel::~CVideoPanel() = default;

// The order matters: the trim fields have to exist before SetupVideoPanelExtras connects them, and
// the slider ranges have to be set before it puts the stored values back. The host must already
// have created every control named here, because the results of Button and ScrollBar are used
// without a null test.
void CVideoPanel::SetupVideoPanelControls()
{
    m_host.Button(IDC_SCREEN_ASPECT)->SetFont("Arial", 12, 0, 700, false);
    m_host.Button(IDC_PICTURE_SIZE)->LoadLabel(-84, 2, skin::StringId(res::IDS_RESOLUTION_LABEL), 0x100000, 0);
    m_host.Button(IDC_SCREEN_ASPECT)->LoadLabel(-84, 2, skin::StringId(res::IDS_SCREEN_ASPECT_LABEL), 0x100000, 0);
    m_host.Button(IDC_FRAME_RATE)->LoadLabel(-84, 2, skin::StringId(res::IDS_FRAME_RATE_LABEL), 0x100000, 0);
    m_host.Button(IDC_AUDIO_FORMAT)->LoadLabel(-84, 2, skin::StringId(res::IDS_SOUND_LABEL), 0x100000, 0);
    skin::CSkinScrollBar* quality = m_host.ScrollBar(IDC_SLIDER_VIDEO_QUALITY);
    quality->SetFont("Arial", 12, 0, 700, false);
    quality->SetRange(19, 0, 4);
    quality->SetDrawStyle(3, 0xB2B2B2, 0x979797, 0, 0, 0xE5E5E5);
    quality->LoadLabel(-84, 2, skin::StringId(res::IDS_VIDEO_QUALITY_LABEL), 0x100000, 1);
    m_host.UpdateQualitySlider(1);
    // The CD page's bitrate slider reports through the same message. Its labels are drawn by the window and
    // by the slider itself: in one font of its own.
    skin::CSkinScrollBar* bitrate = m_host.ScrollBar(IDC_SLIDER_RIP_BITRATE);
    bitrate->SetFont("Arial", 12, 0, 400, false);
    bitrate->SetRange(15, 0, 1);
    bitrate->SetDrawStyle(3, 0xB2B2B2, 0x979797, 0, 0, 0xE5E5E5);
    bitrate->LoadLabel(-74, 2, skin::StringId(res::IDS_AUDIO_BITRATE), 0x100000, 1);
    // The hour arrows carry the caption of their row. The start row's arrow also gets the hour
    // unit further down, with a last argument of 1 where the caption has 0.
    m_host.Button(IDC_TRIM_START_HOURS_UP)
        ->LoadLabel(-109, 3, skin::StringId(res::IDS_START_TIME_LABEL), 0x100000, 0);
    m_host.Button(IDC_TRIM_END_HOURS_UP)->LoadLabel(-109, 3, skin::StringId(res::IDS_END_TIME_LABEL), 0x100000, 0);
    m_host.Button(IDC_TRIM_TOTAL_HOURS_UP)
        ->LoadLabel(-109, 3, skin::StringId(res::IDS_TOTAL_TIME_LABEL), 0x100000, 0);
    m_host.Button(IDC_TRIM_START_HOURS_UP)->LoadLabel(-23, -14, skin::StringId(res::IDS_HOUR), 0x100000, 1);
    m_host.Button(IDC_TRIM_START_MINUTES_UP)->LoadLabel(-23, -14, skin::StringId(res::IDS_MIN), 0x100000, 1);
    m_host.Button(IDC_TRIM_START_SECONDS_UP)->LoadLabel(-23, -14, skin::StringId(res::IDS_SEC), 0x100000, 1);
    m_host.Button(IDC_TRIM_START_FRAMES_UP)->LoadLabel(-23, -14, skin::StringId(res::IDS_FRAME), 0x100000, 1);
    CreateTrimEditFields();
    // This has to follow CreateTrimEditFields: it connects the fields that exist at this moment,
    // and one created later would never report the end of its editing.
    SetupVideoPanelExtras();
    for (int id : kRepeating)
        m_host.Button(id)->SetAutoRepeat(true, 500, 150);
    for (int id : {IDC_ADV_COPY_TO_CARD, IDC_ADV_CONVERT_ONLY, IDC_PRESET_LOAD, IDC_PRESET_SAVE, IDC_PRESET_DELETE})
        m_host.Button(id)->SetCaption(skin::StringId(FindControl(id)->caption), 0, 0, 0, 0x909090);
}

// The fields are children of the host window, which deletes them. The panel keeps plain pointers
// in the order of kTrimFieldIds.
void CVideoPanel::CreateTrimEditFields()
{
    // The first pointer stands for the whole set, so a second call creates no duplicates.
    if (m_pTrimEdit[0])
        return;
    for (size_t i = 0; i < 12; ++i) {
        auto* e = new QLineEdit(m_host.Window());
        e->setMaxLength(2);
        // The pattern also accepts an empty field and a single digit, so code that reads a field
        // must cope with both. The validator is a child of the field and goes with it.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), e));
        e->setAlignment(Qt::AlignCenter);
        e->setFrame(true);
        // This is a placeholder size. LayoutVideoPanelButtons sets the real rectangle from the
        // layout model.
        e->setGeometry(0, 0, 10, 10);
        // The id ties the field to its place in the layout and to TrimEdit: index 4, for example,
        // gets id 207.
        skin::SetCtrlId(e, kTrimFieldIds[i]);
        // Indexes 8 to 11 are the total's fields, ids 208, 213, 214 and 217, which the user can't
        // type into.
        if (i >= 8)
            e->setReadOnly(true);
        e->hide();
        m_pTrimEdit[i] = e;
    }
}

// The ids don't run in field order, so the field is searched for rather than computed: id 213 is
// found at index 9. Before the fields are created every id gives null.
QLineEdit* CVideoPanel::TrimEdit(int id) const
{
    for (QLineEdit* e : m_pTrimEdit)
        if (e && skin::CtrlId(e) == id)
            return e;
    return nullptr;
}

void CVideoPanel::HideTrimFields()
{
    for (QLineEdit* e : m_pTrimEdit)
        if (e)
            e->hide();
}

// The call is queued even when made on the GUI thread, so fn runs later and calls from one thread
// run in the order they were posted. The caller may have returned by then: fn must hold copies,
// not references to its locals.
void CVideoPanel::OnGuiThread(std::function<void()> fn)
{
    QMetaObject::invokeMethod(&m_context, std::move(fn), Qt::QueuedConnection);
}

// Besides the texts this sets m_bVideoSelected when a tab other than the DVD tab shows. With
// several videos selected, the first selected row in list order is the one named.
void CVideoPanel::UpdateVideoSelectionText()
{
    skin::CVXListView* videos = m_host.List(IDC_LIST_VIDEOS_PC);
    // The count is tested first so that the list is walked only when something is selected. The
    // lock lives inside the lambda and is released before the row's text is read below; -1 means
    // that no row was found.
    const int row = videos->GetSelectedCount() > 0 ? [videos] {
        auto lock = videos->Lock();
        for (int r = 0; r < videos->GetItemCount(); ++r)
            if (videos->IsItemSelected(r))
                return r;
        return -1;
    }() : -1;
    if (m_host.CurrentTab() == kTabDvd) {
        m_strVideoSelection.clear();
        m_strEstimateText.clear();
        m_strFitText.clear();
        return;
    }
    if (row < 0) {
        m_strVideoSelection = res::LoadString(res::IDS_SELECT_VIDEO_LEFT);
        m_strEstimateText = m_strFitText = res::LoadString(res::IDS_NO_VIDEO_SELECTED);
        m_bVideoSelected = false;
        return;
    }
    m_bVideoSelected = true;
    m_strVideoSelection =
        res::LoadString(res::IDS_FILE_SELECTED) + "\"" + videos->GetSubItemText(row, 1).value_or("") + "\"";
    // A computed estimate, or the waiting text of a running one, stays in place. The hints are
    // written only while m_bSizeEstimateShown is false.
    if (!m_bSizeEstimateShown) {
        m_strEstimateText = res::LoadString(res::IDS_ESTIMATE_HINT);
        m_strFitText = res::LoadString(res::IDS_FIT_TO_SIZE_HINT);
    }
}

// Visibility is worked out afresh from the tab, m_bAdvancedMode and m_iPanelPage, so the call can
// be repeated at will. It also records the mode in m_iPanelState, which ShowVideoPanel compares to
// find out whether the layout has changed.
void CVideoPanel::ApplyVideoPanelControls()
{
    const int tab = m_host.CurrentTab();
    const bool adv = VideoTab(tab) && m_bAdvancedMode;
    m_iPanelState = adv ? 1 : 0;
    // The fallback is stored, not just applied for this call: someone who leaves the trim page for
    // the DVD tab finds page 0 on returning to the video tab.
    if (tab == kTabDvd && m_iPanelPage == 3)
        m_iPanelPage = 0;
    const int p = m_iPanelPage;
    // This comes after the fallback above, because the pressed page button and the refreshed
    // captions both follow m_iPanelPage.
    if (adv)
        RefreshPanelPage();
    // An id without a control is skipped, so the lists may name controls that the host doesn't
    // have.
    auto show = [&](int id, bool on) {
        if (QWidget* w = m_host.Item(id))
            w->setVisible(on);
    };
    for (int id : kPanelPages)
        show(id, adv);
    // No trim on the DVD tab: the DVD job never cuts.
    if (tab == kTabDvd)
        show(IDC_PANEL_PAGE3, false);
    for (int id : {IDC_PICTURE_SIZE, IDC_FRAME_RATE, IDC_SLIDER_VIDEO_QUALITY, IDC_AUDIO_FORMAT})
        show(id, adv && p == 0);
    for (int id : kPlacement) {
        show(id, adv && p == 1);
        if (adv && p == 1)
            if (auto* b = m_host.Button(id))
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
    if (VideoTab(tab)) {
        // These are hidden for the advanced panel only. In simple mode their visibility is left as
        // it is.
        for (int id : {IDC_QUALITY_LEVEL0, IDC_QUALITY_LEVEL1, IDC_QUALITY_LEVEL2, IDC_QUALITY_LEVEL3,
                       IDC_QUALITY_LEVEL4, IDC_QUALITY_LEVEL5})
            if (adv)
                show(id, false);
        for (int id :
             {IDC_ASPECT_WIDE, IDC_ASPECT_CINEMA, IDC_ASPECT_NORMAL, IDC_CLEAR_ALT_CARD_KIND, IDC_SET_ALT_CARD_KIND})
            show(id, false);
        m_boxVideoPanel.SetVisible(false);
    }
    // The watcher runs only while the trim page of the video tab shows, also when the page shows again on a
    // return to the advanced panel or to the tab.
    if (!trim)
        m_trimWatch.stop();
    else if (!m_trimWatch.isActive())
        m_trimWatch.start(500);
}

// A change of mode or an explicit relayout does the full work: controls, layout, then the page.
// forceControls alone applies the controls without moving anything, and the window is repainted in
// every case.
void CVideoPanel::ShowVideoPanel(bool forceControls, bool relayout, bool updateButtons)
{
    const bool adv = VideoTab(m_host.CurrentTab()) && m_bAdvancedMode;
    // This has to be read before ApplyVideoPanelControls, which overwrites m_iPanelState. With a
    // state of 0 and the advanced mode just switched on, 1 differs from 0 and the panel is laid
    // out.
    const bool changed = relayout || (adv ? 1 : 0) != m_iPanelState;
    if (changed || forceControls)
        ApplyVideoPanelControls();
    if (changed) {
        m_host.LayOutControls();
        if (adv)
            SelectPanelPage(m_iPanelPage);
    }
    if (updateButtons)
        m_host.UpdateButtons();
    m_host.RepaintWindow();
}

// The positions come from the layout model and depend on the dialog's current size, so this has to
// run again after a resize. Controls in l.at are only moved and keep their size unless it is set
// below; the trim fields get a whole rectangle.
void CVideoPanel::LayoutVideoPanelButtons()
{
    const convert::PanelLayout l = convert::LayoutVideoPanel(m_host.GetDialogWidth(), m_host.GetDialogHeight());
    for (const auto& [id, at] : l.at)
        if (QWidget* w = m_host.Item(id))
            w->move(at.first, at.second);
    if (QWidget* slider = m_host.Item(IDC_SLIDER_VIDEO_QUALITY))
        slider->resize(158, 32);
    for (int id : {IDC_PICTURE_SIZE, IDC_FRAME_RATE, IDC_AUDIO_FORMAT})
        if (QWidget* w = m_host.Item(id))
            w->resize(158, 16);
    // The estimate button takes its whole caption.
    if (QWidget* w = m_host.Item(IDC_ESTIMATE_SIZE))
        w->resize(158, 20);
    for (QLineEdit* e : m_pTrimEdit) {
        if (!e)
            continue;
        // A field that the model doesn't place keeps its present rectangle.
        const auto it = l.edits.find(skin::CtrlId(e));
        if (it != l.edits.end())
            e->setGeometry(it->second.left, it->second.top, it->second.Width(), it->second.Height());
    }
    m_rcPanelText = {l.panelText.left, l.panelText.top, l.panelText.right, l.panelText.bottom};
}

// m_iPanelPage isn't touched, so the advanced panel opens again on the page it was left on.
void CVideoPanel::OnToggleAdvancedPanel()
{
    if (!VideoTab(m_host.CurrentTab()))
        return;
    if (m_bAdvancedMode) {
        m_bAdvancedMode = false;
    } else {
        m_bAdvancedMode = true;
        // Opening the panel drops the old estimate. The flag has to be cleared before
        // UpdateVideoSelectionText, which otherwise would not write the hints.
        m_bSizeEstimateShown = false;
        UpdateVideoSelectionText();
    }
    m_host.ShowTabPage();
    ShowVideoPanel(false, false, true);
}

// Page 2 has no branch because its texts are set by UpdateVideoSelectionText and by the estimate
// job.
void CVideoPanel::RefreshPanelPage()
{
    // The shown page's button is held in state 3, and 0 releases the others, so exactly one looks
    // chosen.
    for (int i = 0; i < 4; ++i)
        if (auto* b = m_host.Button(kPanelPages[i]))
            b->SetForcedState(i == m_iPanelPage ? 3 : 0);
    if (m_iPanelPage == 0) {
        // Face changes clear the labels: they are set again with the captions.
        m_host.Button(IDC_PICTURE_SIZE)->LoadLabel(-84, 2, skin::StringId(res::IDS_RESOLUTION_LABEL), 0x100000, 0);
        m_host.Button(IDC_FRAME_RATE)->LoadLabel(-84, 2, skin::StringId(res::IDS_FRAME_RATE_LABEL), 0x100000, 0);
        m_host.Button(IDC_AUDIO_FORMAT)->LoadLabel(-84, 2, skin::StringId(res::IDS_SOUND_LABEL), 0x100000, 0);
        m_host.Button(IDC_PICTURE_SIZE)->SetCaptionText(g_Settings.Get(settings::kPictureSize));
        m_host.Button(IDC_FRAME_RATE)->SetCaptionText(g_Settings.Get(settings::kFrameRate));
        m_host.Button(IDC_AUDIO_FORMAT)->SetCaptionText(g_Settings.Get(settings::kAudioFormat));
        m_host.UpdateQualitySlider(1);
    } else if (m_iPanelPage == 1) {
        UpdatePlacementCaptions();
    } else if (m_iPanelPage == 3) {
        ShowTrimTimes();
    }
}

// Out-of-range pages are pulled in, so -1 gives 0 and 7 gives 3; on the DVD tab
// ApplyVideoPanelControls then turns 3 into 0. Calling it with the current page is a way to
// refresh that page, and RunPicker does so.
void CVideoPanel::SelectPanelPage(int page)
{
    m_iPanelPage = std::clamp(page, 0, 3);
    ApplyVideoPanelControls();
    m_host.RepaintWindow();
}

void CVideoPanel::OnPanelPage0()
{
    if (m_iPanelPage != 0)
        SelectPanelPage(0);
}

void CVideoPanel::OnPanelPage1()
{
    if (m_iPanelPage != 1)
        SelectPanelPage(1);
}

// The texts are set before the page is selected, so the repaint inside SelectPanelPage doesn't
// show old ones.
void CVideoPanel::OnPanelPage2()
{
    if (m_iPanelPage == 2)
        return;
    UpdateVideoSelectionText();
    SelectPanelPage(2);
    UpdateVideoSelectionText();
    m_host.RepaintWindow();
}

void CVideoPanel::OnPanelPage3()
{
    if (m_iPanelPage == 3 || m_host.CurrentTab() != kTabVideo)
        return;
    // In advanced mode this fills the fields through ShowTrimTimes and starts the watcher too. The
    // start below then only restarts the interval, so the first tick comes a full 500 ms after the
    // page has been filled.
    SelectPanelPage(3);
    // The watcher: a 500 ms timer on this thread while the trim page of the video tab shows.
    m_trimWatch.start(500);
}

// The screen-size choice is kept as read; its button only holds a label.
void CVideoPanel::OnScreenAspect() {}

void CVideoPanel::OnAspectCinema()
{
    // The choice stays fixed while a job holds the busy slot.
    if (m_host.BusySlot().IsTaken())
        return;
    const int flags = g_Settings.Get(settings::kVideoFlags);
    // Bit 0x10 is cleared and 0x20 set in one write, and the other flags are kept: 0x13 becomes
    // 0x23.
    g_Settings.Set(settings::kVideoFlags, (flags & ~0x10) | 0x20);
    m_host.UpdateOptionButtons();
    m_host.RepaintWindow();
}

namespace {

// One picker ties an option table to the setting that stores the chosen row and to the button,
// named by its control id, that the list opens from.
struct Picker {
    convert::OptionTable table;
    settings::TextField field;
    int anchor;
    const char* face;  // the list's face: the frame-rate and sound rows line up their numbers in a fixed pitch
};

}  // namespace

// The chosen row's text itself is stored, not its index. RefreshPanelPage can therefore show the
// setting as the button's caption without looking it up in the table.
static void RunPicker(CVideoPanel& panel, IPageHost& dlg, const Picker& p)
{
    panel.SelectPanelPage(panel.PanelPage());
    skin::Rect anchor{};
    if (auto* b = dlg.Button(p.anchor))
        b->GetPlaceholderRect(anchor);
    convert::PanelRect r = convert::PickerPopupRect({anchor.left, anchor.top, anchor.right, anchor.bottom});
    // The list ends above the card's free-space bar rather than covering it (it scrolls when that is short).
    if (QWidget* gauge = dlg.Item(IDC_CARD_GAUGE)) {
        // The gauge's geometry is relative to the window, so its top is mapped to screen
        // coordinates before it is compared with the popup.
        const int gaugeTop = dlg.Window()->mapToGlobal(gauge->geometry().topLeft()).y();
        // With the gauge at 600 and the button ending at 500, a list reaching 640 is cut to 598.
        // With the gauge at 501 the limit would be 499, above the button's own bottom edge, so the
        // list is left uncut.
        if (r.bottom > gaugeTop - 2 && gaugeTop - 2 > anchor.bottom)
            r.bottom = gaugeTop - 2;
    }
    // The selector is given a pointer to these rows, so they have to be declared before it and
    // outlive it.
    const std::vector<std::string> rows = convert::OptionRows(p.table);
    skin::CDlgSelector selector(nullptr, r.left, r.top, r.right, r.bottom, 0xE5E5E5, 0x8C8C8C, &rows, 2);
    selector.SetListFont(p.face, 17, 0, 400);
    selector.DoModal();
    const int chosen = selector.GetSelected();
    // A result outside the rows, such as -1, leaves the setting as it was.
    if (chosen < 0 || chosen >= static_cast<int>(rows.size()))
        return;
    g_Settings.Set(p.field, rows[static_cast<size_t>(chosen)]);
    // The page is refreshed after the setting is stored, because the button's caption is read back
    // from the settings.
    panel.SelectPanelPage(panel.PanelPage());
}

void CVideoPanel::OnPickPictureSize()
{
    RunPicker(*this, m_host, {convert::OptionTable::PictureSizes, settings::kPictureSize, IDC_PICTURE_SIZE, "Arial"});
}

void CVideoPanel::OnPickFrameRate()
{
    RunPicker(*this, m_host, {convert::OptionTable::FrameRates, settings::kFrameRate, IDC_FRAME_RATE, "Courier New"});
}

void CVideoPanel::OnPickAudioFormat()
{
    RunPicker(*this, m_host,
              {convert::OptionTable::AudioFormats, settings::kAudioFormat, IDC_AUDIO_FORMAT, "Courier New"});
}

void CVideoPanel::OnScrollPos(intptr_t, intptr_t lParam)
{
    // The bar's position now, not the one the report carries: reports queue up (the start and each move from
    // code post one), and a stale one acted on would move the bar back and report again, for ever.
    auto* bar = reinterpret_cast<skin::CSkinScrollBar*>(lParam);
    // The pointer is compared with the two known sliders before it is used, so a report from
    // another bar is dropped without being dereferenced.
    if (bar != m_host.ScrollBar(IDC_SLIDER_VIDEO_QUALITY) && bar != m_host.ScrollBar(IDC_SLIDER_RIP_BITRATE))
        return;
    const int pos = static_cast<int>(bar->GetPos());
    if (bar == m_host.ScrollBar(IDC_SLIDER_VIDEO_QUALITY)) {
        m_host.Window()->setFocus();
        const int q = convert::QualityFromSliderPos(pos);
        // Only a changed quality is stored and sent back to the slider. A report that brings the
        // value already stored ends here, which keeps the slider's own update from echoing.
        if (q != g_Settings.Get(settings::kVideoQuality)) {
            g_Settings.Set(settings::kVideoQuality, q);
            m_host.UpdateQualitySlider(0);
        }
    } else if (bar == m_host.ScrollBar(IDC_SLIDER_RIP_BITRATE)) {
        // The stored index counts from 1, the slider from 0: position 0 is stored as 1.
        g_Settings.Set(settings::kRipBitrateIndex, pos + 1);
        m_host.UpdateBitrateSlider(0);
    }
    m_host.RepaintWindow();
}

// Each value is loaded by itself, so the four belong together only if no other thread changes them
// during the copy. The panel writes them in OnPlacementArrow.
convert::PictureAdjustArray CVideoPanel::PictureAdjust() const
{
    convert::PictureAdjustArray a;
    for (size_t i = 0; i < 4; ++i)
        a[i] = m_iPictureAdjust[i].load();
    return a;
}

// The step is tried on a copy, and the members change only when ApplyPlacementStep accepts it. The
// captions are refreshed either way.
void CVideoPanel::OnPlacementArrow(int id)
{
    convert::PictureAdjustArray a = PictureAdjust();
    if (convert::ApplyPlacementStep(a, id))
        for (size_t i = 0; i < 4; ++i)
            m_iPictureAdjust[i] = a[i];
    UpdatePlacementCaptions();
}

void CVideoPanel::UpdatePlacementCaptions()
{
    const convert::PictureAdjustArray a = PictureAdjust();
    const QFontMetrics fm(m_host.SmallFont());
    // An empty caption brings back the general label. Otherwise the text is centred on x = 21 by
    // its measured width: a caption 50 pixels wide starts at 21 - 25 = -4.
    const std::string pos = convert::PositionCaption(a);
    if (!pos.empty())
        m_host.Button(IDC_POS_UP)
            ->SetLabel(21 - fm.horizontalAdvance(QString::fromStdString(pos)) / 2, -20, pos, 0x100000, 0);
    else
        m_host.Button(IDC_POS_UP)->LoadLabel(-8, -20, skin::StringId(res::IDS_POSITION), 0x100000, 0);
    const std::string str = convert::StretchCaption(a);
    if (!str.empty())
        m_host.Button(IDC_STRETCH_TALLER)
            ->SetLabel(21 - fm.horizontalAdvance(QString::fromStdString(str)) / 2, -20, str, 0x100000, 0);
    else
        m_host.Button(IDC_STRETCH_TALLER)->LoadLabel(-22, -20, skin::StringId(res::IDS_STRETCH_SHRINK), 0x100000, 0);
    // The preview is a button painted by DrawScreenPreview, which reads the new values when it is
    // redrawn.
    m_host.Button(IDC_SCREEN_PREVIEW)->update();
    m_host.RepaintWindow();
}

void CVideoPanel::DrawScreenPreview(skin::Canvas& dc, int x, int y, int w, int h)
{
    const convert::PictureAdjustArray a = PictureAdjust();
    const auto r =
        convert::ComputePreview(static_cast<uint32_t>(g_Settings.Get(settings::kVideoFlags)), a, x, y, w, h);
    auto rect = [](const convert::PanelRect& p) { return skin::Rect{p.left, p.top, p.right, p.bottom}; };
    // When the picture covers the screen exactly, the outline and the first fill are left out, as
    // nothing would stick out or stay uncovered.
    const bool differs = !(r.picture == r.screen);
    if (differs)
        skin::DrawStyledRect(dc, rect(r.screen), 4, 0x302020);
    // The picture is filled twice. The first pass may reach the inner area, the second only the
    // screen, so the first colour remains just where the picture runs over the screen's edge. With
    // a screen from 10 to 90 and a picture from 0 to 100, that is 0 to 10 and 90 to 100, as far as
    // the inner area reaches.
    dc.SetClip(rect(r.inner));
    if (differs)
        dc.FillRect(rect(r.picture), 0x4040F0);
    dc.SetClip(rect(r.screen));
    dc.FillRect(rect(r.picture), 0xFF6060);
    // The clip is lifted again so that later painting on this canvas isn't cut to the screen.
    dc.ClearClip();
}

convert::VideoPlacement CVideoPanel::TakePlacement() const
{
    convert::VideoPlacement p;
    p.videoFlags = static_cast<uint32_t>(g_Settings.Get(settings::kVideoFlags));
    p.adjust = PictureAdjust();
    return p;
}

// Everything is copied by value, so a job can work from the snapshot while the user goes on
// changing the panel.
convert::EncodePanelSnapshot CVideoPanel::TakePanelSnapshot() const
{
    convert::EncodePanelSnapshot s;
    s.videoFlags = static_cast<uint32_t>(g_Settings.Get(settings::kVideoFlags));
    // A stored quality outside the range is clamped here, so the conversion gets a usable one.
    s.videoQuality = ClampQuality(g_Settings.Get(settings::kVideoQuality));
    s.pictureSize = g_Settings.Get(settings::kPictureSize);
    s.frameRate = g_Settings.Get(settings::kFrameRate);
    s.audioFormat = g_Settings.Get(settings::kAudioFormat);
    s.advancedMode = m_bAdvancedMode;
    s.pictureAdjust = PictureAdjust();
    // The trim with its own video: the filler gives it to that video only, every other converts whole.
    convert::CopyTrimToPanel(m_Trim, s);
    return s;
}

// The bodies receive their dialog as an argument and capture nothing, so one registration serves
// each dialog that starts a job. The two estimates share one body and differ in its last argument.
void CVideoPanel::RegisterVideoPanelJobs()
{
    RegisterJobBody<IPageHost>(JOB_SIZE_ESTIMATE_AVI, [](IPageHost& dlg, CThread& job) {
        return dlg.VideoPanel().EstimateSizeJob(job, false);
    });
    RegisterJobBody<IPageHost>(JOB_SIZE_ESTIMATE_MP4, [](IPageHost& dlg, CThread& job) {
        return dlg.VideoPanel().EstimateSizeJob(job, true);
    });
    RegisterJobBody<IPageHost>(JOB_BATCH_CONVERT,
                               [](IPageHost& dlg, CThread& job) { return dlg.BatchPage().BatchConvertJob(job); });
    RegisterJobBody<IPageHost>(JOB_DVD_CONVERT,
                               [](IPageHost& dlg, CThread& job) { return dlg.DvdPage().DvdConvertJob(job); });
}

void CVideoPanel::SetupVideoPanelExtras()
{
    m_trimWatch.setInterval(500);
    QObject::connect(&m_trimWatch, &QTimer::timeout, &m_context, [this] { OnTrimWatchTick(); });
    // OnTrimWatchTick takes the finished field's value first, and WriteTrimFields then writes the
    // fields again. In the other order the typed text would be overwritten before it was read.
    for (QLineEdit* e : m_pTrimEdit)
        if (e)
            QObject::connect(e, &QLineEdit::editingFinished, &m_context, [this, e] {
                OnTrimWatchTick(e);
                WriteTrimFields();
            });
    m_host.Button(IDC_SCREEN_PREVIEW)->SetCaptionText("");
    m_host.Button(IDC_SCREEN_PREVIEW)->SetDrawCallback([this](skin::Canvas& dc, int x, int y, int w, int h) {
        DrawScreenPreview(dc, x, y, w, h);
    });
    // Setting a slider's range reports position 0: the stored values are put back on the sliders, so the
    // last report each slider sends is its own value.
    m_host.UpdateQualitySlider(1);
    m_host.UpdateBitrateSlider(1);
    // The start-up estimate comes last, because its request copies the panel's settings and
    // placement at this point.
    StartStartupEstimate();
}
