#pragma once
// A look at one device of the camera's device set without changing it: what it is (the
// camera's application, its boot loader, or the FX3 ROM boot loader) and the camera's serial
// number. The console's --list and the dialog's camera chooser show them.

#include "camera/UsbPlatform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qir {

// "application" (product id 0x0006), "FX3 boot loader" (04B4:00F3), else "boot loader" (the
// camera's own, which enumerates with the camera's vendor id and another product id). English;
// Translate gives the user's words.
const char* DeviceKind(const UsbDeviceInfo& device);

// What a look at one device found.
struct DeviceLook {
    bool opened = false;                       // false: another program holds it, or no access
    std::optional<std::uint32_t> serialNumber; // when the camera answered the type query
};

// Opens the device on `platform` (narrowed to the device's port) and asks the camera for its
// serial number; the FX3 ROM boot loader is only opened, it has none to tell. A device another
// program holds cannot be opened and is left alone.
DeviceLook LookAtDevice(std::unique_ptr<UsbPlatform> platform, const UsbDeviceInfo& device);

// One camera to choose from, as the dialog's chooser lists it.
struct CameraChoice {
    std::string port;
    std::string text; // "2-1  21040017  application", in the user's language
};

// One choice per port that holds a device of the camera's set, each looked at on its port.
std::vector<CameraChoice> CamerasToChooseFrom(const std::vector<UsbDeviceInfo>& devices,
                                              const PortPlatformFactory& portFactory);

} // namespace qir
