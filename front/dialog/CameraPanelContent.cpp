/*
 * Turns a camera report and the packet's device versions into the camera panel's rows and labels.
 * DescribeCamera pairs each packet device with the camera's device of the matching number and
 * picks an action. StateText and ActionText give the translated words for the state and the
 * action.
 */
#include "front/dialog/CameraPanelContent.h"

#include "core/Format.h"
#include "core/StringTable.h"

namespace qir {

// Example: variant 7, major 1, minor 5 gives "007 V01.05".
std::string VersionText(int variant, int major, int minor) {
    return FormatText("%03d V%02d.%02d", variant, major, minor);
}

CameraPanelContent DescribeCamera(const CameraReport& camera,
                                  const std::vector<PacketDeviceVersion>& packet) {
    CameraPanelContent content;
    // Any one of the three known flags is enough; with none, the content is returned with no name,
    // state or rows.
    content.cameraKnown = camera.bootStateKnown || camera.typeKnown || camera.devicesKnown;
    if (!content.cameraKnown)
        return content;
    content.name = camera.nameKnown ? camera.name : std::string(LoadString(IDS_UNKNOWN_NAME));
    content.serial = camera.typeKnown ? std::to_string(camera.serialNumber) : "-";
    // The ROM boot loader is tested first, so a report with both flags set shows it.
    content.state = camera.romBootLoader  ? CameraState::RomBootLoader
                    : camera.inBootloader ? CameraState::BootLoader
                                          : CameraState::Application;
    // One row per packet device, in packet order; camera devices the packet lacks get no row.
    for (const PacketDeviceVersion& d : packet) {
        CameraPanelRow row;
        row.device = d.name;
        row.packet = VersionText(d.version.Variant, d.version.Major, d.version.Minor);
        row.installed = "-";
        bool same = false;
        // The camera numbers its list from 1; the packet places a device from 0.
        for (const CameraReport::Device& c : camera.devices) {
            // Example: packet devNum 0 matches camera device number 1. A packet device the camera
            // does not list keeps "-" and counts as different.
            if (static_cast<std::uint32_t>(c.number) != d.devNum + 1)
                continue;
            row.installed = VersionText(c.variant, c.major, c.minor);
            same = c.variant == d.version.Variant && c.major == d.version.Major &&
                   c.minor == d.version.Minor;
            if (row.device.empty())
                row.device = c.name;
        }
        // RAM-only devices come first, then any boot-loader state means finishing the earlier
        // update; only a running application compares versions.
        if (d.ramOnly)
            row.action = DeviceAction::RamOnly;
        else if (content.state != CameraState::Application)
            row.action = DeviceAction::Finish;
        else
            row.action = same ? DeviceAction::UpToDate : DeviceAction::Update;
        content.rows.push_back(row);
    }
    return content;
}

std::string StateText(CameraState state) {
    switch (state) {
    case CameraState::Application:
        return Translate("application");
    case CameraState::BootLoader:
        return Translate("boot loader");
    case CameraState::RomBootLoader:
        return Translate("FX3 boot loader");
    case CameraState::Unknown:
        break;
    }
    // Unknown state shows as "-".
    return "-";
}

std::string ActionText(DeviceAction action) {
    switch (action) {
    case DeviceAction::Update:
        return Translate("update");
    case DeviceAction::UpToDate:
        return Translate("up to date (written again)");
    case DeviceAction::Finish:
        return Translate("finish the earlier update");
    case DeviceAction::RamOnly:
        return Translate("runs the update (in RAM only)");
    }
    // An action value outside the four cases gives an empty text.
    return std::string();
}

} // namespace qir
