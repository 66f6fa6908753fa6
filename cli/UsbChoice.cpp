#include "cli/UsbChoice.h"

#include "camera/LibusbPlatform.h"
#include "sim/SimCameraJson.h"
#include "sim/SimUsbPlatform.h"

#include <cstdlib>

namespace qir::cli {

UsbChoice::~UsbChoice() {
    if (fastClock)
        InstallTickClock(nullptr);
}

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
    sim::SimCameraConfig config;
    if (!sim::LoadSimCameraJson(simFile, config, error)) {
        error = std::string("QIR_SIM_CAMERA: ") + simFile + ": " + error;
        return false;
    }
    choice.simCamera = std::make_shared<sim::SimCamera>(std::move(config));
    std::shared_ptr<sim::SimCamera> camera = choice.simCamera;
    choice.factory = [camera] { return std::make_unique<sim::SimUsbPlatform>(camera); };

    const std::uint32_t speedup = SimSpeedup(std::getenv("QIR_SIM_SPEEDUP"));
    if (speedup > 1) {
        choice.fastClock = std::make_unique<FastTickClock>(speedup);
        InstallTickClock(choice.fastClock.get());
    }
    return true;
}

} // namespace qir::cli
