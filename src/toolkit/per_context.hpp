// State that the toolkit's additions keep for each ImGui context: made on first
// use, dropped when the context is destroyed (so a later context that happens
// to reuse the address starts afresh).
#pragma once

#include <mutex>
#include <unordered_map>

#include <imgui.h>
#include <imgui_internal.h>

namespace toolkit::detail {

template <class T>
class PerContext {
public:
    // The state of `ctx` (the current context by default), made on first use.
    // The reference stays valid until the context is destroyed.
    static T& get(ImGuiContext* ctx = ImGui::GetCurrentContext()) {
        std::lock_guard lock(mutex());
        auto& all = map();
        auto it = all.find(ctx);
        if (it != all.end()) return it->second;
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = [](ImGuiContext* dying, ImGuiContextHook*) {
            std::lock_guard dying_lock(mutex());
            map().erase(dying);
        };
        ImGui::AddContextHook(ctx, &hook);
        return all[ctx];
    }

    // The state of `ctx` if it has any, without making it.
    static T* find(ImGuiContext* ctx = ImGui::GetCurrentContext()) {
        std::lock_guard lock(mutex());
        auto& all = map();
        auto it = all.find(ctx);
        return it == all.end() ? nullptr : &it->second;
    }

private:
    // Never destroyed: a context that outlives static destruction still finds
    // the map when its shutdown hook runs.
    static std::unordered_map<ImGuiContext*, T>& map() {
        static auto* all = new std::unordered_map<ImGuiContext*, T>();
        return *all;
    }
    static std::mutex& mutex() {
        static auto* m = new std::mutex();
        return *m;
    }
};

}  // namespace toolkit::detail
