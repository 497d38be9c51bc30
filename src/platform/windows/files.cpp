/*
 * Reads a regular file from front to back through a std::ifstream kept as an integer handle. open
 * takes the size once, and read and skip stay within it even if the file grows later. position_
 * follows the stream's offset, so read, skip and rewind move both together; they need an open
 * file, because they use the handle directly.
 */
#include "platform/files.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

namespace platform {

namespace {

FileError from_error_code(const std::error_code& ec) { return FileError{false, ec.value() ? ec.value() : EIO, {}}; }

}  // namespace

// The handle is an owned std::ifstream; the path is judged before it is opened.
std::expected<InputFile, FileError> InputFile::open(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return std::unexpected(from_error_code(ec));
    if (std::filesystem::is_directory(status)) return std::unexpected(FileError{true, EISDIR, {}});
    if (!std::filesystem::is_regular_file(status)) {
        // Code 0 marks an error that has no system code; the text explains it instead.
        return std::unexpected(FileError{true, 0, "Not a regular file (a device or pipe)"});
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(from_error_code(ec));
    auto stream = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*stream) return std::unexpected(FileError{false, EACCES, {}});
    InputFile file;
    file.handle_ = reinterpret_cast<std::intptr_t>(stream.release());
    file.size_ = size;
    return file;
}

void InputFile::close() noexcept {
    // -1 stands for no open file, so a second close does nothing.
    if (handle_ != -1) delete reinterpret_cast<std::ifstream*>(handle_);
    handle_ = -1;
}

std::expected<std::size_t, FileError> InputFile::read(std::span<std::byte> buffer) {
    auto& in = *reinterpret_cast<std::ifstream*>(handle_);
    // The inner min keeps the subtraction from wrapping below zero.
    const std::uint64_t left = size_ - std::min(size_, position_);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    if (want == 0) return 0;
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return std::unexpected(FileError{false, EIO, {}});
    position_ += got;
    // The file became shorter than it was at open. It counts as finished, so later reads return 0
    // at once.
    if (got == 0) position_ = size_;
    // A short read sets the end and fail bits, which would make the next seek or read fail.
    in.clear();
    return got;
}

std::expected<void, FileError> InputFile::skip(std::uint64_t count) {
    auto& in = *reinterpret_cast<std::ifstream*>(handle_);
    // Limiting count first keeps the sum from overflowing: size 100, position 90 and count 50 give
    // min(100, 140) = 100.
    const std::uint64_t target = std::min(size_, position_ + std::min(count, size_));
    in.seekg(static_cast<std::streamoff>(target));
    if (!in) return std::unexpected(FileError{false, EIO, {}});
    position_ = target;
    return {};
}

std::expected<void, FileError> InputFile::rewind() {
    auto& in = *reinterpret_cast<std::ifstream*>(handle_);
    in.clear();
    in.seekg(0);
    if (!in) return std::unexpected(FileError{false, EIO, {}});
    position_ = 0;
    return {};
}

}  // namespace platform
