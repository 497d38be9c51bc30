/*
 * Builds and destroys the record that owns the application's scene handles, GUI routine and GUI
 * state.
 */
#include "velmont/libdialog/uidata.hpp"

#include <utility>

#include "framework/gui_routine.hpp"

namespace velmont::main {

// Ownership moves in from the arguments. Members are destroyed in reverse order of declaration, so
// the GUI state goes before the routine, and the scene handles go last.
UiData::UiData(std::shared_ptr<void> object_handle, std::shared_ptr<void> material_handle,
               std::shared_ptr<void> directional_handle, std::unique_ptr<framework::GuiRenderRoutine> routine,
               std::unique_ptr<AppGuiState> state, UiAppAssets app_assets)
    : _object_handle(std::move(object_handle)),
      _material_handle(std::move(material_handle)),
      _directional_handle(std::move(directional_handle)),
      gui_routine(std::move(routine)),
      gui_state(std::move(state)),
      ui_app_assets(app_assets) {}

// Defined here, where the render routine's type is complete.
UiData::~UiData() = default;

}  // namespace velmont::main
