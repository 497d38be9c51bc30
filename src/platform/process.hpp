// Start-up care of the process itself, before anything else runs.
#pragma once

namespace platform {

// Puts the null device on any standard stream (0, 1, 2) that the program was
// started without, so that a file opened later cannot take its place and
// receive what is meant for the console.
void ensure_standard_streams();

// With no session bus running, D-Bus clients in this process (the credential
// store, the theme query, the file dialog) must fail instead of starting a
// bus daemon of their own that would outlive the program.
void prevent_session_bus_autolaunch();

}  // namespace platform
