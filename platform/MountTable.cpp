/*
 * Turns mount table text into MountLine records and keeps the last result for reuse. Lines opens
 * the file on its first call: a procfs table stays open and is polled for changes, while any other
 * file is read by path on each call. New text goes through ParseMountInfo, and the text and list
 * are kept together so the next call can compare. Lines holds m_mutex throughout, which also
 * covers ReadWatched's use of the shared descriptor.
 */
#include "platform/MountTable.h"

#include "platform/DriveMap.h"
#include "platform/FdIo.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>

namespace platform {

namespace {

// A mount table is a few hundred lines; more than this is not read.
constexpr std::size_t kMaxMountText = 4 << 20;

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

template <typename T>
bool Number(std::string_view s, T& out)
{
    // The whole field must be digits: "12x" stops early and an empty field gives an error, so both
    // are refused.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::vector<MountLine> ParseMountInfo(std::string_view text)
{
    std::vector<MountLine> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack a newline; without the npos case, end + 1 would wrap to 0 and the
        // loop would never finish.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // id parent maj:min root mount-point options [optional...] - fstype source super-options
        const auto fields = Fields(line);
        // Six fixed fields come first, so the separator is at index 6 or later. With no optional
        // fields, the type is field 7 and the source field 8.
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        // Also catches short lines and lines without a separator, so the indexing below stays in
        // range.
        if (dash + 3 > fields.size())
            continue;
        const std::string_view mm = fields[2];
        const std::size_t colon = mm.find(':');
        unsigned maj = 0, min = 0;
        MountLine m;
        if (colon == std::string_view::npos || !Number(mm.substr(0, colon), maj) ||
            !Number(mm.substr(colon + 1), min) || !Number(fields[0], m.id))
            continue;
        m.dev = makedev(maj, min);
        // Decoded only after the split: mountinfo writes a space in a name as \040, and decoding
        // earlier would break the name into two fields.
        m.root = DecodeMountField(std::string(fields[3]));
        m.mountPoint = DecodeMountField(std::string(fields[4]));
        m.source = DecodeMountField(std::string(fields[dash + 2]));
        m.type = DecodeMountField(std::string(fields[dash + 1]));
        out.push_back(std::move(m));
    }
    return out;
}

MountTable::MountTable(std::string path) : m_path(std::move(path)) {}

MountTable::~MountTable()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Reads the open procfs table from its start.
bool MountTable::ReadWatched(std::string& text)
{
    text.clear();
    if (::lseek(m_fd, 0, SEEK_SET) != 0)
        return false;
    char buffer[65536];
    while (text.size() < kMaxMountText) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // Reaching the size cap counts as success, with the text read so far.
    return true;
}

std::shared_ptr<const std::vector<MountLine>> MountTable::Lines()
{
    std::lock_guard lock(m_mutex);
    if (!m_opened) {
        m_opened = true;
        const int fd = m_path.empty() ? -1 : ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct statfs fs {};
        if (fd >= 0 && ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC)
            m_fd = fd;
        else if (fd >= 0)
            ::close(fd);
    }
    std::string text;
    if (m_fd >= 0) {
        // The table's poll reports a mount or unmount since the last poll (or the open) as POLLPRI.
        pollfd p{m_fd, POLLPRI, 0};
        // Polled before reading, so a change that arrives during the read is reported by the next
        // call's poll.
        const bool changed = ::poll(&p, 1, 0) != 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
        if (m_lines && !changed)
            return m_lines;
        if (!ReadWatched(text))
            text.clear();
    } else if (!m_path.empty()) {
        ReadRegularFile(m_path, text, kMaxMountText);
    }
    // Equal text keeps the old object even after a reread. The null test gives the first call a
    // list, though an empty one, when nothing could be read.
    if (!m_lines || text != m_text) {
        m_lines = std::make_shared<const std::vector<MountLine>>(ParseMountInfo(text));
        m_text = std::move(text);
    }
    return m_lines;
}

}  // namespace platform
