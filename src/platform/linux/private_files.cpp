#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

std::error_code create_private_directories(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return last_error();
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return last_error();
    if (!S_ISDIR(st.st_mode)) return {ENOTDIR, std::generic_category()};
    // A directory left open to others by an earlier run or another program.
    if ((st.st_mode & 077) != 0 && st.st_uid == geteuid() && chmod(dir.c_str(), 0700) != 0) return last_error();
    return ec;
}

std::expected<std::FILE*, std::error_code> create_private_file(const std::filesystem::path& path) {
    // No O_TRUNC before the file is known to be a regular one, and no
    // blocking on a planted FIFO.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(last_error());
    auto fail = [fd](int err) {
        close(fd);
        return std::unexpected(std::error_code(err, std::generic_category()));
    };
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // A second name for the file, made by someone else, would let them read it.
    if (st.st_nlink > 1) return fail(EMLINK);
    if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) return fail(errno);
    if (ftruncate(fd, 0) != 0) return fail(errno);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
    std::FILE* f = fdopen(fd, "w");
    if (!f) return fail(errno);
    return f;
}

}  // namespace platform
