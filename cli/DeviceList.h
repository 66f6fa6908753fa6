#pragma once
// The devices of the camera's device set as a station sees them: each with its USB port, its
// ids and what it is (the camera's application, its boot loader, or the FX3 ROM boot loader),
// for --list and for the failure text when more than one camera is connected.

#include "camera/UsbPlatform.h"
#include "front/CameraLook.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qir::cli {

using ::qir::DeviceKind;
using ::qir::DeviceLook;
using ::qir::LookAtDevice;

// One line per device: "1-2          2c9a:0006  application      21040017"; with `looks` (one
// per device) the serial number, "-" without one, or "in use or no access".
std::string DeviceListText(const std::vector<UsbDeviceInfo>& devices,
                           const std::vector<DeviceLook>& looks = {});

// [{"port":"1-2","vendorId":"0x2c9a","productId":"0x0006","kind":"application",
//   "opened":true,"serialNumber":21040017}, ...] (the last two with `looks` only)
std::string DeviceListJson(const std::vector<UsbDeviceInfo>& devices,
                           const std::vector<DeviceLook>& looks = {});

// With more than one device and no port chosen: " - 2 cameras are connected; choose one with
// --port: 1-1 (2c9a:0006 application), 1-2 (...)". Empty otherwise.
std::string ChooseOneHint(const std::vector<UsbDeviceInfo>& devices);

} // namespace qir::cli
