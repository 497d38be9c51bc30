// A shared handle to one Dear ImGui context.
#pragma once

#include <memory>

#include <imgui.h>

namespace toolkit {

class Context {
public:
    // A new context with its own font atlas.
    static Context create();

    [[nodiscard]] ImGuiContext* raw() const { return ctx_.get(); }
    // Makes this the current ImGui context of the calling thread.
    void make_current() const { ImGui::SetCurrentContext(ctx_.get()); }
    explicit operator bool() const { return static_cast<bool>(ctx_); }

private:
    std::shared_ptr<ImGuiContext> ctx_;
};

// Makes a context current for a scope and restores the previous one.
class ScopedContext {
public:
    explicit ScopedContext(const Context& ctx) : previous_(ImGui::GetCurrentContext()) { ctx.make_current(); }
    ~ScopedContext() { ImGui::SetCurrentContext(previous_); }
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

private:
    ImGuiContext* previous_;
};

}  // namespace toolkit
