// Grid pictures: the format a path names and the bounded decoder. Part of the
// application state (uiinfo), used by the grid list reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "tessary/guiutil.hpp"

namespace velmont::libdialog::uiinfo {

enum class PictureFormat { Png, Jpeg };

// The format that a picture path's extension names (letter case aside), or
// the decode failure's cause when it names none that is decoded here.
std::expected<PictureFormat, std::string> picture_format_from_extension(const std::filesystem::path& path);

// The bytes of a picture, read in order and never past its end.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    // Up to buffer.size() bytes; 0 at the end. An error is the cause to report.
    virtual std::expected<std::size_t, std::string> read(std::span<std::byte> buffer) = 0;
    virtual std::expected<void, std::string> skip(std::uint64_t count) = 0;
    // Back to the first byte.
    virtual std::expected<void, std::string> rewind() = 0;
    [[nodiscard]] virtual bool at_end() const = 0;
};

// Decoded pixels may take at most this many bytes.
inline constexpr std::uint64_t max_decoded_picture_bytes = 512ULL * 1024 * 1024;

// Decodes a picture in `format` only: checks its signature, reads the header
// for the size and refuses pictures beyond max_decoded_picture_bytes
// ("Insufficient memory") before the rest is read. The error is the decode
// failure's cause. May throw std::bad_alloc.
std::expected<tessary::guiutil::DecodedImage, std::string> decode_picture(PictureSource& source, PictureFormat format);

}  // namespace velmont::libdialog::uiinfo
