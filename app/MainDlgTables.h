#pragma once
// The main window as data: its template (every item in dialog units), its 137 controls in construction order
// with their faces and caption colours, and its anchoring rules. Plain C++: tests read the tables directly.
#include <cstdint>
#include <span>

#include "app/MainDlgIds.h"

namespace mainwin {

using COLORREF = std::uint32_t;

// Template 102: 512 x 614 dialog units.
inline constexpr int kTemplateWidthDlu = 512;
inline constexpr int kTemplateHeightDlu = 614;

enum class TplKind : std::uint8_t { Button, List, ScrollBar, SysScrollBar, Icon, Progress };
inline constexpr unsigned kHidden = 1;
inline constexpr unsigned kNoTabStop = 2;

struct TemplateItem {
    int id;
    TplKind kind;
    int x, y, w, h;  // dialog units
    unsigned flags;
    const char* text;
};

// The 145 items in template order (also the tab order).
std::span<const TemplateItem> TemplateItems();
const TemplateItem* FindTemplateItem(int id);

enum class CtlKind : std::uint8_t { List, ScrollBar, Button };

// One control member. Buttons: mode, caption string id (0 none), the three faces (mode 1: the three frame
// colours) and four caption colours; a mode-3 button carries its disabled face id in colours[0], which is a
// bitmap id and never a colour. Scroll bars: faces[0] is the bitmap set (0 the list bars' set, 1 the
// sliders' one-piece thumb set); colours are track, hot track, frame, background.
struct ControlSpec {
    CtlKind kind;
    int id;
    int mode;
    int caption;
    int faces[3];
    COLORREF colours[4];
    const char* instanceName;
};

// The 137 controls (14 lists, 16 scroll bars, 107 buttons) in construction order.
std::span<const ControlSpec> Controls();
const ControlSpec* FindControl(int id);

// The fifteen bitmap ids of a scroll bar's set (five sets of normal, hot, pressed).
const int (&ScrollBarBitmaps(int set))[15];

// Anchoring rules in the order they are added; reference -1 is the window itself.
struct LayoutRule {
    int id;
    int type;
    int reference;
    int value1;
    int value2;
};
std::span<const LayoutRule> LayoutRules();

// Template items without a member: geometry-only placeholders.
inline constexpr int kPlaceholderIds[] = {IDC_SYSTEM_SCROLLBAR, IDC_SPARE1, IDC_SPARE2,     IDC_SPARE3,
                                          IDC_SPARE4,           IDC_ICON,   IDC_CARD_GAUGE, IDC_STATUS_STRIP};

}  // namespace mainwin
