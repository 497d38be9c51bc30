// The GUI routine's pixels, drawn offscreen on the software Vulkan device:
// the same ImGui frame drawn by our routine and by the Vulkan backend that
// ships with ImGui 1.86 must look the same, and picture textures must keep
// their exact bytes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include "framework/base_graph.hpp"
#include "framework/gpu.hpp"
#include "framework/graph.hpp"
#include "framework/gui_routine.hpp"
#include "framework/pass_context.hpp"
#include "framework/renderer.hpp"
#include "framework/renderer_impl.hpp"
#include "support/child_process.hpp"
#include "toolkit/panels.hpp"
#include "velmont/examplesupport.hpp"

namespace {

using framework::gpu::Device;

// The software Vulkan driver stalls in its queue and leaks from its
// JIT-compiled code under AddressSanitizer; the plain build runs these tests.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool driver_usable = false;
#else
constexpr bool driver_usable = true;
#endif

constexpr std::uint32_t W = 480;
constexpr std::uint32_t H = 320;
constexpr VkFormat target_format = VK_FORMAT_R8G8B8A8_UNORM;

// An offscreen colour image with a framebuffer, read back after drawing.
struct Target {
    std::shared_ptr<Device> device;
    framework::gpu::Image image;
    VkRenderPass pass = VK_NULL_HANDLE;  // clears to opaque black
    VkFramebuffer framebuffer = VK_NULL_HANDLE;

    std::uint32_t width, height;

    explicit Target(std::shared_ptr<Device> d, std::uint32_t w = W, std::uint32_t h = H)
        : device(std::move(d)), width(w), height(h) {
        image = device->create_image(
            w, h, target_format,
            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
            VK_IMAGE_ASPECT_COLOR_BIT);
        pass = framework::gpu::create_colour_pass(*device, target_format, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                                  VK_IMAGE_LAYOUT_UNDEFINED);
        VkFramebufferCreateInfo fci{};
        fci.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        fci.renderPass = pass;
        fci.attachmentCount = 1;
        fci.pAttachments = &image.view;
        fci.width = w;
        fci.height = h;
        fci.layers = 1;
        framework::gpu::check(vkCreateFramebuffer(device->device, &fci, nullptr, &framebuffer), "vkCreateFramebuffer");
    }
    ~Target() {
        vkDeviceWaitIdle(device->device);
        vkDestroyFramebuffer(device->device, framebuffer, nullptr);
        vkDestroyRenderPass(device->device, pass, nullptr);
        device->destroy(image);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // Records `draw` (which leaves the image as a colour attachment), then
    // reads the image back as RGBA bytes.
    std::vector<std::uint8_t> draw(const std::function<void(VkCommandBuffer)>& record) {
        framework::gpu::Buffer readback =
            device->create_host_buffer(static_cast<VkDeviceSize>(width) * height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        device->run_once([&](VkCommandBuffer cmd) {
            record(cmd);
            framework::gpu::transition(cmd, image.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {width, height, 1};
            vkCmdCopyImageToBuffer(cmd, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &region);
            VkMemoryBarrier host{};
            host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
            host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
            vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0,
                                 nullptr, 0, nullptr);
        });
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        std::memcpy(pixels.data(), readback.mapped, pixels.size());
        device->destroy(readback);
        return pixels;
    }
};

// Our GUI routine drawing one frame into the target (over black).
std::vector<std::uint8_t> draw_ours(framework::GuiRenderRoutine& routine, framework::Renderer& renderer, Target& target,
                                    ImDrawData* draw_data) {
    return target.draw([&](VkCommandBuffer cmd) {
        renderer.impl().frame_cmd = cmd;
        framework::SurfaceTexture texture;
        texture.image = target.image.image;
        texture.view = target.image.view;
        texture.framebuffer = target.framebuffer;
        texture.format = target_format;
        texture.extent = {W, H};
        framework::RenderGraph graph;
        const auto handle = graph.add_imported_render_target(texture, framework::Resolution{W, H});
        const framework::GuiRenderInput input{draw_data, ImGui::GetIO().Fonts, toolkit::Backdrop{}};
        routine.add_to_graph(graph, input, handle);
        graph.execute(renderer, framework::EvaluationOutput{});
        renderer.impl().frame_cmd = VK_NULL_HANDLE;
    });
}

int channel_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t& where) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        if (d > worst) {
            worst = d;
            where = i;
        }
    }
    return worst;
}

std::array<int, 3> rgb_at(const std::vector<std::uint8_t>& p, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)) * 4;
    return {p[i], p[i + 1], p[i + 2]};
}

class GuiRoutinePixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (!driver_usable) GTEST_SKIP() << "no offscreen drawing under AddressSanitizer";
        device = framework::gpu::create_offscreen_device();
        if (!device) GTEST_SKIP() << "no Vulkan device to draw offscreen with";
        renderer = std::make_shared<framework::Renderer>(device, framework::Handedness::Left, 1.0f);
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(W), static_cast<float>(H));
        io.IniFilename = nullptr;
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
        routine = std::make_unique<framework::GuiRenderRoutine>(renderer, framework::SurfaceFormat::Rgba8Unorm,
                                                                framework::Resolution{W, H}, 1.0f);
        target = std::make_unique<Target>(device);
    }
    void TearDown() override {
        target.reset();
        routine.reset();
        if (context) ImGui::DestroyContext(context);
        context = nullptr;
    }

    std::shared_ptr<Device> device;
    std::shared_ptr<framework::Renderer> renderer;
    ImGuiContext* context = nullptr;
    std::unique_ptr<framework::GuiRenderRoutine> routine;
    std::unique_ptr<Target> target;
};

// Windows, text, widgets, and a translucent window over an opaque white one.
ImDrawData* make_frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(220, 160));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.0f, 0.0f, 0.0f, 1.0f));
    ImGui::Begin("White");
    ImGui::TextUnformatted("Dark text on white");
    ImGui::End();
    ImGui::PopStyleColor(2);

    ImGui::SetNextWindowPos(ImVec2(80, 60));
    ImGui::SetNextWindowSize(ImVec2(240, 170));
    ImGui::Begin("Translucent");  // the style's 0.94-alpha window fill
    ImGui::TextUnformatted("A translucent window");
    ImGui::Button("Button");
    static bool ticked = true;
    ImGui::Checkbox("Ticked", &ticked);
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(250, 200));
    ImGui::SetNextWindowSize(ImVec2(220, 110));
    ImGui::SetNextWindowBgAlpha(0.5f);
    ImGui::Begin("Half");
    static float value = 0.25f;
    ImGui::SliderFloat("Slider", &value, 0.0f, 1.0f);
    ImGui::TextUnformatted("Half-transparent fill");
    ImGui::End();
    ImGui::Render();
    return ImGui::GetDrawData();
}

TEST_F(GuiRoutinePixels, SameAsImGuisOwnVulkanBackend) {
    // ImGui's own backend, drawing into the same kind of image.
    VkDescriptorPool pool = VK_NULL_HANDLE;
    {
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8};
        VkDescriptorPoolCreateInfo ci{};
        ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        ci.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        ci.maxSets = 8;
        ci.poolSizeCount = 1;
        ci.pPoolSizes = &size;
        framework::gpu::check(vkCreateDescriptorPool(device->device, &ci, nullptr, &pool), "vkCreateDescriptorPool");
    }
    VkInstance instance = device->instance;
    // The backend also loads the window-surface helpers it would use for its
    // own swapchain; an offscreen instance has none, and nothing here calls them.
    ASSERT_TRUE(ImGui_ImplVulkan_LoadFunctions(
        [](const char* name, void* user) {
            PFN_vkVoidFunction f = vkGetInstanceProcAddr(static_cast<VkInstance>(user), name);
            return f ? f : reinterpret_cast<PFN_vkVoidFunction>(+[] { std::abort(); });
        },
        instance));
    ImGui_ImplVulkan_InitInfo info{};
    info.Instance = device->instance;
    info.PhysicalDevice = device->physical;
    info.Device = device->device;
    info.QueueFamily = device->queue_family;
    info.Queue = device->queue;
    info.DescriptorPool = pool;
    info.MinImageCount = 2;
    info.ImageCount = 2;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    ASSERT_TRUE(ImGui_ImplVulkan_Init(&info, target->pass));
    device->run_once([](VkCommandBuffer cmd) { ImGui_ImplVulkan_CreateFontsTexture(cmd); });
    ImGui_ImplVulkan_DestroyFontUploadObjects();

    // Our routine uploads its atlas on its first run and gives it its own
    // texture id; the reference binds its own font texture whatever the id.
    draw_ours(*routine, *renderer, *target, nullptr);
    ImGui_ImplVulkan_NewFrame();
    ImDrawData* frame = make_frame();
    ASSERT_GT(frame->TotalVtxCount, 0);

    const std::vector<std::uint8_t> ours = draw_ours(*routine, *renderer, *target, frame);
    const std::vector<std::uint8_t> reference = target->draw([&](VkCommandBuffer cmd) {
        VkClearValue clear{};
        clear.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
        VkRenderPassBeginInfo rp{};
        rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        rp.renderPass = target->pass;
        rp.framebuffer = target->framebuffer;
        rp.renderArea = {{0, 0}, {W, H}};
        rp.clearValueCount = 1;
        rp.pClearValues = &clear;
        vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
        ImGui_ImplVulkan_RenderDrawData(frame, cmd);
        vkCmdEndRenderPass(cmd);
    });
    ImGui_ImplVulkan_Shutdown();
    vkDestroyDescriptorPool(device->device, pool, nullptr);

    std::size_t where = 0;
    const int worst = channel_difference(ours, reference, where);
    const std::size_t pixel = where / 4;
    EXPECT_LE(worst, 2) << "pixel (" << pixel % W << ", " << pixel / W << ") channel " << where % 4;

    // The frame is what it should be: the translucent window's fill blended
    // on encoded values over white is (15, 15, 15) at 0.94 alpha over 255,
    // so about 30, where blending in linear light would give about 70.
    const auto over_white = rgb_at(ours, 200, 155);
    for (int c : over_white) EXPECT_NEAR(c, 30, 2);
    const auto over_black = rgb_at(ours, 300, 155);
    for (int c : over_black) EXPECT_NEAR(c, 14, 2);
    const auto white = rgb_at(ours, 40, 150);
    for (int c : white) EXPECT_EQ(c, 255);
}

TEST_F(GuiRoutinePixels, PicturesKeepTheirExactBytes) {
    // A 2x2 picture of sRGB-encoded colours, drawn pixel for pixel.
    const std::vector<std::uint8_t> picture = {
        200, 30, 60, 255, 12, 140, 250, 255,  //
        90,  90, 90, 255, 1,  254, 128, 255,
    };
    const ImTextureID id = routine->create_gui_texture(picture, 2, 2);
    draw_ours(*routine, *renderer, *target, nullptr);
    ImGui::NewFrame();
    ImGui::GetBackgroundDrawList()->AddImage(id, ImVec2(100, 100), ImVec2(102, 102));
    ImGui::Render();
    const std::vector<std::uint8_t> pixels = draw_ours(*routine, *renderer, *target, ImGui::GetDrawData());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const auto got = rgb_at(pixels, 100 + x, 100 + y);
            const std::size_t i = static_cast<std::size_t>(y * 2 + x) * 4;
            EXPECT_EQ(got, (std::array<int, 3>{picture[i], picture[i + 1], picture[i + 2]})) << x << "," << y;
        }
}

// The scene under the GUI as frame drawing makes it: the base graph (kept
// scene copied into the frame), then our GUI routine. `backdrop` is what the
// toolkit reported for the frame, or none.
struct SceneFrame {
    bool announced = false;  // the GUI routine found the backdrop and told the graph
    bool laid = false;       // the base graph laid it into the frame
    std::vector<std::uint8_t> pixels;
};

SceneFrame draw_scene_frame(framework::BaseRenderGraph& base, framework::PbrRoutine& pbr,
                            framework::TonemappingRoutine& tonemapping, framework::GuiRenderRoutine& gui,
                            framework::Renderer& renderer, Target& target, ImDrawData* draw_data,
                            const toolkit::Backdrop& backdrop) {
    SceneFrame result;
    result.pixels = target.draw([&](VkCommandBuffer cmd) {
        renderer.impl().frame_cmd = cmd;
        renderer.swap_instruction_buffers();
        const framework::EvaluationOutput evaluation = renderer.evaluate_instructions();
        framework::SurfaceTexture texture;
        texture.image = target.image.image;
        texture.view = target.image.view;
        texture.framebuffer = target.framebuffer;
        texture.format = target_format;
        texture.extent = {target.width, target.height};
        texture.transfer_dst = true;
        framework::RenderGraph graph;
        const framework::Resolution resolution{target.width, target.height};
        const auto handle = graph.add_imported_render_target(texture, resolution);
        const framework::BaseRenderGraphSettings settings{glm::vec4(0.0f), glm::vec4(0.10f, 0.05f, 0.10f, 1.0f)};
        base.add_to_graph(graph, evaluation, {&pbr, &tonemapping}, handle, resolution, settings);
        const framework::GuiRenderInput input{draw_data, ImGui::GetIO().Fonts, backdrop};
        gui.add_to_graph(graph, input, handle);
        result.announced = graph.backdrop(handle) != nullptr;
        graph.execute(renderer, evaluation);
        result.laid = texture.backdrop_laid;
        renderer.impl().frame_cmd = VK_NULL_HANDLE;
    });
    return result;
}

TEST_F(GuiRoutinePixels, CentralPanelFillLaidIntoTheKeptSceneLooksTheSame) {
    auto scene = velmont::examplesupport::create_scene(*renderer);
    ASSERT_TRUE(scene.has_value());
    renderer->set_aspect_ratio(static_cast<float>(W) / static_cast<float>(H));
    framework::PbrRoutine pbr(device, framework::Handedness::Left);
    framework::TonemappingRoutine tonemapping(device);
    framework::BaseRenderGraph kept(device);           // lives through every case, as in the program
    draw_ours(*routine, *renderer, *target, nullptr);  // uploads the font atlas

    struct Case {
        const char* name;
        bool top_panel;       // the login mode's strip above the central panel
        bool central_panel;   // absent: the connected mode
        ImU32 fill;           // 0: the style's window fill
        std::uint32_t width;  // of the window
        std::uint32_t height;
    };
    const Case cases[] = {
        {"start mode: the panel over the whole window", false, true, 0, W, H},
        {"login mode: the panel below a top strip", true, true, 0, W, H},
        {"another fill", true, true, IM_COL32(200, 40, 40, 128), W, H},
        {"no central panel", false, false, 0, W, H},
        {"start mode again", false, true, 0, W, H},
        {"a smaller window", false, true, 0, W - 80, H - 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target frame_target(device, c.width, c.height);
        ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(c.width), static_cast<float>(c.height));
        renderer->set_aspect_ratio(static_cast<float>(c.width) / static_cast<float>(c.height));
        // Two frames with the backdrop: the first lays it in, the second
        // finds it laid (and the scene's own targets released).
        for (int frame = 0; frame < 2; ++frame) {
            ImGui::NewFrame();
            if (c.top_panel) toolkit::top_panel("strip", [] { ImGui::Button("Back"); });
            if (c.central_panel) {
                std::optional<toolkit::Frame> look;
                if (c.fill) {
                    look = toolkit::central_panel_frame();
                    look->fill = c.fill;
                }
                toolkit::central_panel(
                    [] {
                        ImGui::SetNextWindowPos(ImVec2(40, 60), ImGuiCond_Always);
                        ImGui::SetNextWindowSize(ImVec2(200, 120), ImGuiCond_Always);
                        ImGui::Begin("Over the panel");
                        ImGui::TextUnformatted("A window over the panel");
                        ImGui::End();
                    },
                    look);
            } else {
                ImGui::Begin("Alone");
                ImGui::TextUnformatted("No panel");
                ImGui::End();
            }
            ImGui::Render();
            const toolkit::Backdrop backdrop = toolkit::frame_backdrop();
            EXPECT_EQ(backdrop.draw_list != nullptr, c.central_panel);

            const SceneFrame laid = draw_scene_frame(kept, pbr, tonemapping, *routine, *renderer, frame_target,
                                                     ImGui::GetDrawData(), backdrop);
            EXPECT_EQ(laid.announced, c.central_panel);
            EXPECT_EQ(laid.laid, c.central_panel);
            // The same frame from a fresh base graph, the GUI drawing every shape.
            framework::BaseRenderGraph fresh(device);
            const SceneFrame drawn = draw_scene_frame(fresh, pbr, tonemapping, *routine, *renderer, frame_target,
                                                      ImGui::GetDrawData(), toolkit::Backdrop{});
            EXPECT_FALSE(drawn.laid);
            std::size_t where = 0;
            const int worst = channel_difference(laid.pixels, drawn.pixels, where);
            const std::size_t pixel = where / 4;
            EXPECT_LE(worst, 1) << "frame " << frame << ": pixel (" << pixel % c.width << ", " << pixel / c.width
                                << ") channel " << where % 4;
        }
    }
}

// Scene and GUI frames as frame drawing makes them, in a process of their
// own: run by the test below with the validation layer's synchronization
// checks on.
TEST_F(GuiRoutinePixels, DISABLED_FramesForTheSynchronizationCheck) {
    auto scene = velmont::examplesupport::create_scene(*renderer);
    ASSERT_TRUE(scene.has_value());
    framework::PbrRoutine pbr(device, framework::Handedness::Left);
    framework::TonemappingRoutine tonemapping(device);
    framework::BaseRenderGraph kept(device);
    draw_ours(*routine, *renderer, *target, nullptr);
    // Start mode (the fill laid in, then found laid, the scene's targets
    // released), a size change (all made again), no panel (a plain copy).
    const std::uint32_t sizes[][2] = {{W, H}, {W, H}, {W - 40, H - 20}, {W - 40, H - 20}};
    for (int frame = 0; frame < 5; ++frame) {
        const auto* size = sizes[std::min(frame, 3)];
        Target frame_target(device, size[0], size[1]);
        ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(size[0]), static_cast<float>(size[1]));
        renderer->set_aspect_ratio(static_cast<float>(size[0]) / static_cast<float>(size[1]));
        ImGui::NewFrame();
        if (frame < 4) toolkit::central_panel([] { ImGui::TextUnformatted("panel"); });
        ImGui::Render();
        draw_scene_frame(kept, pbr, tonemapping, *routine, *renderer, frame_target, ImGui::GetDrawData(),
                         toolkit::frame_backdrop());
    }
    std::printf("frames drawn\n");
}

// Every read of an image a pass wrote (the shadow map, the HDR target, the
// kept and the baked scene) must be ordered after the write.
TEST(GpuSynchronization, SceneAndGuiFramesHaveNoHazards) {
    if (!driver_usable) GTEST_SKIP() << "no offscreen drawing under AddressSanitizer";
    const char* manifest = "/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json";
    if (!std::filesystem::exists(manifest)) GTEST_SKIP() << "the Vulkan validation layer is not installed";
    test_support::RunOptions options;
    options.env = {{"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
                   {"VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"},
                   {"VK_LOADER_DEBUG", "layer"},
                   // The layer keeps some of its memory to the end; leaks are
                   // the other tests' business.
                   {"ASAN_OPTIONS", "detect_leaks=0"}};
    options.merge_stderr = true;
    options.limit = std::chrono::seconds(300);
    const auto child = test_support::run_program(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
         "--gtest_filter=GuiRoutinePixels.DISABLED_FramesForTheSynchronizationCheck"},
        options);
    const std::string& out = child.output;
    ASSERT_EQ(child.status, 0) << out.substr(0, 4000);
    if (out.find("no Vulkan device") != std::string::npos) GTEST_SKIP() << "no Vulkan device to draw offscreen with";
    ASSERT_NE(out.find("frames drawn"), std::string::npos) << out.substr(0, 4000);
    EXPECT_NE(out.find("Insert instance layer \"VK_LAYER_KHRONOS_validation\""), std::string::npos)
        << "the validation layer was not loaded";
    std::string findings;
    std::size_t count = 0;
    for (std::size_t at = out.find("Validation Error"); at != std::string::npos;
         at = out.find("Validation Error", at + 1)) {
        if (count++ < 3) findings += out.substr(at, std::min<std::size_t>(out.find('\n', at) - at, 400)) + "\n";
    }
    EXPECT_EQ(count, 0u) << findings;
}

}  // namespace
