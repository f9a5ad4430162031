#pragma once
// Pieces the window tests share: a folder picker driven like a user, a row clicked, the settings file read
// back, and a fixture that hands the settings back as it found them.
#include <QApplication>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/MainDlg.h"
#include "app/MainDlgIds.h"
#include "app/MainDlgServices.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "skin/VXListView.h"
#include "tests/app/AppWindow.h"
#include "tests/support/TestEnv.h"

namespace zvtest {

// Drives the next folder picker: it starts in `folder`, which is chosen (empty: cancelled).
class FolderPicker {
public:
    explicit FolderPicker(std::string folder) : m_folder(std::move(folder))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d || d == m_last)
                return;
            m_last = d;
            ++seen;
            if (m_folder.empty()) {
                d->reject();
                return;
            }
            d->setDirectory(QString::fromStdString(m_folder));
            static_cast<QDialog*>(d)->accept();
        });
        m_timer.start();
    }
    int seen = 0;  // pickers handled

private:
    std::string m_folder;
    QTimer m_timer;
    QPointer<QFileDialog> m_last;
};

using SettingsFile = std::array<std::uint8_t, settings::kFileSize>;

// The settings file as it stands on disk.
inline SettingsFile SettingsFileBytes()
{
    SettingsFile out{};
    const std::string bytes = ReadFile(SettingsFilePath());
    EXPECT_EQ(bytes.size(), settings::kFileSize);
    std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size()));
    return out;
}

// A little-endian 32-bit number of the settings file.
inline int IntAt(const SettingsFile& f, std::size_t offset)
{
    return static_cast<int>(f[offset] | f[offset + 1] << 8 | f[offset + 2] << 16 | f[offset + 3] << 24);
}

// Paints the list so its rows can be hit; the centre of a row as a point of the list, nothing when the row
// is not painted.
inline std::optional<QPoint> RowCentre(CMainDlg& dlg, skin::CVXListView* list, int row)
{
    list->grab();
    QApplication::processEvents();
    const auto rects = list->VisibleRowRects();
    const size_t i = static_cast<size_t>(row - list->GetFirstVisibleRow());
    if (i >= rects.size())
        return std::nullopt;
    const skin::Rect& r = rects[i];
    return list->mapFrom(&dlg, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

// A DELETE on a card list has ended: the busy slot is free, the lists take clicks again and the card's new
// listing is shown.
inline void WaitCardDeleteDone(CMainDlg& dlg)
{
    ASSERT_TRUE(WaitTill(
        [&] {
            return !dlg.BusySlot().IsTaken() && dlg.List(mainwin::IDC_LIST_MUSIC_CARD)->isEnabled() &&
                   !dlg.Media().IsListingCard();
        },
        15000))
        << "the delete did not end";
}

// Clicks a row the way a user does.
// Clicks the window's control `id` at its centre; it must be shown and enabled.
inline void PressItem(CMainDlg& dlg, int id)
{
    QWidget* w = dlg.Item(id);
    ASSERT_NE(w, nullptr) << id;
    ASSERT_TRUE(w->isVisible() && w->isEnabled()) << "button " << id << " cannot be pressed";
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

inline void ClickRow(CMainDlg& dlg, skin::CVXListView* list, int row, Qt::KeyboardModifiers mods = {})
{
    const auto at = RowCentre(dlg, list, row);
    ASSERT_TRUE(at) << "row " << row << " not painted";
    QTest::mouseClick(list, Qt::LeftButton, mods, *at);
}

// Double-clicks a row as the window system delivers it: press, release, press, double click, release.
inline void DoubleClickRow(CMainDlg& dlg, skin::CVXListView* list, int row)
{
    const auto at = RowCentre(dlg, list, row);
    ASSERT_TRUE(at) << "row " << row << " not painted";
    QTest::mousePress(list, Qt::LeftButton, {}, *at);
    QTest::mouseRelease(list, Qt::LeftButton, {}, *at);
    QTest::mousePress(list, Qt::LeftButton, {}, *at);
    QTest::mouseDClick(list, Qt::LeftButton, {}, *at);
    QTest::mouseRelease(list, Qt::LeftButton, {}, *at);
}

// Drops files from a file manager onto a list, as one drag, and lets the list take them in.
inline void DropFiles(skin::CVXListView* list, const std::vector<std::string>& files)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& f : files)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(list, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(list, &drop);
    QApplication::processEvents();
}

// Files dropped on the current page's PC list one at a time, as a drag of several brings them: with `more`
// set a file waits for the rest of the drag.
class PcListDrag {
public:
    void Drop(CMainDlg& dlg, const std::string& path, int more)
    {
        m_files.push_back(path);
        if (more)
            return;
        DropFiles(dlg.Services().PcList(dlg.CurrentTab()), m_files);
        m_files.clear();
    }

private:
    std::vector<std::string> m_files;
};

// The started window's tests: the settings block and file end as they began.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = g_Settings.Snapshot(); }
    void TearDown() override
    {
        win.Close();
        g_Settings.Replace(m_saved.data());
        SaveSettings();
    }
    AppWindow win;

private:
    std::array<std::uint8_t, settings::kBlockSize> m_saved{};
};

}  // namespace zvtest
