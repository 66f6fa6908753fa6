#pragma once
// Which USB platform a front end (the console or the dialog) gives the manager: the camera recorded in a USB
// capture when QIR_SIM_REPLAY names one (it answers as the capture did), the simulated cameras
// when QIR_SIM_CAMERA names camera description files (several separated by ':', one camera
// each, on the ports the descriptions name), else the real cameras through libusb. With a
// replay or simulated cameras, QIR_SIM_SPEEDUP runs the tick clock that many times faster than
// real time. A port narrows the device set to the devices on that port.

#include "camera/UsbCapture.h"
#include "core/TickClock.h"
#include "manager/ProgManager.h"
#include "sim/CaptureReplay.h"
#include "sim/SimCamera.h"
#include "sim/SimCameraSession.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qir {

inline constexpr std::uint32_t MAX_SIM_SPEEDUP = 1000;

struct UsbChoice {
    UsbChoice() = default;
    ~UsbChoice();
    UsbChoice(const UsbChoice&) = delete;
    UsbChoice& operator=(const UsbChoice&) = delete;

    UsbPlatformFactory factory;
    // The same platform narrowed to another port (for --list's look at each camera).
    PortPlatformFactory portFactory;
    // The simulated camera, shared by every camera object the manager creates, so that it keeps
    // its memories and its state across packet loads.
    std::shared_ptr<sim::SimCamera> simCamera; // the first one
    // The simulated cameras and where they keep their state between runs; saved when the
    // choice ends.
    std::vector<sim::SimCameraSession> simSessions;
    // Installed for the whole run while it exists.
    std::unique_ptr<FastTickClock> fastClock;
    // The port the device set is narrowed to (empty: every port).
    std::string port;
    // Where every USB transfer is written when a capture was asked for (null otherwise).
    std::shared_ptr<UsbCapture> capture;
    // The capture the camera answers from, with QIR_SIM_REPLAY (null otherwise).
    std::shared_ptr<sim::CaptureReplay> replay;
};

// False with a message in `error` when QIR_SIM_CAMERA names a file that is not a valid camera
// description, QIR_SIM_REPLAY one that is no USB capture, or the capture cannot be created. `capture` (else QIR_USB_CAPTURE) names a file
// into which every USB transfer is written as pcapng (usbmon link type).
bool ChooseUsbPlatform(UsbChoice& choice, std::string& error, const std::string& port = {},
                       const std::string& capture = {});

// After a run with QIR_SIM_REPLAY: where the run left the capture (the transfer and the
// difference, or the transfer it never made); empty when it replayed the capture to its end or
// no capture was replayed.
std::string ReplayVerdict(const UsbChoice& choice);

// QIR_CAMERA_PORT, the camera's USB port when none is given on the command line: `port` is left
// as it is when the setting is empty; false with a message in `error` for a value that is not a
// USB port.
bool CameraPortSetting(std::string& port, std::string& error);

// QIR_SIM_SPEEDUP: a decimal number from 2 to MAX_SIM_SPEEDUP; anything else means real time.
std::uint32_t SimSpeedup(const char* text);

} // namespace qir
