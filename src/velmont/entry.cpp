#include "platform/process.hpp"
#include "velmont/main.hpp"

int main() {
    // Before anything opens a file or a bus connection.
    platform::ensure_standard_streams();
    platform::prevent_session_bus_autolaunch();
    return velmont::main::run();
}
