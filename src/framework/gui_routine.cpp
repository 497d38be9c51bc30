// Our own ImGui renderer on Vulkan. The Vulkan backend that ships with ImGui
// 1.86 binds only its font texture and ignores ImTextureID, so it cannot draw
// the GUI's icons and pictures; this one binds each draw command's texture.
#include "framework/gui_routine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/pass_context.hpp"
#include "shaders/gui.frag.h"
#include "shaders/gui.vert.h"

namespace framework {

namespace {

// Descriptor sets per pool; another pool is added whenever one is full.
constexpr std::uint32_t sets_per_pool = 256;
// Staging memory for one band of a texture's rows.
constexpr std::size_t staging_bytes = 16u << 20;

// The chosen format steers more than the render passes: gpu::is_srgb on it also decides the
// texture format, the shader's specialisation flag and whether the backdrop colour is decoded. The
// return after the switch covers a value outside the four enumerators.
VkFormat vk_format(SurfaceFormat f) {
    switch (f) {
        case SurfaceFormat::Bgra8UnormSrgb: return VK_FORMAT_B8G8R8A8_SRGB;
        case SurfaceFormat::Rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
        case SurfaceFormat::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
        case SurfaceFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    }
    return VK_FORMAT_B8G8R8A8_SRGB;
}

}  // namespace

// Owns every Vulkan object of the routine. add_to_graph() leaves a frame's input here, and run()
// consumes it when the graph executes.
struct GuiRenderRoutine::Impl {
    std::shared_ptr<gpu::Device> device;
    VkFormat format = VK_FORMAT_UNDEFINED;
    // The two passes differ in load operation and starting layout: load_pass keeps what earlier
    // passes drew, clear_pass starts from a target nobody has written. run() picks one per frame
    // by the target's written flag.
    VkRenderPass load_pass = VK_NULL_HANDLE;
    VkRenderPass clear_pass = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    // new_set() allocates from the last element, so there must be at least one pool before any
    // texture or font is made; the constructor sees to that.
    std::vector<VkDescriptorPool> pools;
    // Only a placeholder until the constructor stores the device's maxImageDimension2D.
    std::uint32_t max_dimension = 4096;

    struct Texture {
        gpu::Image image;
        VkDescriptorSet set = VK_NULL_HANDLE;
    };
    // Entries are only ever added, so a texture id stays usable until the routine is destroyed.
    std::vector<Texture> textures;

    // The font atlas as last uploaded.
    gpu::Image font;
    VkDescriptorSet font_set = VK_NULL_HANDLE;
    ImVec2 font_white_uv{};  // the uploaded atlas's white pixel
    // Identifies an atlas build by its pixel pointers and size, not by its pixel contents. A
    // rebuild is noticed through a changed pointer or dimension.
    struct FontSignature {
        const void* alpha8 = nullptr;
        const void* rgba32 = nullptr;
        int width = 0;
        int height = 0;
        friend bool operator==(const FontSignature&, const FontSignature&) = default;
    } font_signature;

    // Both buffers hold the geometry of all draw lists back to back. They are refilled by each
    // run() that has vertices, and stay allocated between frames so that only growth costs an
    // allocation.
    gpu::Buffer vertices;
    gpu::Buffer indices;

    Resolution resolution;
    float scale_factor = 1.0f;

    // Borrowed from the caller of add_to_graph() and read again in run(), so the input and the
    // draw data it points to must stay alive until the graph has executed.
    const GuiRenderInput* input = nullptr;
    RenderTargetHandle output;
    // The draw list whose first shape is the announced backdrop, if any.
    const ImDrawList* backdrop_list = nullptr;

    // The wait comes first because Vulkan forbids destroying objects that submitted work still
    // uses. The descriptor sets need no release of their own, as they go with their pools, and the
    // vkDestroy calls accept handles that are still null.
    ~Impl() {
        VkDevice d = device->device;
        vkDeviceWaitIdle(d);
        for (auto& t : textures) device->destroy(t.image);
        device->destroy(font);
        device->destroy(vertices);
        device->destroy(indices);
        for (VkDescriptorPool p : pools) vkDestroyDescriptorPool(d, p, nullptr);
        vkDestroySampler(d, sampler, nullptr);
        vkDestroyPipeline(d, pipeline, nullptr);
        vkDestroyPipelineLayout(d, layout, nullptr);
        vkDestroyDescriptorSetLayout(d, set_layout, nullptr);
        vkDestroyRenderPass(d, load_pass, nullptr);
        vkDestroyRenderPass(d, clear_pass, nullptr);
    }

    void add_pool() {
        pools.push_back(gpu::create_descriptor_pool(
            *device, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sets_per_pool}}, sets_per_pool));
    }

    // Sets are never freed, so only the newest pool can have room left.
    VkDescriptorSet new_set(VkImageView view) {
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkResult r = gpu::try_allocate_set(*device, pools.back(), set_layout, set);
        // A full pool is an expected outcome, not an error: one fresh pool is added and the
        // allocation is tried once more. Any other failure, or a second one, goes to gpu::check.
        // With 256 sets per pool, the 257th set opens the second pool.
        if (r == VK_ERROR_OUT_OF_POOL_MEMORY || r == VK_ERROR_FRAGMENTED_POOL) {
            add_pool();
            r = gpu::try_allocate_set(*device, pools.back(), set_layout, set);
        }
        gpu::check(r, "vkAllocateDescriptorSets");
        write_set(set, view);
        return set;
    }

    // A sampled RGBA texture whose rows `write` fills, a band at a time
    // through one small staging buffer.
    ImTextureID create_texture(std::uint32_t width, std::uint32_t height, const TextureRowWriter& write) {
        // Pictures hold sRGB-encoded bytes. On a UNORM target the GUI works on
        // encoded values, so the bytes are sampled as they are; an sRGB target
        // needs them decoded, to be encoded back on the way out.
        Texture t;
        const VkFormat texture_format = gpu::is_srgb(format) ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
        t.image = device->create_image(width, height, texture_format,
                                       VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                       VK_IMAGE_ASPECT_COLOR_BIT);
        const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
        // As many whole rows as fit in the staging memory, but at least one and no more than the
        // image has. A 4096 pixel wide picture has rows of 16384 bytes, so a band is 1024 rows and
        // a height of 4096 takes four bands. Width and height must not be zero here: the division
        // and the clamp depend on it, and create_gui_texture_from_rows() diverts such sizes.
        const std::uint32_t band =
            static_cast<std::uint32_t>(std::clamp<std::size_t>(staging_bytes / row_bytes, 1, height));
        gpu::Buffer staging = device->create_host_buffer(row_bytes * band, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        for (std::uint32_t first = 0; first < height; first += band) {
            // The last band may be shorter: 2500 rows in bands of 1024 are written as 1024, 1024
            // and 452.
            const std::uint32_t rows = std::min(band, height - first);
            write(first, rows, {static_cast<std::uint8_t*>(staging.mapped), row_bytes * rows});
            // The next turn of the loop overwrites the same staging memory, so each band's copy
            // has to be complete when run_once returns.
            device->run_once([&](VkCommandBuffer cmd) {
                // Only the first band may start from the undefined layout, which lets the driver
                // discard the image's contents. Using it for a later band could lose the rows
                // already copied.
                gpu::transition(cmd, t.image.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                first == 0 ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
                VkBufferImageCopy region{};
                region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
                region.imageOffset = {0, static_cast<std::int32_t>(first), 0};
                region.imageExtent = {width, rows, 1};
                vkCmdCopyBufferToImage(cmd, staging.buffer, t.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                       &region);
                // Only after the final band does the image move to the layout that write_set()
                // names in the descriptor.
                if (first + rows == height) {
                    gpu::transition(cmd, t.image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
                }
            });
        }
        device->destroy(staging);
        t.set = new_set(t.image.view);
        textures.push_back(t);
        // The id handed to the GUI is the descriptor set itself, so run() can cast a draw
        // command's TextureId straight back and bind it without a lookup.
        return reinterpret_cast<ImTextureID>(t.set);
    }

    void write_set(VkDescriptorSet set, VkImageView view) {
        VkDescriptorImageInfo info{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        gpu::write_images(*device, set, 0, {&info, 1});
    }

    static FontSignature signature_of(const ImFontAtlas& atlas) {
        return FontSignature{atlas.TexPixelsAlpha8, atlas.TexPixelsRGBA32, atlas.TexWidth, atlas.TexHeight};
    }

    // Uploads the atlas when it has not been, or was rebuilt since. The
    // descriptor set stays the same, so the atlas's texture id never changes.
    void update_font(ImFontAtlas& atlas) {
        // All four conditions are needed: an image exists, the atlas is still built, it carries
        // this routine's id, and its signature matches the last upload. A different atlas object,
        // for example, would not yet have the id.
        if (font.image && atlas.IsBuilt() && atlas.TexID == font_id() && signature_of(atlas) == font_signature) return;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // This call builds the atlas if necessary and creates its RGBA copy on demand, which can
        // change the very pointers the signature records. That is why the signature is taken again
        // after it, not before.
        atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
        if (!pixels || w <= 0 || h <= 0) return;
        gpu::Image img = device->create_image(
            static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), VK_FORMAT_R8G8B8A8_UNORM,
            VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
        device->upload_image(img, {pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4});
        if (font_set == VK_NULL_HANDLE) {
            font_set = new_set(img.view);
        } else {
            write_set(font_set, img.view);
        }
        device->destroy(font);
        font = img;
        atlas.SetTexID(font_id());
        font_signature = signature_of(atlas);
        // Kept: the atlas is handed over only when it needs uploading.
        font_white_uv = atlas.TexUvWhitePixel;
    }

    ImTextureID font_id() const { return reinterpret_cast<ImTextureID>(font_set); }

    void ensure_buffer(gpu::Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage) {
        // Growth doubles from at least 64 KiB, so a GUI that gets slowly larger does not
        // reallocate each frame: a request for 200000 bytes on an empty buffer gives 262144. Old
        // contents are not carried over, so call this before filling the buffer, as run() does.
        if (buffer.size >= size) return;
        VkDeviceSize grown = std::max<VkDeviceSize>(buffer.size, 64 * 1024);
        while (grown < size) grown *= 2;
        device->destroy(buffer);
        buffer = device->create_host_buffer(grown, usage);
    }

    // Sets everything the draws share except the scissor rectangle and the texture, which run()
    // sets per command. It is called again when a draw list asks for a render state reset.
    // DisplaySize must be positive, since it is divided by below; run() checks this beforehand.
    void setup_state(VkCommandBuffer cmd, const ImDrawData& dd, std::uint32_t fb_w, std::uint32_t fb_h) {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        if (dd.TotalVtxCount > 0) {
            VkDeviceSize offset = 0;
            vkCmdBindVertexBuffers(cmd, 0, 1, &vertices.buffer, &offset);
            vkCmdBindIndexBuffer(cmd, indices.buffer, 0,
                                 sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
        }
        VkViewport vp{0.0f, 0.0f, static_cast<float>(fb_w), static_cast<float>(fb_h), 0.0f, 1.0f};
        vkCmdSetViewport(cmd, 0, 1, &vp);
        // Scale and offset from GUI coordinates to clip space, where -1 to 1 spans the viewport.
        // With DisplayPos.x 100 and DisplaySize.x 800, the scale is 0.0025 and the offset -1.25,
        // so x = 100 lands on -1 and x = 900 on 1.
        float pc[4];
        pc[0] = 2.0f / dd.DisplaySize.x;
        pc[1] = 2.0f / dd.DisplaySize.y;
        pc[2] = -1.0f - dd.DisplayPos.x * pc[0];
        pc[3] = -1.0f - dd.DisplayPos.y * pc[1];
        vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(pc), pc);
    }

    // The framebuffer area the draw data covers (what run() draws into).
    static std::pair<std::uint32_t, std::uint32_t> framebuffer_size(const ImDrawData& dd, VkExtent2D extent) {
        // Negative sizes become 0 before the cast, because converting a negative float to an
        // unsigned integer is undefined. The result is cut to the target: 1280 units at a scale of
        // 1.5 make 1920 pixels, but only 1900 on a target that wide.
        return {std::min(extent.width,
                         static_cast<std::uint32_t>(std::max(0.0f, dd.DisplaySize.x * dd.FramebufferScale.x))),
                std::min(extent.height,
                         static_cast<std::uint32_t>(std::max(0.0f, dd.DisplaySize.y * dd.FramebufferScale.y)))};
    }

    // Finds the toolkit's backdrop in the draw data and gives the pixels its
    // shape would cover. It qualifies only as the very first shape drawn (so
    // nothing of the GUI lies under it): a plain rectangle of one colour on
    // the font atlas's white pixel, inside its clip rectangle.
    bool find_backdrop(const GuiRenderInput& in, VkExtent2D extent, Backdrop& found) const {
        const ImDrawData* dd = in.draw_data;
        const toolkit::Backdrop& b = in.backdrop;
        // Until run() has uploaded a font atlas there is no font set to compare with, so a
        // backdrop cannot be found before the first upload.
        if (!b.draw_list || !dd || !dd->Valid || font_set == VK_NULL_HANDLE) return false;
        const ImDrawList* list = nullptr;
        // Lists without indices draw nothing and are passed over. If none has any, list stays null
        // and the comparison below fails before it is dereferenced.
        for (int n = 0; n < dd->CmdListsCount && !list; ++n)
            if (dd->CmdLists[n]->IdxBuffer.Size > 0) list = dd->CmdLists[n];
        if (list != b.draw_list || list->CmdBuffer.Size == 0 || list->VtxBuffer.Size < 4) return false;
        const ImDrawCmd& first = list->CmdBuffer[0];
        // With both offsets at zero and at least six indices, the command starts with the list's
        // first two triangles, which are exactly what run() leaves out when the backdrop is
        // already laid.
        if (first.UserCallback || first.ElemCount < 6 || first.IdxOffset != 0 || first.VtxOffset != 0) return false;
        // A null texture id counts as the font atlas, the same reading run() gives it.
        if (first.TextureId && first.TextureId != font_id()) return false;
        static constexpr ImDrawIdx rect[6] = {0, 1, 2, 0, 2, 3};
        if (std::memcmp(list->IdxBuffer.Data, rect, sizeof(rect)) != 0) return false;
        // Clockwise from the top left, the order the index pattern above relies on. The vertices
        // are compared exactly, so a shape with rounded corners, a gradient or a shifted edge is
        // left to be drawn normally.
        const ImVec2 corners[4] = {b.min, ImVec2(b.max.x, b.min.y), b.max, ImVec2(b.min.x, b.max.y)};
        const ImVec2 white = font_white_uv;
        for (int i = 0; i < 4; ++i) {
            const ImDrawVert& v = list->VtxBuffer[i];
            if (v.pos.x != corners[i].x || v.pos.y != corners[i].y || v.col != b.fill || v.uv.x != white.x ||
                v.uv.y != white.y)
                return false;
        }
        // The pixels whose centres the rectangle covers, within the scissor
        // rectangle run() would set, within the framebuffer area.
        const auto [fb_w, fb_h] = framebuffer_size(*dd, extent);
        const ImVec2 off = dd->DisplayPos;
        const ImVec2 scale = dd->FramebufferScale;
        // From here to sy1 the arithmetic has to stay in step with the scissor code in run();
        // otherwise the announced pixels would differ from those the skipped shape would have
        // filled.
        const float cx0 = std::max((first.ClipRect.x - off.x) * scale.x, 0.0f);
        const float cy0 = std::max((first.ClipRect.y - off.y) * scale.y, 0.0f);
        const float cx1 = std::min((first.ClipRect.z - off.x) * scale.x, static_cast<float>(fb_w));
        const float cy1 = std::min((first.ClipRect.w - off.y) * scale.y, static_cast<float>(fb_h));
        if (cx1 <= cx0 || cy1 <= cy0) return false;
        const auto sx0 = static_cast<std::int64_t>(cx0), sy0 = static_cast<std::int64_t>(cy0);
        // The extent is truncated separately from the origin, as run() does. For a clip from 10.6
        // to 20.4 the origin is 10 and the width 9, so the end is 19, not 20.
        const std::int64_t sx1 = sx0 + static_cast<std::int64_t>(cx1 - cx0);
        const std::int64_t sy1 = sy0 + static_cast<std::int64_t>(cy1 - cy0);
        // Pixel i has its centre at i + 0.5, so this gives the first pixel whose centre is at or
        // beyond the edge: 10.5 gives 10 and 10.6 gives 11. Used for both sides, it makes the
        // start inclusive and the end exclusive, so adjoining rectangles share no pixel.
        const auto covered = [](float edge) { return static_cast<std::int64_t>(std::ceil(edge - 0.5f)); };
        const std::int64_t x0 = std::max(sx0, covered((b.min.x - off.x) * scale.x));
        const std::int64_t y0 = std::max(sy0, covered((b.min.y - off.y) * scale.y));
        const std::int64_t x1 = std::min(sx1, covered((b.max.x - off.x) * scale.x));
        const std::int64_t y1 = std::min(sy1, covered((b.max.y - off.y) * scale.y));
        if (x1 <= x0 || y1 <= y0) return false;
        found.x0 = static_cast<std::uint32_t>(x0);
        found.y0 = static_cast<std::uint32_t>(y0);
        found.x1 = static_cast<std::uint32_t>(x1);
        found.y1 = static_cast<std::uint32_t>(y1);
        const ImVec4 c = ImGui::ColorConvertU32ToFloat4(b.fill);
        found.color = glm::vec4(c.x, c.y, c.z, c.w);
        if (gpu::is_srgb(format)) {
            // What the vertex shader does to the shape's colour on such a target.
            const auto decode = [](float v) {
                return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
            };
            // Alpha is a blend weight, not an encoded colour, so it is left as it is. An encoded
            // channel of 0.5 becomes about 0.214.
            found.color = glm::vec4(decode(c.x), decode(c.y), decode(c.z), c.w);
        }
        return true;
    }

    // Adapts run() to the graph's plain function pointer; self is the Impl pointer that
    // add_to_graph() registered.
    static void record(void* self, PassContext& ctx) { static_cast<Impl*>(self)->run(ctx); }

    void run(PassContext& ctx) {
        SurfaceTexture& out = ctx.graph.target(output);
        VkCommandBuffer cmd = ctx.cmd;
        // The atlas is brought up to date before any draw is recorded, so that font_set exists for
        // the commands that fall back to it.
        if (input && input->font_atlas) update_font(*input->font_atlas);
        ImDrawData* dd = input ? input->draw_data : nullptr;

        // Without drawable data the render pass below still begins and ends, so an unwritten
        // target is cleared to black and left in the expected layout.
        const bool draw =
            dd && dd->Valid && dd->CmdListsCount > 0 && dd->DisplaySize.x > 0.0f && dd->DisplaySize.y > 0.0f;
        std::uint32_t fb_w = out.extent.width, fb_h = out.extent.height;
        if (draw) std::tie(fb_w, fb_h) = framebuffer_size(*dd, out.extent);
        // The backdrop is in the target already: its shape is not drawn again.
        const ImDrawList* skip = out.backdrop_laid ? backdrop_list : nullptr;
        if (draw && dd->TotalVtxCount > 0) {
            ensure_buffer(vertices, static_cast<VkDeviceSize>(dd->TotalVtxCount) * sizeof(ImDrawVert),
                          VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
            ensure_buffer(indices, static_cast<VkDeviceSize>(dd->TotalIdxCount) * sizeof(ImDrawIdx),
                          VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
            auto* vtx = static_cast<ImDrawVert*>(vertices.mapped);
            auto* idx = static_cast<ImDrawIdx*>(indices.mapped);
            // The lists are packed in the order the draw loop visits them, because that loop
            // rebuilds each list's position by adding up the same sizes.
            for (int n = 0; n < dd->CmdListsCount; ++n) {
                const ImDrawList* list = dd->CmdLists[n];
                std::memcpy(vtx, list->VtxBuffer.Data,
                            static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
                std::memcpy(idx, list->IdxBuffer.Data,
                            static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
                vtx += list->VtxBuffer.Size;
                idx += list->IdxBuffer.Size;
            }
        }

        // Over what the graph drew so far, or over black.
        const bool over = out.written;
        if (over) out.to_layout(cmd, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        VkClearValue clear{};
        clear.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
        gpu::begin_render_pass(cmd, over ? load_pass : clear_pass, out.framebuffer, out.extent,
                               over ? std::span<const VkClearValue>() : std::span(&clear, 1));

        if (draw && fb_w > 0 && fb_h > 0) {
            setup_state(cmd, *dd, fb_w, fb_h);
            const ImVec2 off = dd->DisplayPos;
            const ImVec2 scale = dd->FramebufferScale;
            VkDescriptorSet bound = VK_NULL_HANDLE;
            int global_vtx = 0, global_idx = 0;
            for (int n = 0; n < dd->CmdListsCount; ++n) {
                const ImDrawList* list = dd->CmdLists[n];
                for (int c = 0; c < list->CmdBuffer.Size; ++c) {
                    const ImDrawCmd* pcmd = &list->CmdBuffer[c];
                    // Drops the two backdrop triangles from the first command of that list: a
                    // command of 30 indices then draws 24, starting at its seventh. If the command
                    // held only those six, the check further down skips it altogether.
                    const std::uint32_t skipped = (list == skip && c == 0) ? 6 : 0;
                    if (pcmd->UserCallback) {
                        if (pcmd->UserCallback == ImDrawCallback_ResetRenderState) {
                            setup_state(cmd, *dd, fb_w, fb_h);
                            // Forgetting the bound set makes the next draw bind its texture again
                            // after the reset.
                            bound = VK_NULL_HANDLE;
                        } else {
                            pcmd->UserCallback(list, pcmd);
                        }
                        continue;
                    }
                    // Clip rectangles are in GUI coordinates, so they are shifted and scaled to
                    // pixels, then cut to the framebuffer. The lower bound of 0 matters because
                    // Vulkan does not allow negative scissor offsets.
                    const float x0 = std::max((pcmd->ClipRect.x - off.x) * scale.x, 0.0f);
                    const float y0 = std::max((pcmd->ClipRect.y - off.y) * scale.y, 0.0f);
                    const float x1 = std::min((pcmd->ClipRect.z - off.x) * scale.x, static_cast<float>(fb_w));
                    const float y1 = std::min((pcmd->ClipRect.w - off.y) * scale.y, static_cast<float>(fb_h));
                    if (x1 <= x0 || y1 <= y0 || pcmd->ElemCount <= skipped) continue;
                    VkRect2D sc{{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)},
                                {static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)}};
                    vkCmdSetScissor(cmd, 0, 1, &sc);
                    // Commands built while the atlas had no id yet carry a null one, and are drawn
                    // with the font set. If that does not exist either, the command is skipped.
                    VkDescriptorSet set =
                        pcmd->TextureId ? reinterpret_cast<VkDescriptorSet>(pcmd->TextureId) : font_set;
                    if (set == VK_NULL_HANDLE) continue;
                    if (set != bound) {
                        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
                        bound = set;
                    }
                    // Offsets in a command are relative to its own list, so the totals of the
                    // lists before it are added. After a list of 100 vertices and 150 indices, the
                    // next list's first command starts at index 150 with vertex offset 100.
                    vkCmdDrawIndexed(cmd, pcmd->ElemCount - skipped, 1,
                                     pcmd->IdxOffset + skipped + static_cast<std::uint32_t>(global_idx),
                                     static_cast<std::int32_t>(pcmd->VtxOffset) + global_vtx, 0);
                }
                // Added once per list, outside the command loop, so that skipped commands and
                // callbacks do not disturb the positions of later lists.
                global_vtx += list->VtxBuffer.Size;
                global_idx += list->IdxBuffer.Size;
            }
        }
        vkCmdEndRenderPass(cmd);
        // Records the state the target is left in, so that a later pass transitions from the right
        // layout and loads the GUI instead of clearing it.
        out.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        out.written = true;
    }
};

// Creation follows dependencies: the sampler and set layout come before any descriptor set can be
// written, and the passes and pipeline layout before the pipeline that refers to them.
GuiRenderRoutine::GuiRenderRoutine(const std::shared_ptr<Renderer>& renderer, SurfaceFormat surface_format,
                                   Resolution resolution, float scale_factor)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.device = renderer->device();
    m.format = vk_format(surface_format);
    m.resolution = resolution;
    m.scale_factor = scale_factor;
    m.textures.reserve(64);
    const gpu::Device& d = *m.device;
    m.load_pass =
        gpu::create_colour_pass(d, m.format, VK_ATTACHMENT_LOAD_OP_LOAD, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    m.clear_pass = gpu::create_colour_pass(d, m.format, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_IMAGE_LAYOUT_UNDEFINED);

    gpu::SamplerDesc sampler;
    sampler.filter = VK_FILTER_LINEAR;
    sampler.mipmap = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    sampler.address = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.min_lod = -1000.0f;
    sampler.max_lod = 1000.0f;
    sampler.max_anisotropy = 1.0f;
    m.sampler = gpu::create_sampler(d, sampler);

    m.set_layout = gpu::create_set_layout(
        d, {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}});
    // The four floats are the scale and offset that setup_state() pushes; the size and stage here
    // must match that call.
    m.layout = gpu::create_pipeline_layout(d, {m.set_layout}, {{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(float) * 4}});

    m.add_pool();
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(d.physical, &props);
    m.max_dimension = props.limits.maxImageDimension2D;

    const VkVertexInputBindingDescription vb{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
    // Offsets come from ImDrawVert itself. The packed colour is read as four normalised bytes, so
    // the shader receives channels from 0 to 1.
    const VkVertexInputAttributeDescription va[3] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(ImDrawVert, pos)},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(ImDrawVert, uv)},
        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, offsetof(ImDrawVert, col)},
    };
    VkShaderModule vs = d.create_shader(gui_vert);
    VkShaderModule fs = d.create_shader(gui_frag);
    gpu::PipelineDesc p;
    p.vertex = vs;
    p.fragment = fs;
    p.vertex_binding = &vb;
    p.vertex_attributes = va;
    p.blend = true;
    // Tells the shaders whether the target encodes on write. find_backdrop() makes the same
    // distinction, so both must change together.
    p.spec_flag = gpu::is_srgb(m.format);
    // One pipeline serves clear_pass too: Vulkan treats render passes that differ only in load
    // operations and layouts as compatible.
    p.pass = m.load_pass;
    p.layout = m.layout;
    m.pipeline = gpu::create_pipeline(d, p);
    // A pipeline does not need its shader modules once it has been created.
    vkDestroyShaderModule(d.device, vs, nullptr);
    vkDestroyShaderModule(d.device, fs, nullptr);
}

GuiRenderRoutine::~GuiRenderRoutine() = default;

// Wraps pixels already in memory as a row writer. The lambda holds references to the arguments,
// which is fine because the writer is used only during this call.
ImTextureID GuiRenderRoutine::create_gui_texture(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                 std::uint32_t height) {
    // The interface reports no failure: pixels that do not fill the stated
    // size make a transparent texture rather than a read past their end.
    const std::size_t needed = static_cast<std::size_t>(width) * height * 4;
    if (width == 0 || height == 0 || pixels.size() < needed) return create_gui_texture_from_rows(0, 0, {});
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    return create_gui_texture_from_rows(
        width, height, [&](std::uint32_t first, std::uint32_t rows, std::span<std::uint8_t> out) {
            std::memcpy(out.data(), pixels.data() + first * row_bytes, rows * row_bytes);
        });
}

ImTextureID GuiRenderRoutine::create_gui_texture_from_rows(std::uint32_t width, std::uint32_t height,
                                                           const TextureRowWriter& write) {
    Impl& m = *impl_;
    // An empty size yields a single transparent pixel, so the caller still gets an id that can be
    // drawn. The writer is not called on this path and may be empty.
    if (width == 0 || height == 0) {
        static constexpr std::uint8_t transparent[4] = {0, 0, 0, 0};
        return m.create_texture(1, 1, [](std::uint32_t, std::uint32_t, std::span<std::uint8_t> out) {
            std::memcpy(out.data(), transparent, 4);
        });
    }
    // A texture beyond the device's limit would be invalid to create; the
    // callers scale their pictures to max_texture_dimension() first.
    if (width > m.max_dimension || height > m.max_dimension)
        gpu::stop("Renderer failure: GUI texture larger than the device allows");
    return m.create_texture(width, height, write);
}

std::uint32_t GuiRenderRoutine::max_texture_dimension() const { return impl_->max_dimension; }

void GuiRenderRoutine::resize(std::uint32_t width, std::uint32_t height, float scale_factor) {
    impl_->resolution = Resolution{width, height};
    impl_->scale_factor = scale_factor;
}

// Looks for the backdrop while the graph is still being built, so that a pass running before this
// one can lay it in. Drawing itself waits until the graph executes.
void GuiRenderRoutine::add_to_graph(RenderGraph& graph, const GuiRenderInput& input, RenderTargetHandle output) {
    impl_->input = &input;
    impl_->output = output;
    // Cleared each time so that a list remembered from an earlier frame cannot cause shapes to be
    // skipped in this one.
    impl_->backdrop_list = nullptr;
    Backdrop backdrop;
    if (impl_->find_backdrop(input, graph.target(output).extent, backdrop)) {
        graph.set_backdrop(output, backdrop);
        impl_->backdrop_list = input.backdrop.draw_list;
    }
    graph.add_pass(&Impl::record, impl_.get());
}

}  // namespace framework
