// HDR scene colour to the output's format: linear up to a knee, then a soft
// shoulder, so that dark colours (the clear colour) pass unchanged.
#pragma once

#include <memory>

namespace framework {

namespace gpu {
class Device;
}

class TonemappingRoutine {
public:
    explicit TonemappingRoutine(std::shared_ptr<gpu::Device> device);
    ~TonemappingRoutine();
    TonemappingRoutine(const TonemappingRoutine&) = delete;
    TonemappingRoutine& operator=(const TonemappingRoutine&) = delete;
    struct Impl;
    [[nodiscard]] Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace framework
