// Forward physically based shading with directional-light shadow maps.
#pragma once

#include <memory>

#include "framework/renderer.hpp"

namespace framework {

class PbrRoutine {
public:
    PbrRoutine(std::shared_ptr<gpu::Device> device, Handedness handedness);
    ~PbrRoutine();
    PbrRoutine(const PbrRoutine&) = delete;
    PbrRoutine& operator=(const PbrRoutine&) = delete;
    struct Impl;
    [[nodiscard]] Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace framework
