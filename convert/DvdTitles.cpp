/*
 * Finds the title sets in a DVD-Video folder and works out how long and how large each one is.
 * ListDvdTitles settles the folder through CheckDvdFolder, lists its IFO files, and makes a row
 * for each one that ReadIfoPlayTime accepts, adding the VOB sizes. Lookups go through FindNoCase
 * and ListNoCase, which compare folded names but return the spelling on disk, so the paths built
 * from them open on case-sensitive file systems. Nothing is cached between calls: the folder is
 * read again each time, and the DVD reader is opened and closed within one call.
 */
#include "convert/DvdTitles.h"

#include <QLoggingCategory>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include "core/FileHelpers.h"
#include "core/PathHelpers.h"
#include "platform/FdIo.h"

// The default threshold is info, so the debug lines written below stay silent until debug output
// is enabled for this category.
Q_LOGGING_CATEGORY(lcDvd, "zv.dvd", QtInfoMsg)

namespace convert {

namespace {

constexpr size_t kPathLimit = 259;

// Folds ASCII letters alone and ignores the locale; bytes of UTF-8 letters stay as they are.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string Folded(const std::string& s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), Fold);
    return out;
}

// stat follows links, so a link to a file counts as a file and a dangling link matches neither
// kind.
bool IsKind(const std::string& path, bool wantFolder)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return wantFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

std::string Join(const std::string& folder, const std::string& name)
{
    std::string p = folder.empty() ? name : folder + "/" + name;
    CollapseBackslashes(p);
    return p;
}

// "/d/a.ifo" gives "/d", "/a.ifo" gives "/" and a bare "a.ifo" gives ".".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each half byte is one decimal digit: 0x59 is 5 * 10 + 9 = 59.
int Bcd(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

// libdvdread's messages go to our log, never to the console.
void LogToDebug(void*, dvd_logger_level_t, const char* format, va_list args)
{
    // vsnprintf cuts a longer message to 511 characters plus the terminator.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    qCDebug(lcDvd, "libdvdread: %s", text);
}

const dvd_logger_cb kLogger = {LogToDebug};

}  // namespace

std::string FindNoCase(const std::string& folder, const std::string& name, bool wantFolder)
{
    // An empty folder means the current one, so a caller for whom empty means "none" has to test
    // that first.
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d)
        return {};
    const std::string want = Folded(name);
    // A case-sensitive file system can hold several spellings of one name, so the matches are
    // collected before one is picked.
    std::vector<std::string> hits;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == ".." || Folded(n) != want)
            continue;
        if (IsKind(Join(folder, n), wantFolder))
            hits.push_back(n);
    }
    ::closedir(d);
    if (hits.empty())
        return {};
    // An exact match first, else the first in byte order, so the answer does not depend on readdir.
    if (std::find(hits.begin(), hits.end(), name) != hits.end())
        return name;
    std::sort(hits.begin(), hits.end());
    return hits.front();
}

std::vector<std::string> ListNoCase(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d)
        return out;
    const std::string p = Folded(prefix), s = Folded(suffix);
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        const std::string f = Folded(n);
        // Besides keeping prefix and suffix from overlapping, this length test stops the
        // subtraction in the suffix compare from wrapping below zero.
        if (n == "." || n == ".." || f.size() < p.size() + s.size())
            continue;
        if (f.compare(0, p.size(), p) != 0 || f.compare(f.size() - s.size(), s.size(), s) != 0)
            continue;
        if (IsKind(Join(folder, n), false))
            out.push_back(n);
    }
    ::closedir(d);
    // Names that fold alike are ordered by their raw bytes, so the result does not hang on the
    // order in which readdir delivers them.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        const std::string fa = Folded(a), fb = Folded(b);
        return fa != fb ? fa < fb : a < b;
    });
    return out;
}

int TitleSetNumber(const std::string& fileName)
{
    const std::string f = Folded(fileName);
    // Four characters for "vts_", two digits and six for "_0.ifo" make 12. VIDEO_TS.IFO has 12 as
    // well and fails on the prefix. "VTS_07_0.IFO" gives 7, while number 00 gives -1.
    if (f.size() != 12 || f.compare(0, 4, "vts_") != 0 || f.compare(6, 6, "_0.ifo") != 0)
        return -1;
    if (f[4] < '0' || f[4] > '9' || f[5] < '0' || f[5] > '9')
        return -1;
    const int n = (f[4] - '0') * 10 + (f[5] - '0');
    return n >= 1 ? n : -1;
}

DvdPlayTime DecodeBcdTime(uint8_t hour, uint8_t minute, uint8_t second, uint8_t frameU)
{
    DvdPlayTime t;
    t.hours = static_cast<uint8_t>(Bcd(hour));
    t.minutes = static_cast<uint8_t>(Bcd(minute));
    t.seconds = static_cast<uint8_t>(Bcd(second));
    // The mask drops the two rate bits before decoding: 0xD2 becomes 0x12, which is 12 frames.
    t.frames = static_cast<uint8_t>(Bcd(static_cast<uint8_t>(frameU & 0x3F)));
    return t;
}

DvdPlayTime SumPlayTimes(const std::vector<DvdPlayTime>& chains)
{
    // Wide sums, because the byte-sized fields would overflow after a few chains.
    int64_t h = 0, m = 0, s = 0, f = 0;
    for (const DvdPlayTime& c : chains) {
        h += c.hours;
        m += c.minutes;
        s += c.seconds;
        f += c.frames;
    }
    // Carries run from the smallest unit up, so one can ripple through: 00:59:59 .20 plus 00:00:00
    // .10 has 30 frames, which leaves 6 and carries on to 01:00:00 .06.
    s += f / 24;
    f %= 24;
    m += s / 60;
    s %= 60;
    h += m / 60;
    m %= 60;
    DvdPlayTime t;
    // Hours have no larger unit to carry into, so they stop at 255 instead of wrapping round in
    // the byte.
    t.hours = static_cast<uint8_t>(std::min<int64_t>(h, 255));
    t.minutes = static_cast<uint8_t>(m);
    t.seconds = static_cast<uint8_t>(s);
    t.frames = static_cast<uint8_t>(f);
    return t;
}

int ReadIfoPlayTime(const std::string& path, DvdPlayTime& out)
{
    out = {};
    // libdvdread opens a title set by folder and number, not by file path, so the number has to
    // come from the name.
    const int title = TitleSetNumber(NameOf(path));
    if (title < 1)
        return -1;
    // The kit falls back to the .BUP copy; a damaged IFO is refused here.
    char head[12] = {};
    FILE* f = platform::OpenRegularStream(path);
    if (!f)
        return -1;
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got != sizeof head || std::memcmp(head, "DVDVIDEO-VTS", 12) != 0)
        return -1;
    dvd_reader_t* dvd = DVDOpen2(nullptr, &kLogger, FolderOf(path).c_str());
    if (!dvd)
        return -1;
    int result = -1;
    if (ifo_handle_t* ifo = ifoOpen(dvd, title)) {
        if (ifo->vts_pgcit) {
            std::vector<DvdPlayTime> chains;
            for (int i = 0; i < ifo->vts_pgcit->nr_of_pgci_srp; ++i) {
                const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[i].pgc;
                // Entries without a loaded chain are skipped. A table with no usable chain still
                // succeeds, with a time of zero.
                if (!pgc)
                    continue;
                const dvd_time_t& t = pgc->playback_time;
                chains.push_back(DecodeBcdTime(t.hour, t.minute, t.second, t.frame_u));
            }
            out = SumPlayTimes(chains);
            result = 0;
        }
        // The IFO handle was opened on the reader, so it is closed before the reader is.
        ifoClose(ifo);
    }
    DVDClose(dvd);
    return result;
}

std::string FormatPlayTime(const DvdPlayTime& t)
{
    char buf[32];
    // Two digits per field, zero-padded, make the texts sort like the times up to 99 hours;
    // ListDvdTitles compares them as strings.
    std::snprintf(buf, sizeof buf, "%2.2i:%2.2i:%2.2i .%2.2i", t.hours, t.minutes, t.seconds, t.frames);
    return buf;
}

int CheckDvdFolder(std::string& folder)
{
    if (folder.empty())
        return 0;  // no folder chosen: never the current folder
    std::string base = folder;
    CollapseBackslashes(base);
    // IFO files directly in the folder win, and then the caller's string is left unchanged.
    if (!ListNoCase(base, "", ".ifo").empty())
        return 1;
    const std::string sub = FindNoCase(base, "VIDEO_TS", true);
    if (sub.empty())
        return 0;
    std::string longer = base + "/" + sub + "/";
    CollapseBackslashes(longer);
    if (longer.size() > kPathLimit || ListNoCase(longer, "", ".ifo").empty())
        return 0;
    folder = longer;
    return 1;
}

int64_t GetDvdTitleSize(const std::string& ifoPath)
{
    const std::string name = NameOf(ifoPath);
    if (name.size() < 7)
        return 0;
    const std::string folder = FolderOf(ifoPath);
    int64_t sum = 0;
    // Cutting "_0.IFO" from "VTS_01_0.IFO" leaves "VTS_01", the prefix shared by the parts of that
    // title set.
    for (const std::string& vob : ListNoCase(folder, name.substr(0, name.size() - 6), ".vob")) {
        if (vob.size() < 11)
            continue;
        // The part number lies between the seventh character and ".vob": "VTS_01_1.VOB" gives "1".
        // The length test above keeps this count from going below zero.
        if (vob.substr(7, vob.size() - 11) == "0")
            continue;
        sum += static_cast<int64_t>(GetFileSize64(Join(folder, vob)));
    }
    return sum;
}

std::string GetDvdVobPath(const std::string& ifoPath, int n)
{
    const std::string name = NameOf(ifoPath);
    if (ifoPath.size() <= 6 || name.size() < 5 || n < 1)
        return {};
    const std::string folder = FolderOf(ifoPath);
    // Cutting five characters keeps the underscore: for n = 2, "VTS_01_0.IFO" becomes
    // "VTS_01_2.vob", which is then looked up for its real spelling.
    const std::string real = FindNoCase(folder, name.substr(0, name.size() - 5) + std::to_string(n) + ".vob");
    if (real.empty())
        return {};
    const std::string path = Join(folder, real);
    // An empty part is reported like an absent one, which ends the part loop of the DVD job.
    return GetFileSize64(path) != 0 ? path : std::string();
}

DvdListing ListDvdTitles(const std::string& folder)
{
    DvdListing l;
    l.folder = folder;
    l.folderFound = CheckDvdFolder(l.folder) == 1;
    if (!l.folderFound)
        return l;
    std::string base = l.folder;
    CollapseBackslashes(base);
    // Starting from the zero time means a title of no length cannot become the best row.
    std::string best = FormatPlayTime({});
    for (const std::string& name : ListNoCase(base, "", ".ifo")) {
        DvdTitleRow row;
        row.ifoPath = Join(base, name);
        if (ReadIfoPlayTime(row.ifoPath, row.time) != 0)
            continue;
        row.size = GetDvdTitleSize(row.ifoPath);
        row.number = static_cast<int>(l.rows.size()) + 1;
        const std::string text = FormatPlayTime(row.time);
        // The strict comparison keeps the first of equally long titles. bestRow takes the size
        // before the push, which is the index this row is about to get.
        if (best < text) {
            best = text;
            l.bestRow = static_cast<int>(l.rows.size());
        }
        l.rows.push_back(std::move(row));
    }
    return l;
}

}  // namespace convert
