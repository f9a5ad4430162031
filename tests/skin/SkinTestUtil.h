#pragma once
// Shared helpers of the skin tests.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

namespace skintest {

// Saves a picture of the widget (or image) as <build>/screenshots/<name>.png.
void Screenshot(QWidget* w, const std::string& name);
void Screenshot(const QImage& img, const std::string& name);

// The visible child widgets of `w` lie wholly inside it and no two of them overlap.
::testing::AssertionResult ChildrenInsideAndApart(const QWidget* w);

// Resizes the widget and has it fill its background with `rgb` (0xRRGGBB): the backdrop of a screenshot.
void Backdrop(QWidget* w, int width, int height, unsigned rgb);

// A Format_RGB32 image of w x h filled with `rgb` (0xRRGGBB).
QImage Image(int w, int h, unsigned rgb);

}  // namespace skintest

#include <QEvent>
#include <vector>

#include "platform/PostedMessage.h"
#include "skin/DialogUnits.h"

namespace skintest {

// A dialog that records its commands and posted messages.
class Host : public QWidget, public skin::CommandTarget {
public:
    explicit Host(QWidget* parent = nullptr) : QWidget(parent) { resize(400, 300); }
    void OnCommand(int id) override
    {
        commands.push_back(id);
        if (onCmd)
            onCmd(id);
    }
    bool event(QEvent* e) override
    {
        if (e->type() == platform::PostedMessage::EventType()) {
            auto* m = static_cast<platform::PostedMessage*>(e);
            messages.push_back({m->message(), m->wParam(), m->lParam()});
            return true;
        }
        return QWidget::event(e);
    }
    struct Msg {
        int message;
        std::intptr_t w, l;
    };
    std::vector<int> commands;
    std::vector<Msg> messages;
    std::function<void(int)> onCmd;
};

}  // namespace skintest
