// Picture bytes in memory that remember how far the decoder has read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <utility>

#include "velmont/libdialog/pictures.hpp"

namespace support {

// Serves a string as a picture stream and keeps the highest offset that reading has reached, so a
// test can tell how much a decoder consumed. Skipping and rewinding move the position but leave
// that mark alone.
class MemorySource final : public velmont::libdialog::uiinfo::PictureSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::expected<std::size_t, std::string> read(std::span<std::byte> buffer) override {
        // With 10 bytes, position 8 and a buffer of 4 this gives 2, and the next read gives 0, the
        // end of the data.
        const std::size_t n = std::min(buffer.size(), bytes_.size() - pos_);
        std::memcpy(buffer.data(), bytes_.data() + pos_, n);
        pos_ += n;
        furthest_ = std::max(furthest_, pos_);
        return n;
    }
    std::expected<void, std::string> skip(std::uint64_t count) override {
        // Skipping past the end stops at the end and still succeeds.
        pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(bytes_.size(), pos_ + count));
        return {};
    }
    std::expected<void, std::string> rewind() override {
        pos_ = 0;
        return {};
    }
    [[nodiscard]] bool at_end() const override { return pos_ >= bytes_.size(); }
    // The furthest byte offset any read reached.
    [[nodiscard]] std::size_t furthest() const { return furthest_; }

private:
    std::string bytes_;
    std::size_t pos_ = 0;
    std::size_t furthest_ = 0;
};

}  // namespace support
