#include "platform/process.hpp"

#include <windows.h>

#include <cstdio>
#include <io.h>

namespace platform {

void ensure_standard_streams() {
    // A program started without a console handle gets the null device there.
    struct Stream {
        std::FILE* file;
        const char* mode;
    };
    const Stream streams[] = {{stdin, "r"}, {stdout, "w"}, {stderr, "w"}};
    for (const Stream& s : streams) {
        const int fd = _fileno(s.file);
        const intptr_t handle = fd >= 0 ? _get_osfhandle(fd) : -1;
        if (handle != -1 && handle != -2) continue;
        std::FILE* reopened = nullptr;
        (void)freopen_s(&reopened, "NUL", s.mode, s.file);
    }
}

// Windows programs reach no D-Bus session bus.
void prevent_session_bus_autolaunch() {}

}  // namespace platform
