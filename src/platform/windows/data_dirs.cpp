/*
 * Works out where a project keeps its local data: the user's local application data folder, then
 * the project path, then "data". The path is only put together; nothing here creates it.
 */
#include "platform/data_dirs.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace platform {

namespace {
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(hr) && path && *path) result = std::filesystem::path(path);
    // The shell allocates the string and the caller frees it, after a failure too; CoTaskMemFree
    // ignores null.
    CoTaskMemFree(path);
    return result;
}
}  // namespace

std::optional<std::filesystem::path> project_data_local_dir(const std::filesystem::path& project) {
    const auto local = known_folder(FOLDERID_LocalAppData);
    const auto roaming = known_folder(FOLDERID_RoamingAppData);
    // The user's folders count as known only when both are.
    if (!local || !roaming) return std::nullopt;
    return *local / project / "data";
}

}  // namespace platform
