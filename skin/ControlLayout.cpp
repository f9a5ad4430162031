/*
 * Keeps controls in place relative to their owner's client area or to another control when the
 * owner is resized. AddRule measures the present arrangement and stores it as an offset or a
 * ratio, so it has to run while the controls stand where they belong; ApplyLayout later replays
 * the rules in the order they were added. Coordinates are relative to the owner, and geometry is
 * read and written through the host. Rules for one control should follow each other directly,
 * since such a run is gathered into a single move.
 */
#include "skin/ControlLayout.h"

#include <QWidget>

#include <cmath>

#include "skin/DialogUnits.h"

namespace skin {

bool WidgetControlHost::ControlRect(int id, QRect& out) const
{
    // An unknown id returns false and leaves `out` as it was.
    QWidget* w = FindCtrl(m_owner, id);
    if (!w)
        return false;
    out = w->geometry();
    return true;
}

void WidgetControlHost::MoveControl(int id, const QRect& r)
{
    if (QWidget* w = FindCtrl(m_owner, id))
        w->setGeometry(r);
}

QSize WidgetControlHost::ClientSize() const { return m_owner->size(); }

QPoint WidgetControlHost::MapFromScreen(const QPoint& p) const { return m_owner->mapFromGlobal(p); }

CControlLayout::Rule& CControlLayout::Append(const QRect& screenRect, int ctrlId, int type, int anchoredTo,
                                             int second)
{
    Rule r;
    r.ctrlId = ctrlId;
    r.type = type;
    r.anchoredTo = anchoredTo;
    r.param = second;
    r.orig = screenRect;
    // Just the corner is mapped; the size is the same in both systems.
    if (m_pOwner)
        r.orig.moveTopLeft(m_pOwner->MapFromScreen(screenRect.topLeft()));
    m_rules.push_back(r);
    return m_rules.back();
}

const CControlLayout::Rule* CControlLayout::AddRule(const QRect& screenRect, int ctrlId, int type, int anchoredTo,
                                                    const QRect* ref, int second)
{
    // The returned pointer refers to this element inside m_rules, so it is good no longer than the
    // element itself.
    Rule& r = Append(screenRect, ctrlId, type, anchoredTo, second);
    const int x = r.orig.x(), y = r.orig.y(), h = r.orig.height();
    const QSize owner = m_pOwner ? m_pOwner->ClientSize() : QSize();
    if (ref) {
        QRect A = *ref;
        if (m_pOwner)
            A.moveTopLeft(m_pOwner->MapFromScreen(ref->topLeft()));
        const int ax = A.x(), ay = A.y(), aw = A.width(), ah = A.height();
        switch (type) {
        case 1:
            r.offsetX = x - ax;
            break;
        case 2:
            // Gap between the anchor's right edge and the control's left. Anchor x = 10, width 50
            // and control x = 70 store 10; when the anchor is 80 wide, PlaceOnAnchor puts the
            // control at 10 + 80 + 10 = 100.
            r.offsetX = x - (ax + aw);
            break;
        case 3:
            r.offsetY = y - ay;
            break;
        case 4:
            r.offsetY = y - (ay + ah);
            break;
        case 5:
            // Stores how far down the control's bottom edge the anchor ends, so both can share a
            // changed height. The test avoids dividing by a bottom edge of 0.
            r.ratio = (y + h) != 0 ? static_cast<float>(ay + ah) / static_cast<float>(y + h) : 0.0f;
            r.offsetY = y - ah;
            break;
        case 7:
        case 8:
            r.offsetX = x - (ax + aw);
            break;
        case 9:
        case 10:
            r.offsetY = y - (ay + ah);
            break;
        default:
            break;
        }
        return &r;
    }
    switch (type) {
    // A zero owner size records ratio 0 rather than an infinite one.
    case 13:
        // Left edge as a share of the owner's width: x = 100 in 400 stores 0.25, which gives 150
        // at width 600.
        r.ratio = owner.width() ? static_cast<float>(x) / static_cast<float>(owner.width()) : 0.0f;
        break;
    case 14:
        r.ratio = owner.height() ? static_cast<float>(y) / static_cast<float>(owner.height()) : 0.0f;
        break;
    case 15:
        // Types 15 and 16 take the caller's distance from the owner's middle instead of measuring
        // it: -50 in an owner 400 wide puts the left edge at 150.
        r.offsetX = second;
        break;
    case 16:
        r.offsetY = second;
        break;
    case 21:
        // Distance from the control's left edge to the owner's right: x = 300 in 400 stores 100,
        // which gives 400 at width 500.
        r.offsetX = owner.width() - x;
        break;
    case 22:
        r.offsetY = owner.height() - y;
        break;
    default:
        break;
    }
    return &r;
}

const CControlLayout::Rule* CControlLayout::AddRule(const QRect& screenRect, int ctrlId, int type, int anchoredTo,
                                                    int offsetX, int second)
{
    // These four types take their offsets from the caller, with `second` as the vertical one;
    // nothing is measured from the present positions.
    if (type >= 17 && type <= 20) {
        Rule& r = Append(screenRect, ctrlId, type, anchoredTo, second);
        r.offsetX = offsetX;
        r.offsetY = second;
        return &r;
    }
    return AddRule(screenRect, ctrlId, type, anchoredTo, static_cast<const QRect*>(nullptr), second);
}

namespace {

using Rule = CControlLayout::Rule;

// Drops the fraction towards zero, so 149.9 becomes 149.
int Trunc(float v) { return static_cast<int>(std::trunc(v)); }

// A rule against the owner's client area (W x H) applied to the control's rectangle C. True when the rule
// marks the control to be moved.
bool PlaceOnOwner(const Rule& rule, int W, int H, QRect& C)
{
    switch (rule.type) {
    // Without an anchor these types change nothing themselves. They mark the control, so it is
    // moved if another rule of its run altered C or if the layout is forced.
    case 4:
    case 5:
    case 11:
    case 12:
        return true;
    case 13:
        C.moveLeft(Trunc(static_cast<float>(W) * rule.ratio));
        return true;
    case 14:
        C.moveTop(Trunc(static_cast<float>(H) * rule.ratio));
        return true;
    case 15:
        C.moveLeft(W / 2 + rule.offsetX);
        return true;
    case 16:
        C.moveTop(H / 2 + rule.offsetY);
        return true;
    case 21:
        C.moveLeft(W - rule.offsetX);
        return true;
    case 22:
        C.moveTop(H - rule.offsetY);
        return true;
    default:
        return false;
    }
}

// Types 17-20: C follows the anchor R's edge only when it no longer keeps its offset. True when moved.
bool FollowAnchor(const Rule& rule, QRect& C, const QRect& R)
{
    switch (rule.type) {
    case 17:
        if (C.x() - rule.offsetX == R.x())
            return false;
        C.moveLeft(R.x() + rule.offsetX);
        return true;
    case 18:
        // Returning false leaves the control unmarked, so this rule alone causes no move even in a
        // forced layout.
        if (C.x() - rule.offsetX == R.x() + R.width())
            return false;
        C.moveLeft(R.x() + R.width() + rule.offsetX);
        return true;
    case 19:
        if (C.y() - rule.offsetY == R.y())
            return false;
        C.moveTop(R.y() + rule.offsetY);
        return true;
    case 20:
        if (C.y() - rule.offsetY == R.y() + R.height())
            return false;
        C.moveTop(R.y() + R.height() + rule.offsetY);
        return true;
    default:
        return false;
    }
}

// A rule against the anchor control's rectangle R applied to C; some types resize R instead (`rChanged`).
// True when the rule marks the control to be moved.
bool PlaceOnAnchor(const Rule& rule, QRect& C, QRect& R, bool& rChanged)
{
    if (rule.type >= 17 && rule.type <= 20)
        return FollowAnchor(rule, C, R);
    switch (rule.type) {
    case 1:
        C.moveLeft(R.x() + rule.offsetX);
        return true;
    case 2:
        C.moveLeft(R.x() + R.width() + rule.offsetX);
        return true;
    case 3:
        C.moveTop(R.y() + rule.offsetY);
        return true;
    case 4:
        C.moveTop(R.y() + R.height() + rule.offsetY);
        return true;
    case 5: {
        // Splits a height between the anchor above and the control below, keeping the control's
        // bottom edge. Say the anchor was at y = 0, height 40, and the control at y = 50, height
        // 50: ratio 0.4, offset 10. If the control is now 150 high, S = 200, the anchor becomes 80
        // high, and the control starts at 90 with height 110, still ending at 200.
        const int S = C.y() + C.height() - R.y();
        R.setHeight(Trunc(rule.ratio * static_cast<float>(S)));
        const int ny = R.height() + rule.offsetY;
        const int nh = C.height() + C.y() - ny;
        C = QRect(C.x(), ny, C.width(), nh);
        rChanged = true;
        return true;
    }
    case 7:
        R.setWidth(C.x() - rule.offsetX);
        rChanged = true;
        // The anchor was resized, not the control, so the caller acts on rChanged and the control
        // stays unmarked.
        return false;
    case 8:
        C.setWidth(R.x() - rule.offsetX);
        return true;
    case 9:
        R.setHeight(C.y() - rule.offsetY);
        rChanged = true;
        return false;
    case 10: {
        // The top follows the anchor's bottom while the control's own bottom stays put. With
        // offset 10 and a control at y = 50, height 100, an anchor now ending at 60 gives top 70
        // and height 80.
        const int ny = R.y() + R.height() + rule.offsetY;
        C = QRect(C.x(), ny, C.width(), C.height() + C.y() - ny);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

void CControlLayout::ApplyLayout(int width, int height, bool force)
{
    if (!m_pOwner || m_rules.empty())
        return;
    // Placement uses the host's client size; the width and height passed in are just remembered at
    // the end.
    const QSize client = m_pOwner->ClientSize();
    const int W = client.width(), H = client.height();
    QRect C, Ccopy, R, Rcopy;
    bool haveC = false, marked = false;
    int prevCtrl = 0, prevAnchor = 0;
    bool haveAnchor = false;
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        const Rule& rule = m_rules[i];
        // C is read once per run and then carries the result of each rule into the next, so one
        // rule can set the left edge and another the top. Ccopy keeps the rectangle as read, to
        // tell whether anything changed.
        if (!haveC || rule.ctrlId != prevCtrl) {
            haveC = m_pOwner->ControlRect(rule.ctrlId, C);
            Ccopy = C;
            prevCtrl = rule.ctrlId;
        }
        bool rChanged = false;
        if (rule.anchoredTo == -1) {
            if (PlaceOnOwner(rule, W, H, C))
                marked = true;
        } else {
            // R is read again only when the anchor id changes. Rules on the same anchor therefore
            // build on one rectangle, including any resize an earlier one made, and owner rules
            // between them do not reset it.
            if (!haveAnchor || rule.anchoredTo != prevAnchor) {
                m_pOwner->ControlRect(rule.anchoredTo, R);
                Rcopy = R;
                prevAnchor = rule.anchoredTo;
                haveAnchor = true;
            }
            if (PlaceOnAnchor(rule, C, R, rChanged))
                marked = true;
        }
        // The anchor is resized at once, not at the end of the run, so that later reads from the
        // host can see its new size.
        if (rChanged && R != Rcopy) {
            m_pOwner->MoveControl(rule.anchoredTo, R);
            Rcopy = R;
        }
        const bool lastOfRun = i + 1 == m_rules.size() || m_rules[i + 1].ctrlId != rule.ctrlId;
        // One mark from any rule of the run is enough, and the control is moved once, after the
        // last of them. This spares it intermediate positions.
        if (marked && lastOfRun) {
            // `force` also sends unchanged rectangles, but just for marked controls that the host
            // found.
            if (haveC && (force || C != Ccopy))
                m_pOwner->MoveControl(rule.ctrlId, C);
            marked = false;
        }
    }
    m_iLastWidth = width;
    m_iLastHeight = height;
}

// Places a control by screen coordinates if it has at least one rule, and returns 1; otherwise
// returns 0. The stored rules are not updated, so a later ApplyLayout can move it again.
int CControlLayout::MoveControl(int ctrlId, int left, int top, int right, int bottom)
{
    for (const Rule& r : m_rules) {
        if (r.ctrlId != ctrlId)
            continue;
        if (!m_pOwner)
            return 0;
        const QPoint tl = m_pOwner->MapFromScreen(QPoint(left, top));
        QRect now;
        m_pOwner->ControlRect(ctrlId, now);
        // A bottom of -1 keeps the present size and ignores `right` too. Otherwise the edges are
        // exclusive: left 10 and right 110 give a width of 100.
        const QSize size = bottom == -1 ? now.size() : QSize(right - left, bottom - top);
        m_pOwner->MoveControl(ctrlId, QRect(tl, size));
        return 1;
    }
    return 0;
}

}  // namespace skin
