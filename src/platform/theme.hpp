// The desktop's light or dark theme.
#pragma once

namespace platform {

enum class Theme { Light, Dark };

Theme desktop_theme();

}  // namespace platform
