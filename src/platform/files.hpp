// Outside files read with bounds: only regular files are read, never more than
// the size they had when opened, and opening never waits (a FIFO without a
// writer or a device does not hold the caller up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace platform {

struct FileError {
    // Not a regular file: the file was opened (or looked at) but is not read.
    bool not_regular = false;
    // The operating system's error number, 0 where the refusal is our own.
    int os_code = 0;
    // Our own description where os_code is 0 ("Not a regular file (a FIFO)").
    std::string description;
};

class InputFile {
public:
    // Opens `path` for reading. A directory, device, FIFO or socket is refused
    // with `not_regular` set and nothing read.
    static std::expected<InputFile, FileError> open(const std::filesystem::path& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // The file's size when it was opened; reads stop there.
    [[nodiscard]] std::uint64_t size() const { return size_; }
    // Bytes read or skipped so far.
    [[nodiscard]] std::uint64_t position() const { return position_; }
    [[nodiscard]] bool at_end() const { return position_ >= size_; }

    // Reads up to `buffer.size()` bytes, never past size(); 0 at the end (also
    // when the file shrank meanwhile).
    std::expected<std::size_t, FileError> read(std::span<std::byte> buffer);
    // Moves forward by up to `count` bytes, never past size().
    std::expected<void, FileError> skip(std::uint64_t count);
    // Back to the first byte.
    std::expected<void, FileError> rewind();

private:
    InputFile() = default;
    void close() noexcept;

    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

// The whole of a regular file of at most `limit` bytes. A larger file is
// refused before anything is read.
struct ReadFailure {
    bool at_open = false;  // the open failed (the file was not reached at all)
    FileError error;
};
std::expected<std::string, ReadFailure> read_bounded_file(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace platform
