// The application data that setup builds and the event switch and the menu
// groups work on; apart from the program's entry so that the dialog library
// does not depend on it.
#pragma once

#include <memory>

#include <imgui.h>

#include "tessary/guistate.hpp"
#include "velmont/libdialog/uiinfo.hpp"

namespace framework {
class GuiRenderRoutine;
}  // namespace framework

namespace velmont::main {

// Textures of the navigation-arrow pads.
struct UiAppAssets {
    ImTextureID move_arrows_icon = nullptr;
    ImTextureID rot_arrows_icon = nullptr;
    ImTextureID pressed_arrow_icon = nullptr;
    ImTextureID pressed_button_icon = nullptr;
};

using AppGuiState = tessary::guistate::GuiState<libdialog::uiinfo::UiInfo>;

// Everything setup builds.
struct UiData {
    UiData(std::shared_ptr<void> object_handle, std::shared_ptr<void> material_handle,
           std::shared_ptr<void> directional_handle, std::unique_ptr<framework::GuiRenderRoutine> gui_routine,
           std::unique_ptr<AppGuiState> gui_state, UiAppAssets ui_app_assets);
    ~UiData();
    UiData(const UiData&) = delete;
    UiData& operator=(const UiData&) = delete;

    // Held only so that the scene's object, material and light stay in the scene.
    std::shared_ptr<void> _object_handle;
    std::shared_ptr<void> _material_handle;
    std::shared_ptr<void> _directional_handle;
    std::unique_ptr<framework::GuiRenderRoutine> gui_routine;  // null in headless tests
    bool quit = false;
    std::unique_ptr<AppGuiState> gui_state;
    UiAppAssets ui_app_assets;
};

}  // namespace velmont::main
