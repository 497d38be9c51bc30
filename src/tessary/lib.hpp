// The library's two interfaces: windows kept by the GUI state, and the
// mode-dependent menu layer.
#pragma once

#include <any>
#include <memory>
#include <string_view>

#include "tessary/channel.hpp"
#include "toolkit/context.hpp"
#include "toolkit/ids.hpp"

namespace tessary::guistate {
class CommonState;
}

namespace tessary {

using guistate::CommonState;

class GuiWindow {
public:
    virtual ~GuiWindow() = default;
    // Draws the window for this frame.
    virtual void draw(const toolkit::Context& ctx, CommonState& state) = 0;
    // False: the window leaves the list after the current drawing pass.
    [[nodiscard]] virtual bool retain() const = 0;
    // Receives each event handed to CommonState::pass_event, after the menu group.
    virtual void pass_event(CommonState& /*state*/, const BoxedEvent& /*event*/) {}
    [[nodiscard]] virtual toolkit::Id get_id() const = 0;
    // The object as a type-erased pointer (const T*); nothing in the system calls it.
    [[nodiscard]] virtual std::any as_any() const = 0;
    // The object as a type-erased pointer (T*).
    [[nodiscard]] virtual std::any as_any_mut() = 0;
};

class MenuGroup {
public:
    virtual ~MenuGroup() = default;
    // Draws the mode's panels and menus; true: the GUI must stay awake this frame.
    virtual bool draw(CommonState& state) = 0;
    virtual void pass_event(CommonState& /*state*/, const BoxedEvent& /*event*/) {}
    [[nodiscard]] virtual std::string_view get_name() const = 0;
    // The object as a type-erased pointer (const T*); nothing in the system calls it.
    [[nodiscard]] virtual std::any as_any() const = 0;
    // The object as a type-erased pointer (T*).
    [[nodiscard]] virtual std::any as_any_mut() = 0;
};

using WindowLink = std::shared_ptr<GuiWindow>;
using MenuLink = std::shared_ptr<MenuGroup>;

}  // namespace tessary
