// The default browser through the shell's "open" verb.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/native.hpp"
#include "platform/windows/text.hpp"

namespace platform::native {

std::expected<void, BrowserError> open_url(std::string_view url) {
    if (url.empty()) return std::unexpected(BrowserError{"invalid address", 0, "the address is empty"});
    auto wide = windows::to_wide(url);
    if (!wide || wide->find(L'\0') != std::wstring::npos) {
        return std::unexpected(BrowserError{"invalid address", 0, "the address is not valid text"});
    }
    // Shell extensions that handle the verb may need COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = wide->c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL ok = ShellExecuteExW(&info);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();

    if (SUCCEEDED(com)) CoUninitialize();
    if (ok) return {};
    // No program is registered for the address's scheme.
    const char* kind = code == ERROR_NO_ASSOCIATION ? "launcher not found" : "launcher failed";
    return std::unexpected(BrowserError{kind, static_cast<int>(code), windows::system_message(code)});
}

}  // namespace platform::native
