#include "platform/locale.hpp"

#include <cstdlib>
#include <string_view>

namespace platform {

std::optional<std::string> system_locale() {
    // The first of the variables that is set and not empty decides, as for setlocale().
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (!value || !*value) continue;
        std::string name(value);
        // Strip ".codeset" and "@modifier".
        if (auto at = name.find('@'); at != std::string::npos) name.erase(at);
        if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
        if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
        return name;
    }
    return std::nullopt;
}

}  // namespace platform
