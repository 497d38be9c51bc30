#include "tessary/guiutil.hpp"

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
#include "toolkit/text_styles.hpp"

namespace tessary::guiutil {

DecodedImage to_rgba8(DecodedImage image) {
    if (image.channels == 4 && image.bits_per_sample == 8) return image;
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    std::vector<std::uint8_t> out(count * 4);
    const int ch = image.channels;
    const bool wide = image.bits_per_sample == 16;
    auto sample = [&](std::size_t pixel, int c) -> std::uint8_t {
        const std::size_t index = pixel * static_cast<std::size_t>(ch) + static_cast<std::size_t>(c);
        if (!wide) return image.pixels[index];
        std::uint16_t v;
        std::memcpy(&v, image.pixels.data() + index * 2, sizeof v);
        // Rounded 16 -> 8 bit scaling.
        return static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) * 255u + 32767u) / 65535u);
    };
    for (std::size_t p = 0; p < count; ++p) {
        std::uint8_t r, g, b, a = 255;
        if (ch == 1 || ch == 2) {
            r = g = b = sample(p, 0);
            if (ch == 2) a = sample(p, 1);
        } else {
            r = sample(p, 0);
            g = sample(p, 1);
            b = sample(p, 2);
            if (ch == 4) a = sample(p, 3);
        }
        out[p * 4 + 0] = r;
        out[p * 4 + 1] = g;
        out[p * 4 + 2] = b;
        out[p * 4 + 3] = a;
    }
    DecodedImage result;
    result.width = image.width;
    result.height = image.height;
    result.channels = 4;
    result.bits_per_sample = 8;
    result.pixels = std::move(out);
    return result;
}

namespace {
ImTextureID upload(const DecodedImage& image, framework::GuiTextures& gui_routine,
                   const std::shared_ptr<framework::Renderer>& renderer, std::string_view label) {
    return gui_routine.create_gui_texture(renderer, framework::TextureFormat::Rgba8UnormSrgb, image.pixels,
                                          image.width, image.height, label);
}
}  // namespace

ImTextureID load_canned_icon(std::span<const std::uint8_t> image_bytes, framework::GuiTextures& gui_routine,
                             const std::shared_ptr<framework::Renderer>& renderer) {
    int w = 0, h = 0, channels = 0;
    // The program's own icons are 8-bit RGBA PNG files; anything else is a build fault.
    if (stbi_is_16_bit_from_memory(image_bytes.data(), static_cast<int>(image_bytes.size()))) {
        std::fprintf(stderr, "Embedded icon is not 8-bit RGBA\n");
        std::abort();
    }
    stbi_uc* data = stbi_load_from_memory(image_bytes.data(), static_cast<int>(image_bytes.size()), &w, &h,
                                          &channels, 0);
    if (!data || channels != 4) {
        std::fprintf(stderr, "Embedded icon cannot be decoded as 8-bit RGBA: %s\n",
                     data ? "wrong pixel layout" : stbi_failure_reason());
        std::abort();
    }
    DecodedImage image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.pixels.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(data);
    return upload(image, gui_routine, renderer, "Canned icon");
}

ImTextureID load_image(DecodedImage image, framework::GuiTextures& gui_routine,
                       const std::shared_ptr<framework::Renderer>& renderer) {
    const DecodedImage rgba = to_rgba8(std::move(image));
    return upload(rgba, gui_routine, renderer, "Built-in image");
}

void set_default_styles(const toolkit::Context& context) {
    toolkit::ScopedContext scope(context);
    using toolkit::TextStyle;
    // Every style uses the proportional font, monospace included.
    toolkit::load_text_styles(platform::find_proportional_font(),
                              {{TextStyle::Heading, 20.0f},
                               {TextStyle::Body, 16.0f},
                               {TextStyle::Monospace, 18.0f},
                               {TextStyle::Button, 18.0f},
                               {TextStyle::Small, 14.0f}},
                              TextStyle::Body);
}

namespace {
[[noreturn]] void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}  // namespace

std::string executable_name_from_path(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") fatal("The executable's path has no file name");
    // The stem drops the last extension; a leading dot starts no extension.
    const std::size_t dot = name.rfind('.');
    const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    // Ill-formed UTF-8 becomes U+FFFD; lower case by the Unicode rules.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(stem);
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
        return fail(Error(fmt::format("{} (os error {})", ec.message(), ec.value()))
                        .context(fmt::format("Trouble creating logging directory: {}", debugtext::quoted(dir))));
    }
    std::filesystem::path file = dir / "log.txt";
    print_line(fmt::format("Log path: {}", debugtext::quoted(file)));
    return file;
}

Result<std::filesystem::path> get_log_file_name() {
    const std::filesystem::path project = std::filesystem::path("quenlor") / get_executable_name();
    return log_file_name_in(platform::project_data_local_dir(project));
}

}  // namespace tessary::guiutil
