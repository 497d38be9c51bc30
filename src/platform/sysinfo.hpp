// A snapshot of system information.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct SystemInfo {
    std::optional<std::string> os_name;
    std::optional<std::string> os_long_version;
    std::uint64_t total_memory_bytes = 0;
    std::uint32_t logical_processors = 0;
};

SystemInfo query_system_info();

}  // namespace platform
