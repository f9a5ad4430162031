#pragma once
// The program as a user starts it: the application object's start-up (the one main() runs) shows the main
// window offscreen, with every service it wires. The program's boxes and prompts are answered the way a
// user answers them: the real skinned box (or text-entry dialog) is found on the screen and its button
// pressed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/MainApp.h"
#include "app/MainDlg.h"
#include "core/Settings.h"
#include "media/MediaLibrary.h"
#include "media/RemovableMemory.h"
#include "platform/MessageBox.h"
#include "skin/EditNewFolderDlg.h"
#include "skin/SkinMsgBox.h"
#include "tests/support/TestEnv.h"

namespace zvtest {

// Watches the screen (also inside the boxes' own modal loops) for the program's message boxes and text
// prompts; records each and presses the next scripted answer. A box with no answer left gets its safe
// answer (Cancel, else No, else OK; Skip for the overwrite question); a prompt with none is cancelled.
class BoxAnswerer {
public:
    struct Prompt {
        int answer;        // 1 OK, 2 Cancel
        std::string text;  // typed before OK
    };

    BoxAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(5);
    }

    std::deque<int> boxAnswers;  // result codes, in order
    std::deque<Prompt> promptAnswers;
    std::vector<std::string> boxes;  // the texts shown
    std::vector<unsigned> boxTypes;
    std::vector<std::vector<std::string>> boxButtons;  // the captions of each box's buttons
    std::vector<std::vector<int>> boxFaceWidths;       // the width of each box's button faces
    std::vector<QImage> boxShots;                      // each box as shown
    std::vector<std::string> prompts;                  // the starting texts shown
    // Called with each box's text before it is answered (a test that changes the world while a job waits).
    std::function<void(const std::string& text)> beforeAnswer;

    // A visible box of the program, if any (the one found first).
    static skin::CSkinMsgBox* VisibleBox()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<skin::CSkinMsgBox*>(w); box && box->isVisible())
                return box;
        return nullptr;
    }

    // Stops answering (a test that presses the buttons itself).
    void Pause() { m_timer.stop(); }

private:
    static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    void Look()
    {
        if (m_busy)
            return;
        m_busy = true;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto* box = qobject_cast<skin::CSkinMsgBox*>(w)) {
                Answer(*box);
                break;
            }
            if (auto* prompt = qobject_cast<skin::CEditNewFolderDlg*>(w)) {
                Answer(*prompt);
                break;
            }
        }
        m_busy = false;
    }

    void Answer(skin::CSkinMsgBox& box)
    {
        boxes.push_back(box.TextLabel()->text().toStdString());
        boxTypes.push_back(box.Type());
        std::vector<std::string> captions;
        std::vector<int> faces;
        for (int i = 0; i < box.NumButtons(); ++i) {
            captions.push_back(box.Button(i)->CaptionText());
            faces.push_back(box.Button(i)->FaceWidth());
        }
        boxButtons.push_back(captions);
        boxFaceWidths.push_back(faces);
        boxShots.push_back(box.grab().toImage());
        if (beforeAnswer)
            beforeAnswer(boxes.back());
        int code = platform::ClosingAnswerFor(box.Type());
        if (!boxAnswers.empty()) {
            code = boxAnswers.front();
            boxAnswers.pop_front();
        }
        const skin::MsgBoxType t = skin::ResolveMsgBoxType(box.Type(), qobject_cast<skin::CAboutMsgBox*>(&box));
        int button = 0;
        for (int i = 0; i < box.NumButtons(); ++i)
            if (t.results[static_cast<size_t>(i)] == code)
                button = i;
        EXPECT_EQ(t.results[static_cast<size_t>(button)], code)
            << "no button answers " << code << " on: " << boxes.back();
        Click(box.Button(button));
    }

    void Answer(skin::CEditNewFolderDlg& dlg)
    {
        prompts.push_back(dlg.Field(0)->text().toStdString());
        Prompt p{2, {}};
        if (!promptAnswers.empty()) {
            p = promptAnswers.front();
            promptAnswers.pop_front();
        }
        if (p.answer == 1) {
            dlg.Field(0)->setText(QString::fromStdString(p.text));
            Click(dlg.OkButton());
        } else {
            Click(dlg.CancelButton());
        }
    }

    QTimer m_timer;
    bool m_busy = false;
};

// The running program. Open() starts it over the settings as they stand (saved first, as a last run leaves
// them); Close() ends it through the window's close sequence and the application's end, as the Exit button
// does. Boxes and prompts are answered by `ui` from before the start on.
class AppWindow {
public:
    AppWindow() = default;
    ~AppWindow() { Close(); }
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // Returns once the window is up and its start-up list load has ended.
    void Open()
    {
        g_Settings.Set(settings::kWindowLeft, -1);
        g_Settings.Set(settings::kWindowTop, -1);
        ASSERT_TRUE(SaveSettings());
        dlg = app.StartUp();
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(dlg->isVisible());
        ASSERT_TRUE(dlg->IsInitialised());
        // The start-up list load refills the PC lists when it ends.
        ASSERT_TRUE(WaitTill([&] { return !dlg->Media().FileListSlot().IsTaken(); }, 15000));
        QApplication::processEvents();
    }

    // The close sequence (unless a test began it), then the end of the application's run.
    void Close()
    {
        if (!dlg)
            return;
        if (!dlg->IsClosing())
            dlg->CloseWindow();
        const int result = dlg->result();
        dlg = nullptr;
        app.Finish(result);
    }

    CMainDlg* operator->() const { return dlg; }
    CMainDlg& operator*() const { return *dlg; }

    BoxAnswerer ui;
    CMainApp app;
    CMainDlg* dlg = nullptr;
};

// The window over the folder registered as the card on E (fixed-drive mode), started, with the card found and
// shown: the first tick after the card was found lists it once more, never in the middle of a test's clicks.
inline void OpenCardWindow(AppWindow& win)
{
    g_Settings.Set(settings::kFixedDriveMode, 1);
    g_Settings.Set(settings::kFixedDriveLetter, 'E');
    ASSERT_NO_FATAL_FAILURE(win.Open());
    ASSERT_TRUE(WaitTill([&] { return win->RemovableMemory().IsReady() != 0; }, 15000));
    ASSERT_TRUE(WaitTill([&] { return win->LastCardState() == win->RemovableMemory().GetState(); }, 15000));
}

}  // namespace zvtest
