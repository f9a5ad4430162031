/*
 * Keeps a scroll position within 0 to max as ranges and steps change it, and turns position and
 * range into rectangles for drawing. SetRange sets the limit that the step methods clamp to, and
 * their false result tells the caller that nothing moved. The layout function holds no state and
 * takes the position and maximum as arguments.
 */
#include "skin/ScrollModel.h"

#include <cmath>

namespace skin {

bool ScrollModel::SetRange(unsigned total, unsigned visible, unsigned pageSize)
{
    page = static_cast<int>(pageSize ? pageSize : visible);
    if (total > visible) {
        max = total - visible;
        // max is at least 1 here, so the subtraction cannot wrap. With total 100 and visible 30,
        // max is 70 and a position of 70 drops to 69.
        if (pos > max - 1)
            pos = max - 1;
        scrollable = true;
        return true;
    }
    max = 0;
    scrollable = false;
    return false;
}

bool ScrollModel::LineUp(unsigned n)
{
    if (pos == 0)
        return false;
    pos = pos > n ? pos - n : 0;
    return true;
}

bool ScrollModel::LineDown(unsigned n)
{
    if (pos >= max)
        return false;
    // Added in 64 bits so that a large n cannot wrap round and slip under max.
    unsigned long long p = static_cast<unsigned long long>(pos) + n;
    pos = p > max ? max : static_cast<unsigned>(p);
    return true;
}

bool ScrollModel::PageSubStepUp(double f)
{
    if (pos == 0)
        return false;
    if (pos > f)
        pos = f < 1 ? pos - 1 : static_cast<unsigned>(std::trunc(pos - f));
    else
        pos = 0;
    return true;
}

bool ScrollModel::PageSubStepDown(double f)
{
    if (pos >= max)
        return false;
    double p = f < 1 ? pos + 1.0 : std::trunc(pos + f);
    pos = p > max ? max : static_cast<unsigned>(p);
    return true;
}

ScrollLayout LayoutScrollBar(const Rect& R, bool horizontal, int arrowLen, int thumbLen, unsigned pos, unsigned max,
                             int drawStyle)
{
    ScrollLayout l;
    // A max of 0 puts the thumb at the start instead of dividing by zero.
    float ratio = max == 0 ? 0.0f : static_cast<float>(static_cast<double>(pos) / static_cast<double>(max));
    if (!horizontal) {
        l.arrow1 = {R.left, R.top, R.right, R.top + arrowLen};
        l.arrow2 = {R.left, R.bottom - arrowLen, R.right, R.bottom};
        l.track = {R.left, l.arrow1.bottom, R.right, l.arrow2.top};
        // L is the thumb's free travel. For a height of 200, arrows of 16 and a thumb of 30 it is
        // 138; halfway, the thumb starts at R.top + 16 + 69.
        int L = (R.bottom - R.top) - 2 * (l.arrow1.bottom - l.arrow1.top) - thumbLen - (drawStyle == 2 ? 2 : 0);
        if (L < 0)
            L = 0;
        int top = l.arrow1.bottom + static_cast<int>(std::trunc(static_cast<float>(L) * ratio));
        l.thumb = {R.left, top, R.right, top + thumbLen};
        l.pageUp = {R.left, l.arrow1.bottom, R.right, l.thumb.top};
        l.pageDown = {R.left, l.thumb.bottom, R.right, l.arrow2.top};
    } else {
        l.arrow1 = {R.left, R.top, R.left + arrowLen, R.bottom};
        l.arrow2 = {R.right - arrowLen, R.top, R.right, R.bottom};
        l.track = {l.arrow1.right, R.top, l.arrow2.left, R.bottom};
        int L = (R.right - R.left) - 2 * (l.arrow1.right - l.arrow1.left) - thumbLen - (drawStyle == 2 ? 2 : 0);
        if (L < 0)
            L = 0;
        int left = l.arrow1.right + static_cast<int>(std::trunc(static_cast<float>(L) * ratio));
        l.thumb = {left, R.top, left + thumbLen, R.bottom};
        l.pageUp = {l.arrow1.right, R.top, l.thumb.left, R.bottom};
        l.pageDown = {l.thumb.right, R.top, l.arrow2.left, R.bottom};
    }
    return l;
}

}  // namespace skin
