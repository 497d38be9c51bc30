// The blocking native message box.
#pragma once

#include <string_view>

namespace platform {

// Shows an error-level box with a single OK button; returns once the user has closed it.
void show_error_box(std::string_view title, std::string_view message);

}  // namespace platform
