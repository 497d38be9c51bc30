/*
 * Collects the system's name, version, memory and processor count from os-release and system
 * calls. Each source may fail on its own, leaving its field empty or zero while the others are
 * still filled.
 */
#include "platform/sysinfo.hpp"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace platform {

namespace {
// A value of /etc/os-release, unquoted.
std::optional<std::string> os_release_value(const std::string& key) {
    // The first file that opens decides: a key absent there is not sought in the second.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            // Matching at position 0 keeps NAME from finding the PRETTY_NAME line.
            if (line.rfind(key + "=", 0) != 0) continue;
            std::string v = line.substr(key.size() + 1);
            // The size test keeps a lone quote from counting as both ends.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
                v = v.substr(1, v.size() - 2);
            }
            if (v.empty()) return std::nullopt;
            return v;
        }
        return std::nullopt;
    }
    return std::nullopt;
}
}  // namespace

SystemInfo query_system_info() {
    SystemInfo info;
    info.os_name = os_release_value("NAME");
    // The long version: the distribution's pretty name and the kernel release.
    auto pretty = os_release_value("PRETTY_NAME");
    utsname u{};
    if (uname(&u) == 0) {
        std::string kernel = std::string(u.sysname) + " " + u.release;
        info.os_long_version = pretty ? *pretty + " (" + kernel + ")" : kernel;
    } else if (pretty) {
        info.os_long_version = pretty;
    }
    struct sysinfo si {};
    if (sysinfo(&si) == 0) {
        // totalram counts units of mem_unit bytes; widening before the product avoids a 32-bit
        // overflow.
        info.total_memory_bytes = static_cast<std::uint64_t>(si.totalram) * si.mem_unit;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    info.logical_processors = n > 0 ? static_cast<std::uint32_t>(n) : 0;
    return info;
}

}  // namespace platform
