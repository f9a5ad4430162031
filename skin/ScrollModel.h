#pragma once
// The scroll bar's position arithmetic and part layout, in plain C++.
#include "skin/Types.h"

namespace skin {

struct ScrollModel {
    unsigned pos = 0;
    unsigned max = 99;
    int page = 0;
    bool scrollable = false;

    // total > visible: scrollable, max = total - visible, pos kept below max. Returns true when scrollable
    // (the caller then notifies and repaints).
    bool SetRange(unsigned total, unsigned visible, unsigned pageSize);
    void SetPos(unsigned p) { pos = p > max ? max : p; }
    // Return false when already at that end.
    bool LineUp(unsigned n);
    bool LineDown(unsigned n);
    // One sub-step of a page of `f` positions; false when nothing moved (at the end).
    bool PageSubStepUp(double f);
    bool PageSubStepDown(double f);
};

// Parts of a bar laid out over R (parent coordinates).
struct ScrollLayout {
    Rect arrow1, arrow2, track, thumb, pageUp, pageDown;
};

// Arrows `arrowLen` long at both ends, the thumb `thumbLen` long placed by pos / max; in drawn style 2 the
// travel is 2 shorter. The travel never goes below 0.
ScrollLayout LayoutScrollBar(const Rect& R, bool horizontal, int arrowLen, int thumbLen, unsigned pos, unsigned max,
                             int drawStyle);

}  // namespace skin
