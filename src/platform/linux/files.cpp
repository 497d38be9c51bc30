/*
 * Opens a regular file and hands out its bytes in order, never past the size measured at opening.
 * Opening fixes size_, and read, skip and rewind then keep position_ in step with the descriptor's
 * own offset. Failures of the system calls come back as a FileError carrying errno.
 */
#include "platform/files.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

FileError os_error(int code) { return FileError{false, code, {}}; }

// What a path names instead of a regular file.
FileError not_regular(mode_t mode) {
    if (S_ISDIR(mode)) return FileError{true, EISDIR, {}};
    const char* what = S_ISFIFO(mode)   ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "of an unknown kind";
    return FileError{true, 0, std::string("Not a regular file (") + what + ")"};
}

}  // namespace

std::expected<InputFile, FileError> InputFile::open(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO that nobody writes to returns at once; the
    // flag is cleared again for the regular files that are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(os_error(errno));
    InputFile file;
    file.handle_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error(errno));
    // The type is tested on the open descriptor, not the path, so the file judged is the one that
    // will be read.
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(st.st_mode));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.size_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return file;
}

void InputFile::close() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    // The -1 makes a second call do nothing, so a descriptor number reused elsewhere is not
    // closed.
    handle_ = -1;
}

std::expected<std::size_t, FileError> InputFile::read(std::span<std::byte> buffer) {
    const std::uint64_t left = size_ - std::min(size_, position_);
    // With size_ 10, position_ 8 and a 4-byte buffer, 2 bytes are asked for; bytes appended after
    // opening are not read.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    if (want == 0) return 0;
    while (true) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer.data(), want);
        if (got >= 0) {
            position_ += static_cast<std::uint64_t>(got);
            if (got == 0) position_ = size_;  // shrank: nothing more to come
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
}

std::expected<void, FileError> InputFile::skip(std::uint64_t count) {
    // Clamping count first keeps the sum from wrapping: size_ 100, position_ 90 and a huge count
    // give 190, cut to 100.
    const std::uint64_t target = std::min(size_, position_ + std::min(count, size_));
    if (::lseek(static_cast<int>(handle_), static_cast<off_t>(target), SEEK_SET) < 0)
        return std::unexpected(os_error(errno));
    // Set only after the seek succeeded, so a failed one leaves position_ unchanged.
    position_ = target;
    return {};
}

std::expected<void, FileError> InputFile::rewind() {
    if (::lseek(static_cast<int>(handle_), 0, SEEK_SET) < 0) return std::unexpected(os_error(errno));
    position_ = 0;
    return {};
}

}  // namespace platform
