/*
 * Table-driven checks of two string functions: one turns a filter with '|' between its parts into
 * a list joined by ';;', the other cuts a trailing dot or '.*' from a path in place.
 */
#include <gtest/gtest.h>

#include "core/BrowseHelpers.h"

TEST(BrowseHelpers, ConvertFileFilter)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {kAllFilesFilter, "All Files (*)"},
        {"AVI Files (*.AVI)|*.AVI|All Files (*.*)|*.*||", "AVI Files (*.AVI);;All Files (*)"},
        {"Media|*.avi;*.mp4; *.mkv|Pictures|*.jpg||", "Media (*.avi *.mp4 *.mkv);;Pictures (*.jpg)"},
        {"Cue sheets|*.cue|", "Cue sheets (*.cue)"},
        {"", "All Files (*)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertFileFilter(c.in), c.out) << c.in;
}

TEST(BrowseHelpers, TrimSaveExtension)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/home/u/movie.*", "/home/u/movie"},
        {"/home/u/movie.", "/home/u/movie"},
        {"/home/u/movie.avi", "/home/u/movie.avi"},
        {"/home/u/my.videos/movie", "/home/u/my.videos/movie"},
        {"/home/u/a.b.", "/home/u/a.b"},
        {"/home/u/Caf\xC3\xA9.", "/home/u/Caf\xC3\xA9"},
        {"/x.\x01tail", "/x.\x01tail"},  // a control byte stops the scan
        {".", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The function edits its argument, so each row works on a fresh copy: '/home/u/a.b.' loses
        // just the final dot and keeps the inner one.
        std::string s = c.in;
        TrimSaveExtension(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}
