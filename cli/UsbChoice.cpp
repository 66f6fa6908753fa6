/*
 * Picks the USB platform factory from the environment. With QIR_SIM_CAMERA unset or empty, the
 * factory makes libusb platforms. Otherwise it opens the named simulated camera session, and every
 * platform the factory makes shares that session's one camera. QIR_SIM_SPEEDUP may then install a
 * faster tick clock, which the destructor uninstalls after saving the session.
 */
#include "cli/UsbChoice.h"

#include "camera/LibusbPlatform.h"
#include "sim/SimCameraJson.h"
#include "sim/SimUsbPlatform.h"

#include <cstdio>
#include <cstdlib>

namespace qir::cli {

UsbChoice::~UsbChoice() {
    // A destructor cannot return a failure, so a failed save is only reported on standard error.
    std::string error;
    if (!simSession.Save(error))
        std::fprintf(stderr, "qir-programmer-cli: QIR_SIM_CAMERA: %s\n", error.c_str());
    if (fastClock)
        InstallTickClock(nullptr);
}

// Accepts digits only and stops as soon as the running value passes MAX_SIM_SPEEDUP, so it never
// overflows; "12" gives 12, while "1", "12x" or "1001" give 1.
std::uint32_t SimSpeedup(const char* text) {
    if (!text || !*text)
        return 1;
    std::uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 1;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        if (value > MAX_SIM_SPEEDUP)
            return 1;
    }
    return value >= 2 ? static_cast<std::uint32_t>(value) : 1;
}

bool ChooseUsbPlatform(UsbChoice& choice, std::string& error) {
    const char* simFile = std::getenv("QIR_SIM_CAMERA");
    if (!simFile || !*simFile) {
        choice.factory = [] { return std::make_unique<LibusbPlatform>(); };
        return true;
    }
    if (!choice.simSession.Open(simFile, error)) {
        error = std::string("QIR_SIM_CAMERA: ") + simFile + ": " + error;
        return false;
    }
    choice.simCamera = choice.simSession.Camera();
    // Nobody reads the camera's telegram log here; a long update would only fill memory.
    choice.simCamera->KeepTelegramLog(false);
    std::shared_ptr<sim::SimCamera> camera = choice.simCamera;
    // The lambda holds its own copy of the shared pointer, so every platform it makes refers to
    // the same camera.
    choice.factory = [camera] { return std::make_unique<sim::SimUsbPlatform>(camera); };

    const std::uint32_t speedup = SimSpeedup(std::getenv("QIR_SIM_SPEEDUP"));
    if (speedup > 1) {
        // The clock stays installed until the destructor resets it, so choice must outlive every
        // use of the tick clock.
        choice.fastClock = std::make_unique<FastTickClock>(speedup);
        InstallTickClock(choice.fastClock.get());
    }
    return true;
}

} // namespace qir::cli
