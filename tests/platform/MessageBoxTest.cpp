/*
 * Checks how a message box request is answered without a real dialog: 0 with no presenter, the
 * presenter's answer when one is set, and a fixed answer by button set while the program closes.
 * Presenter and closing state are global, so the tests set what they need and put it back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <thread>

#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "tests/support/TestEnv.h"

using namespace platform;

TEST(MessageBox, NoPresenterAnswersZero)
{
    SetMessageBoxPresenter({});
    EXPECT_EQ(ShowMessageBox("hello"), 0);
}

TEST(MessageBox, WorkerGetsScriptedAnswerFromGuiThread)
{
    UiBridge::ResetClosing();
    std::string seenText;
    unsigned seenType = 99;
    SetMessageBoxPresenter([&](const MessageBoxRequest& r) {
        EXPECT_TRUE(UiBridge::IsGuiThread());
        seenText = r.text;
        seenType = r.type;
        return IDYES;
    });
    std::atomic<int> answer{-1};
    // The presenter runs on the GUI thread, so this thread must wait with `WaitTill` before it
    // joins; joining first would leave the worker without an answer.
    std::thread t([&] { answer = ShowMessageBox("Overwrite?\n\n/card/a.avi", MB_YESNO | MB_ICONQUESTION); });
    EXPECT_TRUE(zvtest::WaitTill([&] { return answer != -1; }));
    t.join();
    EXPECT_EQ(answer, IDYES);
    EXPECT_EQ(seenText, "Overwrite?\n\n/card/a.avi");
    EXPECT_EQ(seenType, MB_YESNO | MB_ICONQUESTION);
    SetMessageBoxPresenter({});
}

TEST(MessageBox, ClosingAnswersByButtonSet)
{
    struct Case {
        unsigned type;
        int expected;
    } cases[] = {
        {MB_OK, IDOK},       {MB_OKCANCEL, IDCANCEL},  {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL},
        {MB_YESNO, IDNO},    {MB_YESNO | 0x100, IDNO}, {MB_RETRYCANCEL, IDCANCEL},
        {0x9998, IDCANCEL},  {0x9999, IDCANCEL},       {0x9997, IDOK},
        {MB_ICONHAND, IDOK},
    };
    bool shown = false;
    SetMessageBoxPresenter([&](const MessageBoxRequest&) {
        // 99 matches no expected answer, so a box shown while closing would fail the comparison as
        // well as the flag.
        shown = true;
        return 99;
    });
    UiBridge::BeginClosing();
    for (const Case& c : cases)
        EXPECT_EQ(ShowMessageBox("x", c.type), c.expected) << std::hex << c.type;
    UiBridge::ResetClosing();
    EXPECT_FALSE(shown);
    SetMessageBoxPresenter({});
}
