// A headless application for the mode tests: the real AppUi, UiData and GUI
// state over a fake window and input adapter, with frames run through
// CommonState::draw_all and the channel drained through handle_event.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <tuple>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "framework/gui_routine.hpp"
#include "headless.hpp"
#include "support/fake_input.hpp"
#include "support/fake_store.hpp"
#include "support/temp_dir.hpp"
#include "platform/credential_store.hpp"
#include "support/log_capture.hpp"
#include "tessary/basicintl.hpp"
#include "tessary/guistate.hpp"
#include "tessary/logging.hpp"
#include "toolkit/context.hpp"
#include "toolkit/input.hpp"
#include "toolkit/window.hpp"
#include "velmont/libdialog/uiinfo.hpp"
#include "velmont/main.hpp"

namespace modes_test {

using velmont::libdialog::uiinfo::GridSelectParams;
using velmont::libdialog::uiinfo::GuiEvent;
using velmont::libdialog::uiinfo::SystemMode;

inline ImTextureID texture(std::intptr_t n) { return reinterpret_cast<ImTextureID>(n); }

inline GridSelectParams make_grid(std::string metaverse, std::string grid, std::optional<std::string> login_url,
                                  std::intptr_t picture = 100, std::string home_url = "https://example.invalid/") {
    GridSelectParams g;
    g.data.metaverse = std::move(metaverse);
    g.data.grid = std::move(grid);
    g.data.picture_bar = "grid.png";
    g.data.home_url = std::move(home_url);
    g.data.login_url = std::move(login_url);
    g.picture_bar = texture(picture);
    return g;
}

// The translations every mode test uses (the texts are kept once per run).
inline tessary::basicintl::Dictionary test_dictionary() {
    // A folder of its own: ctest runs the tests side by side, and a file
    // rewritten by one while another reads it would be cut short.
    const support::TempDir dir("velmont-modes-test");
    const std::filesystem::path file = dir.write("menus.json", R"({
        "menu.username": {"en": "User name"},
        "menu.password": {"en": "Password"},
        "menu.remember": {"en": "Remember"},
        "menu.destination_region": {"en": "Destination"},
        "menu.last_location": {"en": "Last location"},
        "menu.home": {"en": "Home"},
        "menu.region": {"en": "Region"},
        "menu.login": {"en": "Log in"},
        "menu.ok": {"en": "OK"},
        "menu.unimplemented": {"en": "Not there yet"},
        "window.messages": {"en": "Messages"},
        "window.grid_select": {"en": "Choose a grid"},
        "title.open_replay": {"en": "Open a replay"}
    })");
    auto dict = tessary::basicintl::Dictionary::create({file}, "en");
    EXPECT_TRUE(dict.has_value());
    return dict ? std::move(*dict) : tessary::basicintl::Dictionary();
}

using headless::FakeWindow;

using Input = support::InputQueue;
using support::FakeInput;
using support::FakeStore;

// Builds ImGui identifiers the way the toolkit does, from a seed.
struct IdPath {
    ImGuiID id;
    [[nodiscard]] IdPath str(const char* s) const { return {ImHashStr(s, 0, id)}; }
    [[nodiscard]] IdPath num(int n) const { return {ImHashData(&n, sizeof n, id)}; }
    [[nodiscard]] IdPath ptr(const void* p) const { return {ImHashData(&p, sizeof p, id)}; }
};

class App {
public:
    explicit App(std::vector<GridSelectParams> grids = {}, ImTextureID web_icon = texture(7),
                 std::optional<tessary::basicintl::Dictionary> lang = std::nullopt)
        : capture(std::make_shared<tessary::logging::testing::Capture>()) {
        tessary::logging::testing::replace({capture});
        tessary::guistate::GuiParams params;
        params.lang = lang ? std::move(*lang) : test_dictionary();
        toolkit::Context ctx = toolkit::Context::create();
        scope_.emplace(ctx);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
        tessary::Receiver receiver = std::move(*app.event_recv_channel);
        app.event_recv_channel.reset();
        auto gui = std::make_unique<velmont::main::AppGuiState>(
            std::move(params), tessary::guistate::GuiAssets{web_icon}, std::make_unique<FakeInput>(input), ctx,
            app.event_send_channel, std::move(receiver), velmont::libdialog::uiinfo::UiInfo(std::move(grids)));
        app.data = std::make_unique<velmont::main::UiData>(nullptr, nullptr, nullptr, nullptr, std::move(gui),
                                                           velmont::main::UiAppAssets{});
    }
    ~App() {
        platform::credentials::set_store_for_testing(nullptr);
        tessary::logging::testing::replace({});
    }

    tessary::CommonState& state() { return app.data->gui_state->common_state; }
    velmont::libdialog::uiinfo::UiInfo& info() { return app.data->gui_state->app_state; }

    void frame() { state().draw_all(window); }
    // One call of the event hook for a loop event of its own (no window event).
    void drain() { velmont::main::handle_event(app, &window, nullptr); }
    void post(GuiEvent event) { ASSERT_TRUE(app.event_send_channel.send(tessary::BoxedEvent::make(std::move(event)))); }

    // Every event queued on the channel, taken off it.
    std::vector<tessary::BoxedEvent> take_queued() { return state().event_recv_channel.drain(); }

    // The screen rectangle of the item `id` submitted in `window`: it is made
    // the navigation target, whose rectangle ImGui records (relative to the
    // window's content start) when the item is submitted in the next frame.
    ImRect item_rect(ImGuiWindow* in_window, ImGuiID id) {
        EXPECT_NE(in_window, nullptr);
        if (in_window == nullptr) return {};
        // A window appearing in that frame takes the focus and the navigation
        // with it; then the next frame is asked again.
        for (int attempt = 0; attempt < 4; ++attempt) {
            in_window->NavRectRel[0] = ImRect();
            in_window->NavRectRel[1] = ImRect();
            ImGui::SetFocusID(id, in_window);
            frame();
            const ImGuiContext& g = *ImGui::GetCurrentContext();
            if (g.NavId != id || g.NavWindow != in_window) continue;
            for (const ImRect& rel : in_window->NavRectRel) {
                if (rel.GetWidth() > 0.0f) return ImGui::WindowRectRelToAbs(in_window, rel);
            }
        }
        ADD_FAILURE() << "item not found";
        return {};
    }
    // Whether the item was submitted in the next frame.
    bool item_shown(ImGuiWindow* in_window, ImGuiID id) {
        if (in_window == nullptr) return false;
        ImGui::SetFocusID(id, in_window);
        frame();
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        return g.NavId == id && g.NavIdIsAlive;
    }

    void move_to(ImVec2 pos) {
        input->mouse_pos = pos;
        frame();
    }
    // A primary-button click at `pos`: move, press, release, one frame each.
    void click(ImVec2 pos) {
        move_to(pos);
        input->mouse_down[0] = true;
        frame();
        input->mouse_down[0] = false;
        frame();
    }
    void click_item(ImGuiWindow* in_window, ImGuiID id) { click(item_rect(in_window, id).GetCenter()); }

    std::vector<std::string> records(tessary::logging::Level level, std::string_view target) const {
        std::vector<std::string> out;
        for (const auto& e : capture->entries())
            if (e.level == level && e.target == target) out.push_back(e.message);
        return out;
    }

    FakeWindow window{1600, 1000};
    std::shared_ptr<Input> input = std::make_shared<Input>();
    std::shared_ptr<tessary::logging::testing::Capture> capture;
    velmont::main::AppUi app;

private:
    std::optional<toolkit::ScopedContext> scope_;
};

// The child windows of a window, in creation order.
inline ImGuiWindow* child_of(ImGuiWindow* parent) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* w : g.Windows)
        if (w->ParentWindow == parent && (w->Flags & ImGuiWindowFlags_ChildWindow)) return w;
    return nullptr;
}

// The text a window drew in the last frame, read back from its draw list: each
// glyph quad is matched to its glyph by texture coordinates, glyphs on one
// baseline make one line, and a gap wider than one pixel becomes one blank.
inline std::vector<std::string> window_text(const ImGuiWindow* window) {
    std::vector<std::string> lines;
    if (window == nullptr) return lines;
    struct Key {
        float u0, v0, u1, v1;
        bool operator<(const Key& o) const { return std::tie(u0, v0, u1, v1) < std::tie(o.u0, o.v0, o.u1, o.v1); }
    };
    std::map<Key, const ImFontGlyph*> glyphs;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) glyphs.emplace(Key{g.U0, g.V0, g.U1, g.V1}, &g);
    struct Placed {
        float y, x, advance;
        unsigned codepoint;
    };
    std::vector<Placed> placed;
    const ImDrawList* list = window->DrawList;
    for (int i = 0; i + 3 < list->VtxBuffer.Size; ++i) {
        const ImDrawVert& a = list->VtxBuffer[i];
        const ImDrawVert& c = list->VtxBuffer[i + 2];
        auto it = glyphs.find(Key{a.uv.x, a.uv.y, c.uv.x, c.uv.y});
        if (it == glyphs.end()) continue;
        const ImFontGlyph* g = it->second;
        placed.push_back({a.pos.y - g->Y0, a.pos.x - g->X0, g->AdvanceX, g->Codepoint});
        i += 3;
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& l, const Placed& r) {
        if (std::abs(l.y - r.y) > 0.5f) return l.y < r.y;
        return l.x < r.x;
    });
    float line_y = -1e9f;
    float next_x = 0.0f;
    for (const Placed& p : placed) {
        if (lines.empty() || std::abs(p.y - line_y) > 0.5f) {
            lines.emplace_back();
            line_y = p.y;
        } else if (p.x > next_x + 1.0f) {
            lines.back() += ' ';
        }
        // Codepoints of the default fonts are below U+10000.
        char buf[4];
        const unsigned cp = p.codepoint;
        if (cp < 0x80) {
            lines.back() += static_cast<char>(cp);
        } else if (cp < 0x800) {
            buf[0] = static_cast<char>(0xC0 | (cp >> 6));
            buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
            lines.back().append(buf, 2);
        } else {
            buf[0] = static_cast<char>(0xE0 | (cp >> 12));
            buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
            lines.back().append(buf, 3);
        }
        next_x = p.x + p.advance;
    }
    return lines;
}

// Splits captured console output into lines.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace modes_test
