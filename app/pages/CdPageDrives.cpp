// IDC_BROWSE on the CD page: choosing the CD drive (or a registered CD image).
#include "app/pages/CdPage.h"
#include "app/pages/PageHost.h"
#include "app/MainDlgLogic.h"
#include "net/ServerSettings.h"
#include "skin/DialogUnits.h"
#include "skin/SkinBox.h"
#include "skin/SkinDialog.h"
#include "skin/VXListView.h"
#include "cdrip/CdDrive.h"
#include "core/Settings.h"
#include "platform/DriveMap.h"
#include "platform/MessageBox.h"
#include "res/strings/StringTable.h"
#include "skin/DlgSelector.h"

#include <QCursor>

#include <cdio/cdio.h>

#include <algorithm>

namespace {

std::string DriveKindLabel(const platform::DriveInfo& d)
{
    return d.kind == platform::DriveKind::Image ? "CD image" : "CD drive";
}

}  // namespace

std::vector<CCdPage::CdChoice> CCdPage::ListCdChoices()
{
    std::vector<CdChoice> out;
    auto map = platform::CurrentDriveMap();
    const std::vector<platform::DriveInfo> drives = map ? map->Drives() : std::vector<platform::DriveInfo>{};
    // The devices libcdio knows, by the letter the drive map gives them.
    if (char** devices = cdio_get_devices(DRIVER_DEVICE)) {
        for (char** d = devices; *d; ++d) {
            const std::string dev = *d;
            for (const auto& info : drives)
                if (info.kind == platform::DriveKind::Optical && (info.device == dev || info.root == dev) &&
                    std::none_of(out.begin(), out.end(), [&](const CdChoice& c) { return c.letter == info.letter; }))
                    out.push_back(
                        {info.letter, dev, std::string(1, info.letter) + ":  " + DriveKindLabel(info) + "  " + dev});
        }
        cdio_free_device_list(devices);
    }
    // Registered .cue/.bin images.
    for (const auto& info : drives)
        if (info.kind == platform::DriveKind::Image)
            out.push_back({info.letter, info.root,
                           std::string(1, info.letter) + ":  " + DriveKindLabel(info) + "  " + info.root});
    std::sort(out.begin(), out.end(), [](const CdChoice& a, const CdChoice& b) { return a.letter < b.letter; });
    return out;
}

bool CCdPage::ApplyCdChoice(const CdChoice& choice)
{
    if (!cdrip::OpenCdDevice(choice.path)) {
        // String 375 holds "%s": the path goes in as an argument, never as the format.
        std::string text = res::LoadString(res::IDS_NOT_A_CD_DRIVE);
        if (auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, choice.path);
        platform::ShowMessageBox(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    g_Settings.Set(settings::kCdDriveLetter, choice.letter);
    ScheduleRead();
    return true;
}

void CCdPage::ChooseCdDrive()
{
    const std::vector<CdChoice> choices = ListCdChoices();
    if (choices.empty()) {
        m_host.ShowStatusMessage("No CD drive or CD image is known.", 10);
        m_host.RepaintStatus();
        return;
    }
    std::vector<std::string> items;
    for (const auto& c : choices)
        items.push_back(c.label);
    QWidget* button = m_host.Item(mainwin::IDC_BROWSE);
    const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos();
    skin::CDlgSelector sel(m_host.Window(), at.x(), at.y(), at.x() + 320, at.y() + 200, 0xE5E5E5, 0x8C8C8C, &items,
                           2);
    sel.setWindowTitle(QString::fromStdString(res::LoadString(res::IDS_CHOOSE_CD_DRIVE)));
    sel.DoModal();
    const int row = sel.GetSelected();
    if (row < 0 || row >= static_cast<int>(choices.size()))
        return;
    ApplyCdChoice(choices[static_cast<size_t>(row)]);
}
