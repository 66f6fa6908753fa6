#include "cli/DeviceList.h"

#include "camera/CamUpdateFx3.h"
#include "core/Format.h"
#include "core/PrintableText.h"

#include <nlohmann/json.hpp>

namespace qir::cli {

const char* DeviceKind(const UsbDeviceInfo& device) {
    if (device.vendorId == FX3_BOOT_VENDOR_ID && device.productId == FX3_BOOT_PRODUCT_ID)
        return "FX3 boot loader";
    return device.productId == CAMERA_APP_PRODUCT_ID ? "application" : "boot loader";
}

std::string DeviceListText(const std::vector<UsbDeviceInfo>& devices) {
    std::string text;
    for (const UsbDeviceInfo& d : devices)
        text += FormatText("%-12s %04x:%04x  %s\n", PrintableText(d.port).c_str(), d.vendorId,
                           d.productId, DeviceKind(d));
    return text;
}

std::string DeviceListJson(const std::vector<UsbDeviceInfo>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (const UsbDeviceInfo& d : devices)
        list.push_back({{"port", PrintableText(d.port)},
                        {"vendorId", FormatText("0x%04x", d.vendorId)},
                        {"productId", FormatText("0x%04x", d.productId)},
                        {"kind", DeviceKind(d)}});
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ChooseOneHint(const std::vector<UsbDeviceInfo>& devices) {
    if (devices.size() < 2)
        return std::string();
    std::string text = FormatText(" - %d cameras are connected; choose one with --port:",
                                  static_cast<int>(devices.size()));
    for (std::size_t i = 0; i < devices.size(); ++i)
        text += FormatText("%s %s (%04x:%04x %s)", i == 0 ? "" : ",",
                           PrintableText(devices[i].port).c_str(), devices[i].vendorId,
                           devices[i].productId, DeviceKind(devices[i]));
    return text;
}

} // namespace qir::cli
