// The description of the GPU adapter the renderer runs on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace framework {

// Names for the GPU adapter's kind and graphics API, plus the record that carries them with the
// adapter's name and ids. The two name functions turn the enum values into text for display or
// logs.
enum class DeviceType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
enum class Backend { Empty, Vulkan, Metal, Dx12, Dx11, Gl, BrowserWebGpu };

// The ids stay 0 and the enums at their neutral values until a device fills them in.
struct AdapterInfo {
    std::string name;
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    DeviceType device_type = DeviceType::Other;
    Backend backend = Backend::Empty;
};

// Returns a view of a string literal, so it stays valid for the whole program.
inline std::string_view device_type_name(DeviceType t) {
    switch (t) {
        case DeviceType::Other: return "Other";
        case DeviceType::IntegratedGpu: return "IntegratedGpu";
        case DeviceType::DiscreteGpu: return "DiscreteGpu";
        case DeviceType::VirtualGpu: return "VirtualGpu";
        case DeviceType::Cpu: return "Cpu";
    }
    // Reached only by a value outside the enum, such as a bad cast.
    return "Other";
}

inline std::string_view backend_name(Backend b) {
    switch (b) {
        case Backend::Empty: return "Empty";
        case Backend::Vulkan: return "Vulkan";
        case Backend::Metal: return "Metal";
        case Backend::Dx12: return "Dx12";
        case Backend::Dx11: return "Dx11";
        case Backend::Gl: return "Gl";
        case Backend::BrowserWebGpu: return "BrowserWebGpu";
    }
    return "Empty";
}

}  // namespace framework
