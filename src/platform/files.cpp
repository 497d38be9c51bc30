/*
 * Moves the ownership of an open file between InputFile objects and reads a whole file within a
 * size limit.
 */
#include "platform/files.hpp"

#include <string>
#include <utility>

namespace platform {

// The same for every OS: only opening and closing the handle differ.
InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_), position_(other.position_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    // Without this test a self-move would close the handle that the object goes on to hold.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
        position_ = other.position_;
    }
    return *this;
}

InputFile::~InputFile() { close(); }

std::expected<std::string, ReadFailure> read_bounded_file(const std::filesystem::path& path, std::uint64_t limit) {
    auto file = InputFile::open(path);
    if (!file) {
        // A refused directory or FIFO was reached, so it counts as a failure after the open.
        const bool at_open = !file.error().not_regular;
        return std::unexpected(ReadFailure{at_open, std::move(file.error())});
    }
    if (file->size() > limit) {
        return std::unexpected(
            ReadFailure{false, FileError{false, 0,
                                         "File too large: " + std::to_string(file->size()) + " bytes (at most " +
                                             std::to_string(limit) + " bytes are read)"}});
    }
    std::string data(static_cast<std::size_t>(file->size()), '\0');
    std::size_t filled = 0;
    // One read may deliver less than asked: for 10 bytes, reads of 6 and 4 fill the text, while 6
    // and then 0 leave it cut to 6.
    while (filled < data.size()) {
        auto got = file->read(std::as_writable_bytes(std::span(data).subspan(filled)));
        if (!got) return std::unexpected(ReadFailure{false, std::move(got.error())});
        if (*got == 0) break;  // the file shrank since it was opened
        filled += *got;
    }
    data.resize(filled);
    return data;
}

}  // namespace platform
