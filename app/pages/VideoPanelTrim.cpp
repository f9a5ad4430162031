// The trim page: the twelve fields, the spinners and the 500 ms watcher that picks up typed times. All on
// the GUI thread; conversions copy the trim through TakePanelSnapshot.
#include <QLineEdit>

#include <cstdio>

#include "app/pages/VideoPanel.h"

#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "convert/VideoListInfo.h"
#include "skin/VXListView.h"
#include "app/pages/DvdPage.h"
#include "res/strings/StringTable.h"
#include "app/MainDlgIds.h"

using namespace mainwin;

void CVideoPanel::WriteTrimFields()
{
    for (size_t i = 0; i < 12; ++i) {
        QLineEdit* e = TrimEdit(kTrimFieldIds[i]);
        if (!e)
            continue;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%2.2i", m_Trim.fields[i]);
        // A box being typed in keeps its text while its value is unchanged (the cursor stays put).
        if (e->hasFocus() && e->text().toInt() == m_Trim.fields[i] && !e->text().isEmpty())
            continue;
        if (e->text() != QString::fromLatin1(buf))
            e->setText(QString::fromLatin1(buf));
    }
}

void CVideoPanel::ShowTrimTimes()
{
    convert::ShowTrimTimes(m_Trim);
    WriteTrimFields();
}

void CVideoPanel::SetTrimFromVideo()
{
    skin::CVXListView* l = m_host.List(IDC_LIST_VIDEOS_PC);
    int row = -1;
    std::string path;
    int64_t hundredths = -1, fps = 0;  // the row's stored duration and frame rate, not its rounded texts
    {
        auto lock = l->Lock();
        for (int r = 0; r < l->GetItemCount() && row < 0; ++r)
            if (l->IsItemSelected(r))
                row = r;
        if (row >= 0) {
            path = l->GetSubItemText(row, convert::kColPath).value_or("");
            if (l->GetSubItemValue(row, convert::kColInfoMarker) == 1) {
                hundredths = l->GetSubItemValue(row, convert::kColDurationHundredths);
                fps = l->GetSubItemValue(row, convert::kColFpsThousandths);
            }
        }
    }
    const std::string before = m_Trim.video.empty() ? m_Trim.unprobed : m_Trim.video;
    if (row < 0) {
        if (before.empty())
            return;
        convert::ClearTrim(m_Trim);
    } else if (!convert::SetTrimFromVideo(m_Trim, path, hundredths, fps)) {
        // A row not probed yet is probed by the page worker; the trim is set by a later call.
        return;
    }
    // An estimate stays while its video stays selected (its probe may end after the estimate).
    if (path != before)
        m_bSizeEstimateShown = false;
    ShowTrimTimes();
}

void CVideoPanel::SetTrimFromDvd()
{
    std::vector<convert::DvdPlayTime> times;
    m_host.DvdPage().CheckedDvdTitles(&times);
    convert::SetTrimFromDvd(m_Trim, times);
}

void CVideoPanel::OnTrimSpinner(int id)
{
    if (!convert::SpinTrim(m_Trim, id))
        return;
    WriteTrimFields();
    m_bSizeEstimateShown = false;
    UpdateVideoSelectionText();
    m_host.RepaintWindow();
}

void CVideoPanel::OnTrimWatchTick(QLineEdit* finished)
{
    if (m_host.CurrentTab() != kTabVideo || m_iPanelPage != 3 || !m_bAdvancedMode) {
        m_trimWatch.stop();
        return;
    }
    std::array<int, 8> typed{};
    for (size_t i = 0; i < 8; ++i)
        if (QLineEdit* c = TrimEdit(kTrimFieldIds[i])) {
            // A field still being typed in is checked once it is complete.
            const bool typing = c != finished && c->hasFocus() && c->text().size() < 2;
            typed[i] = typing ? m_Trim.fields[i] : c->text().left(3).toInt();
        }
    if (!convert::ApplyTypedTrim(m_Trim, typed))
        return;
    WriteTrimFields();
    m_bSizeEstimateShown = false;
    UpdateVideoSelectionText();
    m_host.RepaintWindow();
}
