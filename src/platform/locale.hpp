// The system locale's name (for example "en-US"), or nothing when the system gives none.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> system_locale();

}  // namespace platform
