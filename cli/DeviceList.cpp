/*
 * Turns the listed USB devices into aligned text lines or a one-line JSON array, and builds the
 * failure hint naming each port when several cameras are connected. `looks` is matched to
 * `devices` by index. A device past the end of `looks` gets no opened or serial column, so both
 * renderers also work with an empty `looks`.
 */
#include "cli/DeviceList.h"

#include "camera/CamUpdateFx3.h"
#include "core/Format.h"
#include "core/PrintableText.h"
#include "core/StringTable.h"

#include <nlohmann/json.hpp>

namespace qir::cli {

std::string DeviceListText(const std::vector<UsbDeviceInfo>& devices,
                           const std::vector<DeviceLook>& looks) {
    std::string text;
    for (std::size_t k = 0; k < devices.size(); ++k) {
        const UsbDeviceInfo& d = devices[k];
        std::string kind = Translate(DeviceKind(d));
        // The kind is padded to at least 16 characters so that the serial column lines up; a
        // longer kind is kept whole, not cut.
        kind.resize(std::max<std::size_t>(kind.size(), 16), ' ');
        std::string line = FormatText("%-12s %04x:%04x  ", PrintableText(d.port).c_str(),
                                      d.vendorId, d.productId) +
                           kind;
        // An unopened device says so in place of a serial number. An opened one without a serial
        // number shows " -".
        if (k < looks.size() && !looks[k].opened)
            line += Translate(" in use or no access");
        else if (k < looks.size())
            line += looks[k].serialNumber ? FormatText(" %u", *looks[k].serialNumber) : " -";
        // Drops the padding left at the end when no look follows the kind, so a line never ends in
        // blanks.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

std::string DeviceListJson(const std::vector<UsbDeviceInfo>& devices,
                           const std::vector<DeviceLook>& looks) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t k = 0; k < devices.size(); ++k) {
        const UsbDeviceInfo& d = devices[k];
        nlohmann::json j = {{"port", PrintableText(d.port)},
                            {"vendorId", FormatText("0x%04x", d.vendorId)},
                            {"productId", FormatText("0x%04x", d.productId)},
                            {"kind", DeviceKind(d)}};
        if (k < looks.size()) {
            j["opened"] = looks[k].opened;
            j["serialNumber"] = looks[k].serialNumber ? nlohmann::json(*looks[k].serialNumber)
                                                      : nlohmann::json(nullptr);
        }
        list.push_back(j);
    }
    // With indent -1 the array is dumped on one line. The replace handler swaps invalid UTF-8 for
    // a replacement character instead of throwing.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ChooseOneHint(const std::vector<UsbDeviceInfo>& devices) {
    // With zero or one device the hint is empty, so the caller keeps the hint it already has.
    if (devices.size() < 2)
        return std::string();
    std::string text = FillIn(Translate(" - {1} cameras are connected; choose one with --port:"),
                              {std::to_string(devices.size())});
    // Every entry after the first is preceded by a comma, giving "1-1 (2c9a:0006 application), 1-2
    // (...)".
    for (std::size_t i = 0; i < devices.size(); ++i)
        text += FormatText("%s %s (%04x:%04x ", i == 0 ? "" : ",",
                           PrintableText(devices[i].port).c_str(), devices[i].vendorId,
                           devices[i].productId) +
                Translate(DeviceKind(devices[i])) + ")";
    return text;
}

} // namespace qir::cli
