/*
 * Names each USB device of the camera's set and builds the chooser's lines. DeviceKind names a
 * device from its vendor and product id. LookAtDevice opens it through a camera object that takes
 * over the port's platform and asks for the serial number. CamerasToChooseFrom looks at the first
 * device on each port and formats its port, serial text and translated kind.
 */
#include "front/CameraLook.h"

#include "camera/CamUpdateFx3.h"
#include "camera/CameraQueries.h"
#include "core/StringTable.h"

namespace qir {

const char* DeviceKind(const UsbDeviceInfo& device) {
    if (IsFx3RomBootLoader(device.vendorId, device.productId))
        return QIR_TEXT("FX3 boot loader");
    return device.productId == CAMERA_APP_PRODUCT_ID ? QIR_TEXT("application")
                                                     : QIR_TEXT("boot loader");
}

DeviceLook LookAtDevice(std::unique_ptr<UsbPlatform> platform, const UsbDeviceInfo& device) {
    DeviceLook look;
    if (!platform)
        return look;
    // The reference is taken before the move so the platform can still be asked whether the open
    // really took; from here on the camera object owns it.
    const UsbPlatform& usb = *platform;
    CCamUpdate_fx3 cam(std::move(platform));
    // Opening claims the device: one that another run holds is refused, and nothing is sent.
    // The camera object counts the devices whether or not its open succeeded, so the platform
    // tells.
    if (cam.OpenCamera() != RESULT_OK || !usb.IsOpen())
        return look;
    look.opened = true;
    if (IsFx3RomBootLoader(device.vendorId, device.productId))
        return look;
    CameraTypeInfo type;
    if (cam.ReopenInterface() == RESULT_OK && GetCamerType(cam, type) == RESULT_OK)
        look.serialNumber = type.serialNumber;
    cam.CloseInterface();
    return look;
}

std::vector<CameraChoice> CamerasToChooseFrom(const std::vector<UsbDeviceInfo>& devices,
                                              const PortPlatformFactory& portFactory) {
    std::vector<CameraChoice> choices;
    for (const UsbDeviceInfo& d : devices) {
        bool seen = false;
        // A linear scan over the choices made so far: only the first device met on a port is
        // looked at and listed, and later ones on that port are never opened.
        for (const CameraChoice& c : choices)
            seen = seen || c.port == d.port;
        if (seen)
            continue;
        const DeviceLook look = portFactory ? LookAtDevice(portFactory(d.port), d) : DeviceLook{};
        // There are three texts: not opened, opened with a serial number, or opened without one,
        // which shows as "-".
        std::string serial = !look.opened        ? Translate("in use or no access")
                             : look.serialNumber ? std::to_string(*look.serialNumber)
                                                 : std::string("-");
        choices.push_back({d.port, d.port + "  " + serial + "  " + Translate(DeviceKind(d))});
    }
    return choices;
}

} // namespace qir
