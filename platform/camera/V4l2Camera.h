#pragma once
#include "platform/camera/CameraCapture.h"

#include <chrono>
#include <memory>

namespace qn {

// How far the kernel's camera trusts a driver. Each wait and each loop over what a
// driver answers has its end here, so that a driver that misbehaves costs a notice
// rather than a thread spinning or a window waiting.
struct V4l2Limits {
    // A camera that gives no picture the program can read for this long (none at all,
    // none that decodes, or the driver never handing one over) is told off.
    std::chrono::milliseconds pictureDeadline{4000};
    // A camera not running by then (its driver has not answered its open, or the run
    // before still holds the device) is told as not answering, and is off.
    std::chrono::milliseconds openDeadline{5000};
    // The formats asked of a driver; a list that never ends is read this far.
    int formats = 64;
};

// The kernel's camera with the limits given (CameraCapture::createV4l2 takes the
// program's own).
std::unique_ptr<CameraCapture> createV4l2Camera(const V4l2Limits &limits);

} // namespace qn
