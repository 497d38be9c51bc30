#include "toolkit/context.hpp"

namespace toolkit {

Context Context::create() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* made = ImGui::CreateContext();
    // No settings file: window placement is decided afresh at every start.
    ImGui::SetCurrentContext(made);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::SetCurrentContext(previous ? previous : made);
    Context c;
    c.ctx_ = std::shared_ptr<ImGuiContext>(made, [](ImGuiContext* p) {
        ImGuiContext* current = ImGui::GetCurrentContext();
        ImGui::DestroyContext(p);
        if (current != p) ImGui::SetCurrentContext(current);
    });
    return c;
}

}  // namespace toolkit
