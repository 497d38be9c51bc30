/*
 * Turns a grid picture's path into a format and its bytes into pixels, with PNG and JPEG as the
 * only formats decoded. The bytes come through a PictureSource, which a small adapter presents to
 * the decoder library as its read, skip and end callbacks. Decoding goes over the source several
 * times: first the signature, then the header, for PNG also the sample depth, and last the pixels,
 * with a rewind before each later pass. Failures come back as text, and a read error of the source
 * takes precedence over what the decoder says.
 */
#include "velmont/libdialog/pictures.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

// The picture decoder, compiled here with no bound on width or height of its
// own: the decoded-size limit below is the only one. STB_IMAGE_STATIC keeps
// it apart from the system's shared copy.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// The largest int, the type in which the decoder hands back width and height. It must be defined
// before the include below to have an effect.
#define STBI_MAX_DIMENSIONS 0x7FFFFFFF
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Weverything"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace velmont::libdialog::uiinfo {

// Only the text after the last dot counts, so "a.gif.PNG" is a PNG. A name such as ".png", whose
// only dot comes first, has no extension.
std::expected<PictureFormat, std::string> picture_format_from_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::unexpected("The image format could not be determined");
    std::string ext = name.substr(dot + 1);
    // Lowers ASCII letters only, so the result does not depend on the locale.
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (ext == "png") return PictureFormat::Png;
    if (ext == "jpg" || ext == "jpeg") return PictureFormat::Jpeg;
    struct Known {
        std::string_view ext;
        std::string_view format;
    };
    // Formats that are recognised but refused, so that the message can name them: "webp" gives
    // "The image format WebP is not supported".
    static constexpr Known other_formats[] = {
        {"gif", "Gif"}, {"bmp", "Bmp"}, {"tif", "Tiff"},    {"tiff", "Tiff"},         {"webp", "WebP"},
        {"ico", "Ico"}, {"tga", "Tga"}, {"pnm", "Pnm"},     {"pbm", "Pnm"},           {"pgm", "Pnm"},
        {"ppm", "Pnm"}, {"pam", "Pnm"}, {"hdr", "Hdr"},     {"exr", "OpenExr"},       {"avif", "Avif"},
        {"qoi", "Qoi"}, {"dds", "Dds"}, {"ff", "Farbfeld"}, {"farbfeld", "Farbfeld"},
    };
    for (const Known& k : other_formats) {
        if (ext == k.ext) return std::unexpected(fmt::format("The image format {} is not supported", k.format));
    }
    return std::unexpected("The image format could not be determined");
}

namespace {

std::string decoder_message(PictureFormat format, std::string_view reason) {
    const char* name = format == PictureFormat::Png ? "PNG" : "JPEG";
    // The decoder answers this when no format accepts the header it was given.
    if (reason == "unknown image type") reason = "corrupt header";
    return fmt::format("{} decoding failed: {}", name, reason);
}

// The decoder's view of a PictureSource; a read error ends the data and is
// reported instead of the decoder's own complaint about the missing bytes.
struct SourceReader {
    // Not owned; the source must outlive the reader.
    PictureSource& source;
    // The first read or skip error. It is never cleared, so once set, later passes get no data
    // either and the cause is still there when they fail.
    std::optional<std::string> error;

    // Returning 0 tells the decoder that the data has ended. The result fits an int because a
    // source gives at most `size` bytes.
    static int read(void* user, char* data, int size) {
        auto& self = *static_cast<SourceReader*>(user);
        if (self.error || size <= 0) return 0;
        auto got = self.source.read(std::as_writable_bytes(std::span(data, static_cast<std::size_t>(size))));
        if (!got) {
            self.error = std::move(got.error());
            return 0;
        }
        return static_cast<int>(*got);
    }
    // The guard also keeps a negative n from becoming a huge count in the unsigned cast.
    static void skip(void* user, int n) {
        auto& self = *static_cast<SourceReader*>(user);
        if (self.error || n <= 0) return;
        if (auto skipped = self.source.skip(static_cast<std::uint64_t>(n)); !skipped) self.error = skipped.error();
    }
    static int eof(void* user) {
        auto& self = *static_cast<SourceReader*>(user);
        return self.error || self.source.at_end() ? 1 : 0;
    }
    // The order must match the library's struct: read, skip, eof.
    static constexpr stbi_io_callbacks callbacks{&read, &skip, &eof};
};

}  // namespace

// The source must stand at its first byte on entry, since the first read comes without a rewind.
std::expected<tessary::guiutil::DecodedImage, std::string> decode_picture(PictureSource& source, PictureFormat format) {
    // The format's signature: the other decoder is never tried.
    static constexpr unsigned char png_signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 24 bytes reach just past a PNG's size fields: 8 of signature, 4 of chunk length, 4 of chunk
    // type, then the width at 16 and the height at 20.
    std::array<std::byte, 24> head{};
    std::size_t have = 0;
    // A source may give fewer bytes than asked for, so reading goes on until the buffer is full or
    // the data ends. A short file is no error here; `have` tells the checks below how much is
    // valid.
    while (have < head.size()) {
        auto got = source.read(std::span(head).subspan(have));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        have += *got;
    }
    if (format == PictureFormat::Png) {
        if (have < sizeof png_signature || std::memcmp(head.data(), png_signature, sizeof png_signature) != 0) {
            return std::unexpected(decoder_message(format, "not a PNG file (bad signature)"));
        }
        // The format allows at most 2^31 - 1 a side; the decoder would call
        // more "too large", which is no question of memory.
        const auto be32 = [&](std::size_t at) {
            // Most significant byte first: 00 00 01 00 gives 256.
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | std::to_integer<std::uint32_t>(head[at + i]);
            return v;
        };
        if (have >= 24 && (be32(16) > 0x7FFFFFFFu || be32(20) > 0x7FFFFFFFu)) {
            return std::unexpected(decoder_message(format, "corrupt header (a side beyond 2^31 - 1 pixels)"));
        }
    } else {
        const auto b = [&](std::size_t i) { return std::to_integer<unsigned>(head[i]); };
        if (have < 3 || b(0) != 0xFF || b(1) != 0xD8 || b(2) != 0xFF) {
            return std::unexpected(decoder_message(format, "not a JPEG file (no start-of-image marker)"));
        }
    }

    // The size from the header alone; the limit applies before the rest is read.
    int width = 0, height = 0, channels = 0;
    // One reader serves all passes below, so an error from one pass is still known in the next.
    SourceReader reader{source, std::nullopt};
    if (auto rewound = source.rewind(); !rewound) return std::unexpected(rewound.error());
    // The chosen format's own header reader, so that its reason is not
    // replaced by the other format's refusal.
    stbi__context context;
    // The decoder's start function takes a pointer to non-const callbacks, hence a copy of the
    // constant table.
    stbi_io_callbacks callbacks = SourceReader::callbacks;
    stbi__start_callbacks(&context, &callbacks, &reader);
    const int known = format == PictureFormat::Png ? stbi__png_info(&context, &width, &height, &channels)
                                                   : stbi__jpeg_info(&context, &width, &height, &channels);
    if (!known) {
        // Missing bytes also make the decoder fail, so the source's own error is looked at first.
        if (reader.error) return std::unexpected(*reader.error);
        // The library may have no reason recorded, and a string_view must not be built from null.
        const std::string_view reason = stbi_failure_reason() ? stbi_failure_reason() : "unknown";
        if (reason == "too large" || reason == "outofmem") return std::unexpected("Insufficient memory");
        return std::unexpected(decoder_message(format, reason));
    }
    // Only PNG is asked, as the decoder gives JPEG samples in 8 bits.
    bool wide = false;
    if (format == PictureFormat::Png) {
        if (auto rewound = source.rewind(); !rewound) return std::unexpected(rewound.error());
        wide = stbi_is_16_bit_from_callbacks(&SourceReader::callbacks, &reader) != 0;
        if (reader.error) return std::unexpected(*reader.error);
    }
    // Widened before multiplying: 30000 x 30000 pixels with 3 channels take 2,700,000,000 bytes,
    // more than an int holds. Exactly the limit still passes, such as 16384 x 8192 with 4 channels
    // at 8 bits; at 16 bits the same picture is refused.
    const std::uint64_t decoded = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                  static_cast<std::uint64_t>(channels) * (wide ? 2U : 1U);
    if (decoded > max_decoded_picture_bytes) return std::unexpected("Insufficient memory");

    // The final 0 in the load calls keeps the file's own channel count. Loading through the 8-bit
    // call would reduce 16-bit samples, so `wide` picks the call.
    if (auto rewound = source.rewind(); !rewound) return std::unexpected(rewound.error());
    void* pixels = wide ? static_cast<void*>(stbi_load_16_from_callbacks(&SourceReader::callbacks, &reader, &width,
                                                                         &height, &channels, 0))
                        : static_cast<void*>(stbi_load_from_callbacks(&SourceReader::callbacks, &reader, &width,
                                                                      &height, &channels, 0));
    if (pixels == nullptr) {
        if (reader.error) return std::unexpected(*reader.error);
        const std::string_view reason = stbi_failure_reason() ? stbi_failure_reason() : "unknown";
        if (reason == "outofmem" || reason == "too large") return std::unexpected("Insufficient memory");
        return std::unexpected(decoder_message(format, reason));
    }
    // The pixels must go back through the library's own free function, so the shared pointer
    // carries it as deleter and the last holder releases them.
    tessary::guiutil::DecodedImage image;
    // The decoder's buffer is handed on as it is: no copy of the pixels.
    image.decoder_pixels = std::shared_ptr<const std::uint8_t>(
        static_cast<const std::uint8_t*>(pixels),
        [](const std::uint8_t* p) { stbi_image_free(const_cast<std::uint8_t*>(p)); });
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.channels = channels;
    image.bits_per_sample = wide ? 16 : 8;
    // In bytes, not samples: 100 x 50 pixels with 4 channels at 16 bits give 40000.
    image.decoder_size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                         static_cast<std::size_t>(channels) * (wide ? 2U : 1U);
    return image;
}

}  // namespace velmont::libdialog::uiinfo
