#include "media/TransferFiles.h"

#include <cerrno>
#include <filesystem>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/CardPaths.h"
#include "media/FileList.h"
#include "platform/FdIo.h"
#include "platform/StaleTemps.h"

namespace media {

namespace fs = std::filesystem;

bool IsInsideFolder(const std::string& path, const std::string& folder)
{
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const fs::path f = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty())
            continue;  // a trailing separator
        if (pi == p.end() || *pi != *fi)
            return false;
    }
    return pi != p.end();
}

namespace {

// Copies `from` into a temporary beside `to` (stale ones of a killed move removed first), syncs it and names
// it `to` only when it is whole and no file took that name meanwhile; a kill half way never leaves a part
// under the target's name.
bool CopySynced(const std::string& from, const std::string& to)
{
    const int in = platform::OpenRegularFile(from);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0) {
        if (in >= 0)
            ::close(in);
        return false;
    }
    const std::size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
    std::string temp;
    const int out = platform::CreateTempIn(folder, platform::kMoveTemp.prefix, "", 0644, temp);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ok = ::fsync(out) == 0 && ok;
    struct stat written {};
    ok = ::fstat(out, &written) == 0 && written.st_size == st.st_size && ok;
    ok = ok && RenameNoReplace(temp, to) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    // Closed last: the lock keeps a sweep away until the temporary is renamed or gone.
    ::close(out);
    ::close(in);
    return ok;
}

}  // namespace

int MoveFileNoReplace(const std::string& from, const std::string& to)
{
    if (RenameNoReplace(from, to) == 0)
        return 0;
    if (errno != EXDEV)
        return -1;
    if (!CopySynced(from, to))
        return -1;
    return ::unlink(from.c_str()) == 0 ? 0 : -1;
}

void DeleteThumbnailsIn(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() < 4 || !FoldEquals(name.substr(name.size() - 4).c_str(), ".thm"))
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

}  // namespace media
