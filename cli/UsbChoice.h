#pragma once
// Which USB platform the console front end gives the manager: the simulated camera when
// QIR_SIM_CAMERA names a camera description file, else the real camera through libusb. With the
// simulated camera, QIR_SIM_SPEEDUP runs the tick clock that many times faster than real time.

#include "core/TickClock.h"
#include "manager/ProgManager.h"
#include "sim/SimCamera.h"
#include "sim/SimCameraSession.h"

#include <memory>
#include <string>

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
    std::shared_ptr<sim::SimCamera> simCamera;
    // Where the simulated camera keeps its state between runs; saved when the choice ends.
    sim::SimCameraSession simSession;
    // Installed for the whole run while it exists.
    std::unique_ptr<FastTickClock> fastClock;
};

// False with a message in `error` when QIR_SIM_CAMERA names a file that is not a valid camera
// description.
bool ChooseUsbPlatform(UsbChoice& choice, std::string& error);

// QIR_SIM_SPEEDUP: a decimal number from 2 to MAX_SIM_SPEEDUP; anything else means real time.
std::uint32_t SimSpeedup(const char* text);

} // namespace qir::cli
