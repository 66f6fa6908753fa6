#pragma once
// What the dialog's camera panel shows: the camera (name, serial number, the state it runs in)
// and, for every device of the loaded packet, the version installed, the packet's version and
// what Program Camera will do with it. Built from what the manager read; no camera is asked.

#include "manager/ProgManager.h"

#include <string>
#include <vector>

namespace qir {

// What Program Camera does with a device.
enum class DeviceAction {
    Update,   // the camera holds another version (or none that it tells)
    UpToDate, // the camera holds the packet's version; it is written again all the same
    Finish,   // the camera runs a boot loader: an earlier update is finished
    RamOnly,  // the FX3 runs it from RAM during the update; the camera keeps its version
};

struct CameraPanelRow {
    std::string device;
    std::string installed; // "-" when the camera does not tell
    std::string packet;
    DeviceAction action = DeviceAction::Update;
};

struct CameraPanelContent {
    bool cameraKnown = false; // false: no camera answered; the panel says so
    std::string name;
    std::string serial; // "-" when the camera does not tell
    CameraState state = CameraState::Unknown;
    std::vector<CameraPanelRow> rows; // empty without a loaded packet
};

// A version as the camera's list prints it: "003 V02.12".
std::string VersionText(int variant, int major, int minor);

CameraPanelContent DescribeCamera(const CameraReport& camera,
                                  const std::vector<PacketDeviceVersion>& packet);

// The words of a state and of an action, in the user's language.
std::string StateText(CameraState state);
std::string ActionText(DeviceAction action);

} // namespace qir
