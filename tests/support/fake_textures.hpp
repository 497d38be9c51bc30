// A GUI texture uploader that keeps what it was given, for a device whose
// textures are at most `limit` pixels a side.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include <imgui.h>

#include "framework/gui_texture.hpp"

namespace support {

class FakeTextures final : public framework::GuiTextures {
public:
    struct Upload {
        std::vector<std::uint8_t> pixels;
        std::uint32_t width, height;
        ImTextureID id;
    };
    explicit FakeTextures(std::uint32_t limit = std::numeric_limits<std::uint32_t>::max()) : limit_(limit) {}

    // Ids count from 101, one an upload.
    ImTextureID create_gui_texture(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                   std::uint32_t height) override {
        if (width > limit_ || height > limit_) ++beyond_limit;
        const auto id = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(uploads.size() + 101));
        uploads.push_back(Upload{{pixels.begin(), pixels.end()}, width, height, id});
        return id;
    }
    [[nodiscard]] std::uint32_t max_texture_dimension() const override { return limit_; }

    std::vector<Upload> uploads;
    // Uploads wider or taller than the limit: the routine would refuse them.
    int beyond_limit = 0;

private:
    std::uint32_t limit_;
};

}  // namespace support
