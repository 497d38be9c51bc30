// The native open-file dialog.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;

namespace platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct OpenFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    SDL_Window* parent = nullptr;  // the dialog belongs to this window
};

// Shows the dialog and blocks the calling thread (never the GUI thread) until
// it is closed; answers the chosen file, or nothing when cancelled. Safe to
// call from several threads at once: each call gets its own dialog.
std::optional<std::filesystem::path> pick_file_blocking(const OpenFileRequest& request);

// Replaces the dialog (tests); an empty function restores the native one.
void set_file_dialog_for_testing(std::function<std::optional<std::filesystem::path>(const OpenFileRequest&)> dialog);

}  // namespace platform
