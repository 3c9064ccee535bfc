#pragma once

#include <linux/videodev2.h>

#include <optional>
#include <string>

#include "platform/v4l2/camera_capabilities.h"
#include "platform/v4l2/v4l2_kernel.h"

namespace platform::v4l2 {

// What VIDIOC_QUERYCAP tells of a node. Value type.
struct CameraIdentity {
  std::string card;     // the name the driver gives the camera
  std::string busInfo;  // where it is attached
  std::string driver;
};

// Pure: whether a node captures video by streaming. Metadata nodes of a
// camera, output devices and radios do not.
bool isVideoCaptureNode(const v4l2_capability& capability);
// Pure: the identity a QUERYCAP answer carries.
CameraIdentity cameraIdentity(const v4l2_capability& capability);

// The node's identity when it is a camera; nothing otherwise.
std::optional<CameraIdentity> queryCamera(V4l2Kernel& kernel, int fd);

// Every size, pixel format and frame interval the node offers
// (VIDIOC_ENUM_FMT, VIDIOC_ENUM_FRAMESIZES, VIDIOC_ENUM_FRAMEINTERVALS) in
// the pixel formats this backend converts.
CameraCapabilities enumerateCapabilities(V4l2Kernel& kernel, int fd);

}  // namespace platform::v4l2
