/*
 * Shows the replacement dialog when one is set and the native one otherwise.
 */
#include "platform/file_dialog.hpp"

#include <mutex>
#include <utility>

#include "platform/native.hpp"

namespace platform {

namespace {
std::mutex g_mutex;
std::function<std::optional<std::filesystem::path>(const OpenFileRequest&)> g_override;
}  // namespace

std::optional<std::filesystem::path> pick_file_blocking(const OpenFileRequest& request) {
    std::function<std::optional<std::filesystem::path>(const OpenFileRequest&)> dialog;
    {
        // The lock must end before the dialog runs, since that blocks until the user answers and
        // would hold up other callers.
        std::lock_guard lock(g_mutex);
        dialog = g_override;
    }
    if (dialog) return dialog(request);
    return native::pick_file(request);
}

void set_file_dialog_for_testing(std::function<std::optional<std::filesystem::path>(const OpenFileRequest&)> dialog) {
    std::lock_guard lock(g_mutex);
    g_override = std::move(dialog);
}

}  // namespace platform
