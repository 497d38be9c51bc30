// State that the toolkit's additions keep for each ImGui context: made on first
// use, dropped when the context is destroyed (so a later context that happens
// to reuse the address starts afresh).
#pragma once

#include <unordered_map>

#include <imgui.h>
#include <imgui_internal.h>

namespace toolkit::detail {

template <class T>
class PerContext {
public:
    // The state of `ctx` (the current context by default). GUI thread only.
    static T& get(ImGuiContext* ctx = ImGui::GetCurrentContext()) {
        auto& all = map();
        auto it = all.find(ctx);
        if (it != all.end()) return it->second;
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = [](ImGuiContext* dying, ImGuiContextHook*) { map().erase(dying); };
        ImGui::AddContextHook(ctx, &hook);
        return all[ctx];
    }

private:
    static std::unordered_map<ImGuiContext*, T>& map() {
        static std::unordered_map<ImGuiContext*, T> all;
        return all;
    }
};

}  // namespace toolkit::detail
