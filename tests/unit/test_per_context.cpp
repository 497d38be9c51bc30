/*
 * Checks per-context state and widget event tracking against real ImGui contexts. The first test
 * creates two contexts, stores a value for one and destroys them in turn, so that an entry is seen
 * to go with its own context and to leave the other alone. The second counts ImGui's hooks by type
 * before and after tracking is asked for twice.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "toolkit/context.hpp"
#include "toolkit/per_context.hpp"
#include "toolkit/text_styles.hpp"
#include "toolkit/widget_events.hpp"

using toolkit::detail::PerContext;

namespace {
struct Counter {
    int value = 0;
};
}  // namespace

TEST(PerContext, EachContextHasItsOwnStateDroppedWithTheContext) {
    ImGuiContext* first = ImGui::CreateContext();
    ImGuiContext* second = ImGui::CreateContext();
    EXPECT_EQ(PerContext<Counter>::find(first), nullptr);  // find makes nothing
    PerContext<Counter>::get(first).value = 7;
    EXPECT_EQ(PerContext<Counter>::get(second).value, 0);
    ASSERT_NE(PerContext<Counter>::find(first), nullptr);
    EXPECT_EQ(PerContext<Counter>::find(first)->value, 7);
    EXPECT_EQ(&PerContext<Counter>::get(first), PerContext<Counter>::find(first));

    ImGui::DestroyContext(first);
    // Only the key is looked at: a later context at that address starts afresh.
    EXPECT_EQ(PerContext<Counter>::find(first), nullptr);
    EXPECT_NE(PerContext<Counter>::find(second), nullptr);
    ImGui::DestroyContext(second);
    EXPECT_EQ(PerContext<Counter>::find(second), nullptr);
}

TEST(PerContext, WidgetEventsAreTrackedOncePerContext) {
    const toolkit::Context ctx = toolkit::Context::create();
    toolkit::ScopedContext scope(ctx);
    auto hooks = [&](ImGuiContextHookType type) {
        int n = 0;
        for (const ImGuiContextHook& hook : ctx.raw()->Hooks) n += hook.Type == type;
        return n;
    };
    // The context may already carry hooks of both types, so they are counted before tracking
    // starts. The checks at the end compare with these numbers: two calls must add one hook of
    // each type.
    const int end_frame = hooks(ImGuiContextHookType_EndFramePre);
    const int shutdown = hooks(ImGuiContextHookType_Shutdown);
    EXPECT_TRUE(toolkit::frame_widget_events().empty());  // untracked: nothing made
    toolkit::track_widget_events(ctx.raw());
    toolkit::track_widget_events(ctx.raw());
    EXPECT_EQ(hooks(ImGuiContextHookType_EndFramePre), end_frame + 1);
    EXPECT_EQ(hooks(ImGuiContextHookType_Shutdown), shutdown + 1);
}
