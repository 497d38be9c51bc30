/*
 * Each call makes a new shared MenuNone and returns it as a MenuLink.
 */
#include "tessary/menunone.hpp"

#include <memory>

namespace tessary::menunone {

MenuLink MenuNone::new_link() { return std::make_shared<MenuNone>(); }

}  // namespace tessary::menunone
