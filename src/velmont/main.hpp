// The application object and the hooks the renderer framework calls.
#pragma once

#include <memory>
#include <optional>

#include <SDL.h>
#include <imgui.h>

#include "tessary/channel.hpp"
#include "tessary/guistate.hpp"
#include "toolkit/window.hpp"
#include "velmont/libdialog/uiinfo.hpp"

namespace framework {
class GuiRenderRoutine;
}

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

class AppUi {
public:
    AppUi();

    // Dispatches one drained event (ownership passes).
    void handle_user_event(const toolkit::MainWindow* window, tessary::BoxedEvent event);

    std::unique_ptr<UiData> data;  // absent until setup has succeeded
    tessary::Sender event_send_channel;
    std::optional<tessary::Receiver> event_recv_channel;
};

// The event hook: drains the GUI event channel, then hands a window event
// (null for the loop's own events) to the GUI input adapter.
void handle_event(AppUi& app, const toolkit::MainWindow* window, const SDL_Event* window_event);

}  // namespace velmont::main
