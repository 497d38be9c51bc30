/*
 * Turns pictures into GUI textures, installs the text styles, and finds the executable's name and
 * the log file's path. load_image picks a size with fitted_size, then gives the texture routine a
 * callback that makes each band of rows with write_rgba_rows; there samples are brought to a
 * 16-bit scale, averaged and cut to 8 bits. Embedded icons skip that path and go up unscaled. For
 * the log, get_log_file_name builds a directory from the executable's name, and log_file_name_in
 * creates it and returns the path without opening the file.
 */
#include "tessary/guiutil.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <system_error>

#include <fmt/format.h>
#include <stb_image.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/data_dirs.hpp"
#include "platform/exe_path.hpp"
#include "platform/private_files.hpp"
#include "platform/fonts.hpp"
#include "tessary/debugtext.hpp"
#include "toolkit/fatal.hpp"
#include "toolkit/text_styles.hpp"

namespace tessary::guiutil {

namespace {

// One sample on the 16-bit scale.
inline std::uint32_t sample16(const std::uint8_t* samples, std::size_t index, bool wide) {
    // 257 maps 0..255 exactly onto 0..65535, and to8 undoes it without loss: 128 becomes 32896 and
    // returns as 128.
    if (!wide) return static_cast<std::uint32_t>(samples[index]) * 257u;
    std::uint16_t v;
    // Copied out because the byte buffer need not be aligned for a 16-bit read.
    std::memcpy(&v, samples + index * 2, sizeof v);
    return v;
}

// 16-bit scale to 8 bits, rounded.
inline std::uint8_t to8(std::uint64_t v16) { return static_cast<std::uint8_t>((v16 * 255u + 32767u) / 65535u); }

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
    // std::clamp below needs its upper bound to be no less than 1.
    if (limit == 0) limit = 1;
    if (width <= limit && height <= limit) return {width, height};
    const std::uint32_t longest = std::max(width, height);
    auto scaled = [&](std::uint32_t side) {
        // Rounds to nearest, in 64 bits because the product can pass 32. With 6000 x 4000 and
        // limit 4096, the short side becomes 16387000 / 6000 = 2731. A 10000 x 1 strip gives 9096
        // / 10000 = 0, which the clamp lifts to 1.
        const std::uint64_t v = (static_cast<std::uint64_t>(side) * limit + longest / 2) / longest;
        return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(v, 1, limit));
    };
    return {scaled(width), scaled(height)};
}

namespace {

// Writes rows [first, first + rows) of `image` as 8-bit RGBA at out_width x
// out_height (at most the image's size; each output pixel averages the
// pixels it covers, weighted by their alpha) into `out`.
void write_rgba_rows(const DecodedImage& image, std::uint32_t out_width, std::uint32_t out_height, std::uint32_t first,
                     std::uint32_t rows, std::span<std::uint8_t> out) {
    const std::uint8_t* samples = image.samples().data();
    const std::size_t ch = static_cast<std::size_t>(image.channels);
    const bool wide = image.bits_per_sample == 16;
    const std::uint64_t w = image.width, h = image.height;
    // Already in the target format and size, so whole rows are copied. `first` counts from the top
    // of the picture while `out` starts at that row, so the offset applies to the source alone.
    if (out_width == image.width && out_height == image.height && ch == 4 && !wide) {
        const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
        std::memcpy(out.data(), samples + first * row_bytes, rows * row_bytes);
        return;
    }
    std::uint8_t* dst = out.data();
    for (std::uint32_t oy = first; oy < first + rows; ++oy) {
        // Bounds come from the absolute row, so bands made separately meet without gaps or
        // overlap. Shrinking 10 rows to 4 gives [0,2), [2,5), [5,7) and [7,10).
        const std::uint64_t y0 = oy * h / out_height;
        const std::uint64_t y1 = std::max(y0 + 1, (oy + 1) * h / out_height);
        for (std::uint32_t ox = 0; ox < out_width; ++ox) {
            const std::uint64_t x0 = ox * w / out_width;
            const std::uint64_t x1 = std::max(x0 + 1, (ox + 1) * w / out_width);
            // Colours are weighted by alpha, so transparent pixels lend no colour.
            std::uint64_t r = 0, g = 0, b = 0, a = 0, grey_r = 0, grey_g = 0, grey_b = 0;
            for (std::uint64_t y = y0; y < y1; ++y) {
                for (std::uint64_t x = x0; x < x1; ++x) {
                    const std::size_t p = static_cast<std::size_t>(y * w + x) * ch;
                    // A pixel without an alpha sample counts as opaque; equal weights then make
                    // the weighted mean a plain one.
                    std::uint32_t pr, pg, pb, pa = 65535;
                    if (ch <= 2) {
                        pr = pg = pb = sample16(samples, p, wide);
                        if (ch == 2) pa = sample16(samples, p + 1, wide);
                    } else {
                        pr = sample16(samples, p, wide);
                        pg = sample16(samples, p + 1, wide);
                        pb = sample16(samples, p + 2, wide);
                        if (ch == 4) pa = sample16(samples, p + 3, wide);
                    }
                    // An opaque red pixel averaged with a transparent green one gives r = 65535 *
                    // 65535 and g = 0, so the colour stays pure red, while alpha is halved to
                    // 32768 and written as 128.
                    r += static_cast<std::uint64_t>(pr) * pa;
                    g += static_cast<std::uint64_t>(pg) * pa;
                    b += static_cast<std::uint64_t>(pb) * pa;
                    grey_r += pr;
                    grey_g += pg;
                    grey_b += pb;
                    a += pa;
                }
            }
            const std::uint64_t count = (y1 - y0) * (x1 - x0);
            if (a > 0) {
                // Dividing by the alpha sum takes the weight out again. For a box of one pixel
                // this returns the sample itself, so a mere format change does not shift colours.
                dst[0] = to8((r + a / 2) / a);
                dst[1] = to8((g + a / 2) / a);
                dst[2] = to8((b + a / 2) / a);
            } else {
                // Wholly transparent: keep the plain average, as an unscaled picture keeps its colours.
                dst[0] = to8((grey_r + count / 2) / count);
                dst[1] = to8((grey_g + count / 2) / count);
                dst[2] = to8((grey_b + count / 2) / count);
            }
            dst[3] = to8((a + count / 2) / count);
            dst += 4;
        }
    }
}

}  // namespace

ImTextureID load_canned_icon(std::span<const std::uint8_t> image_bytes, framework::GuiTextures& gui_routine) {
    int w = 0, h = 0, channels = 0;
    // The program's own icons are 8-bit RGBA PNG files; anything else is a build fault.
    if (stbi_is_16_bit_from_memory(image_bytes.data(), static_cast<int>(image_bytes.size()))) {
        // Tested before decoding, because stbi_load_from_memory would quietly reduce 16-bit
        // samples to 8 bits.
        toolkit::fatal_stop("Embedded icon is not 8-bit RGBA", toolkit::StopReason::Fault);
    }
    // The final 0 asks for the file's own channel count, so passing the check below means 4 bytes
    // a pixel.
    stbi_uc* data =
        stbi_load_from_memory(image_bytes.data(), static_cast<int>(image_bytes.size()), &w, &h, &channels, 0);
    if (!data || channels != 4) {
        toolkit::fatal_stop(fmt::format("Embedded icon cannot be decoded as 8-bit RGBA: {}",
                                        data ? "wrong pixel layout" : stbi_failure_reason()),
                            toolkit::StopReason::Fault);
    }
    DecodedImage image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.pixels.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(data);
    return gui_routine.create_gui_texture(image.pixels, image.width, image.height);
}

// The callback refers to image, width and height in place, so it must not be used after this
// function returns.
ImTextureID load_image(DecodedImage image, framework::GuiTextures& gui_routine) {
    const auto [width, height] = fitted_size(image.width, image.height, gui_routine.max_texture_dimension());
    // Bytes the samples must fill: 100 x 50 RGB at 16 bits needs 100 * 50 * 3 * 2 = 30000.
    const std::size_t needed = static_cast<std::size_t>(image.width) * image.height *
                               static_cast<std::size_t>(image.channels) * (image.bits_per_sample == 16 ? 2U : 1U);
    // write_rgba_rows does no bounds checks, so a buffer shorter than its dimensions claim is
    // turned away here.
    if (width == 0 || height == 0 || image.samples().size() < needed) {
        // Nothing to show: the routine makes its empty texture of it.
        return gui_routine.create_gui_texture({}, 0, 0);
    }
    // Converted (and scaled) band by band straight into the upload: no
    // second whole copy of the picture.
    return gui_routine.create_gui_texture_from_rows(
        width, height, [&](std::uint32_t first, std::uint32_t rows, std::span<std::uint8_t> out) {
            write_rgba_rows(image, width, height, first, rows, out);
        });
}

void set_default_styles(const toolkit::Context& context) {
    // Held to the end of the function, so the fonts load with the given context in scope.
    toolkit::ScopedContext scope(context);
    using toolkit::TextStyle;
    // Every style uses the proportional font, monospace included. The host
    // may have started the lookup ahead; otherwise it is made now.
    toolkit::load_text_styles(platform::prefetched_proportional_font(),
                              {{TextStyle::Heading, 20.0f},
                               {TextStyle::Body, 16.0f},
                               {TextStyle::Monospace, 18.0f},
                               {TextStyle::Button, 18.0f},
                               {TextStyle::Small, 14.0f}},
                              TextStyle::Body);
}

namespace {
// Does not return, so callers may use the value they have just tested without an else branch.
[[noreturn]] void fatal(std::string_view message) { toolkit::fatal_stop(message, toolkit::StopReason::Fault); }

void print_line(const std::string& line) {
    // Written by length, so an embedded NUL does not cut the line.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}  // namespace

// Works on the last path component: "/opt/Foo.Bar.exe" gives "foo.bar", and ".tool" stays whole. A
// path ending in a separator has no such component and stops the program.
std::string executable_name_from_path(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") fatal("The executable's path has no file name");
    // The stem drops the last extension; a leading dot starts no extension.
    const std::size_t dot = name.rfind('.');
    const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    // Ill-formed UTF-8 becomes U+FFFD; lower case by the Unicode rules.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(stem);
    // The root locale keeps the name independent of the user's language: Turkish rules would turn
    // "I" into a dotless i and so change the log directory.
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string get_executable_name() {
    const auto path = platform::executable_path();
    if (!path) fatal("Unable to determine the executable's path");
    return executable_name_from_path(*path);
}

Result<std::filesystem::path> log_file_name_in(const std::optional<std::filesystem::path>& data_local_dir) {
    if (!data_local_dir) return fail("Unable to determine project directories");
    const std::filesystem::path& dir = *data_local_dir;
    print_line(fmt::format("Proj dirs data local dir: {}", debugtext::quoted(dir)));
    // Readable by the user alone, like the log file in it.
    const std::error_code ec = platform::create_private_directories(dir);
    if (ec) {
        // Keeps the system's message and number, and adds the directory as context.
        return fail(Error(fmt::format("{} (os error {})", ec.message(), ec.value()))
                        .context(fmt::format("Trouble creating logging directory: {}", debugtext::quoted(dir))));
    }
    std::filesystem::path file = dir / "log.txt";
    print_line(fmt::format("Log path: {}", debugtext::quoted(file)));
    return file;
}

Result<std::filesystem::path> get_log_file_name() {
    // Foo.exe yields quenlor/foo. If the executable's path cannot be found, the program stops here
    // instead of returning an error.
    const std::filesystem::path project = std::filesystem::path("quenlor") / get_executable_name();
    return log_file_name_in(platform::project_data_local_dir(project));
}

}  // namespace tessary::guiutil
