// CPU cost of one connected-mode GUI frame (CommonState::draw_all with the
// connected menu group installed), headless: no window, no GPU, the real
// fonts and translations. The message window holds 0 or 10,000 lines; the GUI
// is awake (menu bar and bottom panel shown) or asleep (message window only).
// Run by scripts/bench; not a test.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "tessary/basicintl.hpp"
#include "tessary/guistate.hpp"
#include "toolkit/ids.hpp"
#include "unit/headless.hpp"
#include "velmont/libdialog/dialogs/menuconnected.hpp"
#include "velmont/buildinfo.hpp"
#include "velmont/main.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using velmont::libdialog::dialogs::menuconnected::MenuConnected;

ImTextureID texture(std::intptr_t n) { return reinterpret_cast<ImTextureID>(n); }

tessary::GuiParams params() {
    tessary::GuiParams p;
    auto lang = tessary::basicintl::Dictionary::create(
        {std::filesystem::path(velmont::buildinfo::asset_dir) / "locales" / "menus.json"}, "en");
    if (!lang) {
        std::fprintf(stderr, "cannot load the translations: %s\n", lang.error().text().c_str());
        std::exit(1);
    }
    p.lang = std::move(*lang);
    p.menu_display_secs = 3;
    return p;
}

// A line as the message window holds them: log records and pad reports.
std::string line(std::size_t i) {
    if (i % 3 == 0)
        return fmt::format("12:{:02}:{:02} [ERROR] Trouble trying to open web page number {}", i / 60 % 60, i % 60, i);
    if (i % 3 == 1) return fmt::format("Move arrows: Forward ({})", i);
    return fmt::format("Rotation arrows: Left, held for {} frames", i % 97);
}

struct ConnectedGui {
    explicit ConnectedGui(std::size_t lines, bool awake)
        : now(std::make_shared<Clock::time_point>(Clock::now())),
          gui(
              params(), [t = now] { return *t; }, headless::FakeWindow(1280, 781)) {
        gui.state->set_menu_group(
            MenuConnected::new_link(velmont::main::UiAppAssets{texture(11), texture(12), texture(13), texture(14)}));
        for (std::size_t i = 0; i < lines; ++i) gui.state->add_msg(line(i));
        // The pointer rests in the middle of the window, away from the edges
        // that would wake the GUI up.
        gui.move_to(ImVec2(640.0f, 400.0f));
        if (!awake) *now += std::chrono::seconds(60);
        gui.frames(3);  // first frames lay out and measure the lines
        const ImGuiWindow* bar = gui.find_window("", toolkit::id_from_text("menu_bar"));
        if ((bar != nullptr && bar->Active) != awake) {
            std::fprintf(stderr, "the menu bar is %s, expected %s\n", awake ? "hidden" : "shown",
                         awake ? "shown" : "hidden");
            std::exit(1);
        }
    }

    std::shared_ptr<Clock::time_point> now;
    headless::Gui gui;
};

void frame(benchmark::State& st) {
    const auto lines = static_cast<std::size_t>(st.range(0));
    const bool awake = st.range(1) != 0;
    ConnectedGui c(lines, awake);
    int vertices = 0;
    for (auto _ : st) {
        const tessary::guistate::FrameOutput out = c.gui.frame();
        vertices = out.paint_jobs->TotalVtxCount;
        benchmark::DoNotOptimize(vertices);
    }
    st.counters["vertices"] = vertices;
    st.SetLabel(fmt::format("{} lines, {}", lines, awake ? "awake" : "asleep"));
}
// 100 lines fill the window: the rows in view cost the same from there on.
BENCHMARK(frame)->ArgsProduct({{0, 100, 10000}, {1, 0}})->Unit(benchmark::kMicrosecond);

// The frame right after many lines arrived at once: it measures their widths.
void frame_after_lines_arrive(benchmark::State& st) {
    const auto lines = static_cast<std::size_t>(st.range(0));
    for (auto _ : st) {
        st.PauseTiming();
        auto c = std::make_unique<ConnectedGui>(0, true);
        for (std::size_t i = 0; i < lines; ++i) c->gui.state->add_msg(line(i));
        st.ResumeTiming();
        c->gui.frame();
        st.PauseTiming();
        c.reset();
        st.ResumeTiming();
    }
    st.SetLabel(fmt::format("{} new lines", lines));
}
BENCHMARK(frame_after_lines_arrive)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
