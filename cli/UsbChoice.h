#pragma once
// Which USB platform the console front end gives the manager: the simulated cameras when
// QIR_SIM_CAMERA names camera description files (several separated by ':', one camera each, on
// the ports the descriptions name), else the real cameras through libusb. With simulated
// cameras, QIR_SIM_SPEEDUP runs the tick clock that many times faster than real time. A port
// narrows the device set to the devices on that port.

#include "camera/UsbCapture.h"
#include "core/TickClock.h"
#include "manager/ProgManager.h"
#include "sim/SimCamera.h"
#include "sim/SimCameraSession.h"

#include <memory>
#include <string>
#include <vector>

namespace qir::cli {

inline constexpr std::uint32_t MAX_SIM_SPEEDUP = 1000;

struct UsbChoice {
    UsbChoice() = default;
    ~UsbChoice();
    UsbChoice(const UsbChoice&) = delete;
    UsbChoice& operator=(const UsbChoice&) = delete;

    UsbPlatformFactory factory;
    // The simulated camera, shared by every camera object the manager creates, so that it keeps
    // its memories and its state across packet loads.
    std::shared_ptr<sim::SimCamera> simCamera; // the first one
    // The simulated cameras and where they keep their state between runs; saved when the
    // choice ends.
    std::vector<sim::SimCameraSession> simSessions;
    // Installed for the whole run while it exists.
    std::unique_ptr<FastTickClock> fastClock;
    // Where every USB transfer is written when a capture was asked for (null otherwise).
    std::shared_ptr<UsbCapture> capture;
};

// False with a message in `error` when QIR_SIM_CAMERA names a file that is not a valid camera
// description, or the capture cannot be created. `capture` (else QIR_USB_CAPTURE) names a file
// into which every USB transfer is written as pcapng (usbmon link type).
bool ChooseUsbPlatform(UsbChoice& choice, std::string& error, const std::string& port = {},
                       const std::string& capture = {});

// QIR_SIM_SPEEDUP: a decimal number from 2 to MAX_SIM_SPEEDUP; anything else means real time.
std::uint32_t SimSpeedup(const char* text);

} // namespace qir::cli
