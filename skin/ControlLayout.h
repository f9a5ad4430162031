#pragma once
// Anchoring rules for the controls of one dialog: on a resize the controls keep their places relative to the
// dialog's edges, its centre or another control. The engine is plain C++ over a IControlHost; rectangles are
// (x, y, width, height) relative to the owner's top-left corner. AddRule and MoveControl take screen
// coordinates and convert them through the host.
#include <QPoint>
#include <QRect>
#include <QSize>

#include <deque>

class QWidget;

namespace skin {

class IControlHost {
public:
    virtual ~IControlHost() = default;
    // The control's rectangle relative to the owner; false when there is no such control.
    virtual bool ControlRect(int id, QRect& out) const = 0;
    virtual void MoveControl(int id, const QRect& r) = 0;
    virtual QSize ClientSize() const = 0;
    virtual QPoint MapFromScreen(const QPoint& p) const = 0;
};

// The host of a frameless dialog: its controls found by id, moved with setGeometry.
class WidgetControlHost : public IControlHost {
public:
    explicit WidgetControlHost(QWidget* owner) : m_owner(owner) {}
    bool ControlRect(int id, QRect& out) const override;
    void MoveControl(int id, const QRect& r) override;
    QSize ClientSize() const override;
    QPoint MapFromScreen(const QPoint& p) const override;

private:
    QWidget* m_owner;
};

class CControlLayout {
public:
    struct Rule {
        int ctrlId = 0;
        int type = 0;
        int anchoredTo = -1;  // -1: the owner
        int offsetX = 0;
        int offsetY = 0;
        float ratio = 0.0f;
        int param = 0;
        QRect orig;
    };

    void SetOwner(IControlHost* host) { m_pOwner = host; }
    void SetSize(int width, int height)
    {
        m_iLastWidth = width;
        m_iLastHeight = height;
    }
    // Types 1-11: `ref` is an optional reference rectangle (screen coordinates).
    const Rule* AddRule(const QRect& screenRect, int ctrlId, int type, int anchoredTo, const QRect* ref, int second);
    // Types 17-20: the x offset; other types ignore it.
    const Rule* AddRule(const QRect& screenRect, int ctrlId, int type, int anchoredTo, int offsetX, int second);
    void ApplyLayout(int width, int height, bool force);
    // Moves a control that has a rule to (left, top) in screen coordinates; bottom -1 keeps its size.
    // 0 when no rule names the control.
    int MoveControl(int ctrlId, int left, int top, int right, int bottom);
    void RemoveAll() { m_rules.clear(); }

    const std::deque<Rule>& Rules() const { return m_rules; }
    int LastWidth() const { return m_iLastWidth; }
    int LastHeight() const { return m_iLastHeight; }

private:
    Rule& Append(const QRect& screenRect, int ctrlId, int type, int anchoredTo, int second);

    IControlHost* m_pOwner = nullptr;
    std::deque<Rule> m_rules;  // stable addresses
    int m_iLastWidth = 0;
    int m_iLastHeight = 0;
};

}  // namespace skin
