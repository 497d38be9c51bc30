/*
 * Describes the machine: a Windows version text, the physical memory and the number of logical
 * processors. Each part has its own source, and one that fails is left out or replaced by a
 * fallback, so query_system_info itself reports no error.
 */
#include "platform/sysinfo.hpp"

#include <windows.h>

#include <string>
#include <thread>

#include "platform/windows/text.hpp"

namespace platform {

namespace {

using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);

// GetVersionEx lies to programs without a compatibility manifest; ntdll does not.
std::optional<RTL_OSVERSIONINFOW> real_version() {
    // ntdll is loaded in every Windows process, so no LoadLibrary and no matching free is needed.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return std::nullopt;
    auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!fn) return std::nullopt;
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (fn(&info) != 0) return std::nullopt;
    return info;
}

std::optional<std::string> current_version_text(const wchar_t* value) {
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer;
    // RegGetValueW adds the ending zero if the stored text lacks one, so buffer can be read as a
    // string. A value too long for the buffer makes the call fail and counts as absent.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", value, RRF_RT_REG_SZ,
                     nullptr, buffer, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    auto text = windows::to_utf8(buffer);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

}  // namespace

SystemInfo query_system_info() {
    SystemInfo info;
    info.os_name = "Windows";

    // e.g. "Windows 11 Pro 23H2 (10.0.22631)"
    const auto version = real_version();
    auto product = current_version_text(L"ProductName");
    // Only the prefix changes: "Windows 10 Pro" with build 22631 becomes "Windows 11 Pro". Without
    // a version the registry's name stays.
    if (product && version && version->dwBuildNumber >= 22000 && product->rfind("Windows 10", 0) == 0) {
        // Windows 11 kept the old product name in the registry.
        product->replace(0, 10, "Windows 11");
    }
    std::string text = product.value_or("");
    auto release = current_version_text(L"DisplayVersion");
    if (!release) release = current_version_text(L"ReleaseId");
    if (release) text += (text.empty() ? "" : " ") + *release;
    if (version) {
        const std::string numbers = std::to_string(version->dwMajorVersion) + "." +
                                    std::to_string(version->dwMinorVersion) + "." +
                                    std::to_string(version->dwBuildNumber);
        // Without a product or release the numbers stand alone, as in 10.0.22631, with no
        // brackets.
        text += text.empty() ? numbers : " (" + numbers + ")";
    }
    if (!text.empty()) info.os_long_version = text;

    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) info.total_memory_bytes = memory.ullTotalPhys;

    // Counts across all processor groups, since one group holds at most 64; 0 means the call
    // failed.
    const DWORD processors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    info.logical_processors = processors != 0 ? processors : std::thread::hardware_concurrency();
    return info;
}

}  // namespace platform
