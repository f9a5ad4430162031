// The window as data: template, control table, anchoring rules, string table and the skin art behind every
// bitmap id the window uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "app/MainDlgLogic.h"
#include "app/MainDlgTables.h"
#include "res/strings/StringTable.h"
#include "skin/DialogUnits.h"
#include "tests/support/TestEnv.h"

using namespace mainwin;

TEST(MainDlgTemplate, ItemsAreUniqueAndEveryControlHasItsPlaceholder)
{
    // insert reports false in second for an id already in the set, which is how a duplicate is
    // found and named.
    std::set<int> ids;
    for (const auto& t : TemplateItems())
        EXPECT_TRUE(ids.insert(t.id).second) << t.id;
    // Adding or removing a template item means changing this count and, for a control, the
    // matching count below.
    EXPECT_EQ(ids.size(), 145u);

    int lists = 0, bars = 0, buttons = 0;
    std::set<int> members;
    for (const auto& c : Controls()) {
        const TemplateItem* t = FindTemplateItem(c.id);
        // The assertion ends the test on a missing item, since the kind checks below read through
        // this pointer.
        ASSERT_NE(t, nullptr) << c.id;
        EXPECT_TRUE(members.insert(c.id).second) << c.id;
        switch (c.kind) {
        case CtlKind::List:
            ++lists;
            EXPECT_EQ(t->kind, TplKind::List) << c.id;
            break;
        case CtlKind::ScrollBar:
            ++bars;
            EXPECT_EQ(t->kind, TplKind::ScrollBar) << c.id;
            break;
        case CtlKind::Button:
            ++buttons;
            EXPECT_EQ(t->kind, TplKind::Button) << c.id;
            break;
        }
    }
    // The three kinds add up to 137 controls. Their ids are unique and all in the template, so 8
    // of the 145 items have no control.
    EXPECT_EQ(lists, 14);
    EXPECT_EQ(bars, 16);
    EXPECT_EQ(buttons, 107);
    // Placeholders must stay in the template but never get a row in the control table.
    for (int id : kPlaceholderIds) {
        EXPECT_NE(FindTemplateItem(id), nullptr) << id;
        EXPECT_EQ(FindControl(id), nullptr) << id;
    }
}

TEST(MainDlgTemplate, DialogUnitsMapToTheFixedBaseUnits)
{
    // 6 x 13 base units: the window's pixel layout follows from these.
    EXPECT_EQ(skin::DluX(kTemplateWidthDlu), 768);
    EXPECT_EQ(skin::DluY(kTemplateHeightDlu), 998);
    // Vertical units convert as value * 13 / 8, rounded to nearest: 302 gives 490.75 and so 491,
    // while 23 gives 37.375 and so 37.
    const QRect status = skin::DluRect({IDC_STATUS_STRIP, 66, 302, 405, 14});
    EXPECT_EQ(status.y(), 491);                                          // window height 520 - 29
    EXPECT_EQ(skin::DluRect({IDC_TAB_MUSIC, 176, 23, 54, 19}).y(), 37);  // the tab row
    // The hidden tab still exists as an item and is only flagged, so code that looks it up finds
    // it.
    const TemplateItem* hidden = FindTemplateItem(IDC_TAB_HIDDEN);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->flags & kHidden);
    EXPECT_STREQ(FindTemplateItem(IDC_EXIT)->text, "Exit");
}

TEST(MainDlgControls, ConstructionOrderAndSpecialRows)
{
    // The first and last rows pin the order of the table, which is also the order of construction.
    auto c = Controls();
    EXPECT_EQ(c.front().id, IDC_SCROLL_VIDEOS_PC);
    EXPECT_EQ(c.back().id, IDC_LIST_ONLINE_SAVES);
    // Mode-3 buttons carry their disabled face as a bitmap id in the first caption colour.
    EXPECT_EQ(FindControl(IDC_ACTION)->colours[0], 277u);
    EXPECT_EQ(FindControl(IDC_ADV_COPY_TO_CARD)->colours[0], 405u);
    EXPECT_STREQ(FindControl(IDC_ADV_COPY_TO_CARD)->instanceName, "m_btnAdvCopyToCard");
    EXPECT_EQ(FindControl(IDC_FIT_TO_SIZE)->caption, 786);
    EXPECT_EQ(FindControl(IDC_SCREEN_ASPECT)->colours[0], 0u);
    EXPECT_EQ(FindControl(IDC_PICTURE_SIZE)->colours[0], 0x100000u);
    // Two bars share one instance name; the sliders use the one-piece thumb set.
    EXPECT_STREQ(FindControl(IDC_SCROLL_BATCH)->instanceName, "m_VScrollbarNewVideosCard");
    EXPECT_STREQ(FindControl(IDC_SCROLL_VIDEOS_CARD)->instanceName, "m_VScrollbarNewVideosCard");
    // A zero in the bitmap set means that piece is not used. The skin art test skips such entries
    // for this reason.
    EXPECT_EQ(ScrollBarBitmaps(FindControl(IDC_SLIDER_VIDEO_QUALITY)->faces[0])[6], 0);
    EXPECT_EQ(FindControl(IDC_SCROLL_PC_SAVES)->colours[3], 0x303030u);
}

TEST(MainDlgLayoutRules, RulesReferToTemplateItemsInOrder)
{
    auto r = LayoutRules();
    // This has to be an assertion, because the fixed indexes up to 85 below would read past the
    // end of a shorter table.
    ASSERT_EQ(r.size(), 86u);
    for (const auto& rule : r) {
        EXPECT_NE(FindTemplateItem(rule.id), nullptr) << rule.id;
        // A reference of -1 means the rule has no partner control, so there is nothing to look up.
        if (rule.reference != -1) {
            EXPECT_NE(FindTemplateItem(rule.reference), nullptr);
        }
    }
    // Fixed positions pin the order as well as the content: a rule inserted near the top shifts
    // these rows and fails here.
    EXPECT_EQ(r[6].id, IDC_UP_LEVEL);
    EXPECT_EQ(r[6].type, 18);
    EXPECT_EQ(r[6].value1, -52);
    EXPECT_EQ(r[33].type, 15);
    EXPECT_EQ(r[33].value2, -38);
    EXPECT_EQ(r[85].reference, IDC_LIST_PODCASTS_CARD);
}

// Texts are compared character by character, unusual spellings and line breaks included. String 30
// is a format whose placeholders must keep matching the number, total and drive letter given to
// it.
TEST(StringTable, TextsStandAsQuoted)
{
    struct Case {
        int id;
        const char* text;
    } cases[] = {
        {1, "Zelvora"},
        {2, "SD card not found, please connect your memory device."},
        {14, "Searching for Removable Memory..."},
        {21, "Removeable Memory ready on drive"},
        {30, "%2.1fMb free (%iMb Drive %C)"},
        {97, "Maximum"},
        {157, "Recieving saves list for %s from server......please wait."},
        {262, "Batch to SD"},
        {370, "good for speach"},
        {375, "%s\r\n\r\nis not a CD or DVD drive"},
        {377, "Please connect your SD Memory"},
        {785, "Click the above button to auto calculate settings to fit the video to a given size"},
        {853,
         "No DVD selected. Click the browse button above (top left) and locate decrypted DVD VOB or a VIDEO_TS "
         "folder."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(res::LoadString(c.id), c.text) << c.id;
    // An unknown id gives an empty string from LoadString, while FindString reports a missing
    // entry as null.
    EXPECT_EQ(res::LoadString(99999), "");
    EXPECT_EQ(res::FindString(0), nullptr);
    // rfind with start position 0 can only match at the very beginning, so a result of 0 means the
    // text starts with this sentence.
    EXPECT_EQ(res::LoadString(res::IDS_DVD_ONE_TITLE_NOTE)
                  .rfind("Please note: Selecting more than one item from the DVD list might not work.", 0),
              0u);
}

namespace {
// Collects the bitmap ids named in the skin art list. It returns an empty set when the variable is
// unset or the file cannot be opened, so callers assert that the set is not empty before they use
// it.
std::set<int> SkinArtIds()
{
    std::set<int> art;
    const char* src = std::getenv("ZV_SOURCE_DIR");
    if (!src)
        return art;
    std::ifstream in(std::string(src) + "/res/skin_art.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Ids stand before the bar. A line without one gives npos, and substr then keeps the whole
        // line.
        auto bar = line.find('|');
        std::istringstream ss(line.substr(0, bar));
        std::string kind, tok;
        int w, h;
        // Kind, width and height are read first so that the two sizes are not collected as ids.
        ss >> kind >> w >> h;
        // Dashes and key=value tokens are skipped and the rest must be numbers, as stoi throws
        // otherwise. From "x 10 20 277 - a=1" only 277 is kept.
        while (ss >> tok)
            if (tok != "-" && tok.find('=') == std::string::npos)
                art.insert(std::stoi(tok));
    }
    return art;
}
}  // namespace

// Every face the pages put on the shared buttons is drawn by the skin art table.
TEST(MainDlgControls, EveryPageFaceHasSkinArt)
{
    const std::set<int> art = SkinArtIds();
    ASSERT_FALSE(art.empty());
    for (int tab : {0, 1, 2, 3, 4, 5, 6, 10, 11, 12})
        for (int variant = 0; variant < 8; ++variant) {
            // The three bits of variant drive the settings that change faces. Variant 5, for
            // example, is batch mode with a ready card and one CD track; bit 0 sets the first two
            // together.
            mainwin::PageState s;
            s.tab = tab;
            s.listMode = (variant & 1) ? 3 : 0;
            s.onlineSection = (variant & 2) ? 2 : 0;
            s.cdTracks.rows = (variant & 4) ? 1 : 0;
            s.cardReady = variant & 1;
            s.browseLevel = 2;
            // Both decision functions can set faces, so both results are walked. A face of 0
            // stands for none and is left out.
            for (const auto& d : {mainwin::DecideTabPage(s), mainwin::DecideButtons(s)})
                for (const auto& [id, c] : d.controls)
                    for (int f : c.faces)
                        if (f) {
                            EXPECT_TRUE(art.count(f)) << "tab " << tab << " button " << id << " face " << f;
                        }
        }
}

// Every bitmap id the window's controls use is drawn by the skin art table.
TEST(MainDlgControls, EveryFaceHasSkinArt)
{
    // Here the fixed control table is checked; the previous test covers the faces that pages put
    // on later.
    const std::set<int> art = SkinArtIds();
    ASSERT_FALSE(art.empty());
    for (const auto& c : Controls()) {
        if (c.kind == CtlKind::List)
            continue;
        if (c.kind == CtlKind::ScrollBar) {
            for (int id : ScrollBarBitmaps(c.faces[0]))
                if (id) {
                    EXPECT_TRUE(art.count(id)) << "bar " << c.id << " bitmap " << id;
                }
            continue;
        }
        // Mode 1 buttons are left out, so their faces are not required to be in the art table.
        if (c.mode == 1)
            continue;
        for (int f : c.faces)
            EXPECT_TRUE(art.count(f)) << "button " << c.id << " face " << f;
        // In mode 3 the first colour field holds the bitmap id of the disabled face, so it needs
        // art like the others.
        if (c.mode == 3) {
            EXPECT_TRUE(art.count(static_cast<int>(c.colours[0]))) << "button " << c.id;
        }
    }
    // The lists' picture-cell backdrops and placeholders.
    for (int id : {420, 580, 586, 603, 604, 606, 607, 617})
        EXPECT_TRUE(art.count(id)) << "list backdrop " << id;
}
