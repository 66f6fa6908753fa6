/*
 * Chooses the USB platform from environment settings and tidies up when the choice ends.
 * ChooseUsbPlatform tries QIR_SIM_REPLAY first, then QIR_SIM_CAMERA, else libusb, and sets factory
 * and portFactory. AddCapture then wraps factory so that each platform it makes writes into one
 * shared capture. Simulated runs install a FastTickClock before the replay or the cameras are
 * created. The destructor saves the simulated cameras' states and uninstalls that clock.
 */
#include "front/UsbChoice.h"

#include "core/PrintableText.h"

#include <cerrno>
#include <cstdlib>

#include "camera/CapturingUsbPlatform.h"
#include "camera/LibusbPlatform.h"
#include "sim/ReplayUsbPlatform.h"
#include "sim/SimCameraJson.h"
#include "sim/SimUsbPlatform.h"

#include <cstdio>
#include <cstdlib>

namespace qir {

UsbChoice::~UsbChoice() {
    // With a port chosen, only a session whose port, USB2 port or USB2 peer matches it is saved;
    // with no port, every session is saved.
    for (const sim::SimCameraSession& session : simSessions) {
        // A run on one port touched that camera alone; the others' states are left to the runs
        // on their ports, which may end later.
        if (!port.empty() && port != session.Port() && port != session.Usb2Port() &&
            port != sim::Usb2Peer(session.Port()))
            continue;
        std::string error;
        // A failed save is reported on stderr, and the remaining sessions are still saved.
        if (!session.Save(error))
            std::fprintf(stderr, "%s: QIR_SIM_CAMERA: %s\n", program_invocation_short_name,
                         error.c_str());
    }
    // Uninstalls only a clock this choice installed, while fastClock is still alive; members are
    // destroyed after this body.
    if (fastClock)
        InstallTickClock(nullptr);
}

bool CameraPortSetting(std::string& port, std::string& error) {
    const char* env = std::getenv("QIR_CAMERA_PORT");
    // Unset or empty leaves port as it was and succeeds.
    if (!env || !*env)
        return true;
    if (!ValidUsbPort(env)) {
        error = "QIR_CAMERA_PORT '" + PrintableText(env) +
                "': not a USB port; write it as BUS-PORT[.PORT...], e.g. 2-1.4";
        return false;
    }
    port = env;
    return true;
}

// Only digits are accepted, summed in 64 bits and checked against MAX_SIM_SPEEDUP after each
// digit, so a long string cannot overflow. Examples: "50" gives 50 and "007" gives 7. "1001" gives
// 1 at its fourth digit, and "5x", "0" and "1" give 1.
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

namespace {

// Wraps the chosen factory so that every platform it makes writes into one capture.
bool AddCapture(UsbChoice& choice, std::string& error, const std::string& asked) {
    const char* env = std::getenv("QIR_USB_CAPTURE");
    // The caller's path wins over QIR_USB_CAPTURE; with neither there is no capture, and the call
    // succeeds.
    const std::string path = !asked.empty() ? asked : env ? env : "";
    if (path.empty())
        return true;
    choice.capture = std::make_shared<UsbCapture>(path);
    if (!choice.capture->Ok()) {
        error = "USB capture: " + choice.capture->Problem();
        return false;
    }
    // Captures the previous factory and the shared capture. When the inner factory makes no
    // platform, null is passed on unwrapped.
    choice.factory = [inner = choice.factory, capture = choice.capture] {
        std::unique_ptr<UsbPlatform> platform = inner();
        return platform ? std::make_unique<CapturingUsbPlatform>(std::move(platform), capture)
                        : nullptr;
    };
    return true;
}

void UseSimClock(UsbChoice& choice) {
    const std::uint32_t speedup = SimSpeedup(std::getenv("QIR_SIM_SPEEDUP"));
    // A speedup of 1 installs nothing, so real time stays.
    if (speedup > 1) {
        choice.fastClock = std::make_unique<FastTickClock>(speedup);
        InstallTickClock(choice.fastClock.get());
    }
}

} // namespace

std::string ReplayVerdict(const UsbChoice& choice) {
    return choice.replay ? choice.replay->Verdict() : std::string();
}

bool ChooseUsbPlatform(UsbChoice& choice, std::string& error, const std::string& port,
                       const std::string& capture) {
    // Stored first, so the destructor's save filter sees the port even when a later step fails.
    choice.port = port;
    const char* simFiles = std::getenv("QIR_SIM_CAMERA");
    const char* replayFile = std::getenv("QIR_SIM_REPLAY");
    // An empty variable counts as unset; the conflict of both being set is caught only in this
    // branch, which is tried first.
    if (replayFile && *replayFile) {
        if (simFiles && *simFiles) {
            error = "QIR_SIM_REPLAY and QIR_SIM_CAMERA: choose one camera, not both";
            return false;
        }
        // The clock first: the replay counts the camera's time on it.
        UseSimClock(choice);
        choice.replay = sim::CaptureReplay::Load(replayFile, error);
        if (!choice.replay) {
            error = "QIR_SIM_REPLAY: " + error;
            return false;
        }
        // Every platform, for any port, answers from the one shared replay; portFactory ignores
        // the port it is given.
        choice.factory = [replay = choice.replay] {
            return std::make_unique<sim::ReplayUsbPlatform>(replay);
        };
        choice.portFactory = [replay = choice.replay](const std::string&) {
            return std::make_unique<sim::ReplayUsbPlatform>(replay);
        };
        return AddCapture(choice, error, capture);
    }
    if (!simFiles || !*simFiles) {
        // factory narrows libusb to the chosen port, and portFactory to the port it is given.
        choice.factory = [port] { return std::make_unique<LibusbPlatform>(port); };
        choice.portFactory = [](const std::string& p) { return std::make_unique<LibusbPlatform>(p); };
        return AddCapture(choice, error, capture);
    }
    // The clock first: a camera keeps its time on it from the moment it is powered.
    UseSimClock(choice);
    struct Plugged {
        std::shared_ptr<sim::SimCamera> camera;
        std::string port, usb2Port;
    };
    std::vector<Plugged> plugged;
    const std::string list = simFiles;
    // at may reach list.size(), so the last piece is read. Empty pieces from "::" or an edge ':'
    // are skipped. Example: for "a:b" (size 3), the first pass reads "a" and sets at to 2. The
    // second finds no ':', so end is 3, it reads "b", and at becomes 4, ending the loop.
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(':', at), list.size());
        const std::string file = list.substr(at, end - at);
        at = end + 1;
        if (file.empty())
            continue;
        sim::SimCameraSession session;
        // The first description that fails to open ends the whole choice with an error.
        if (!session.Open(file, error)) {
            error = "QIR_SIM_CAMERA: " + file + ": " + error;
            return false;
        }
        // Two descriptions naming the same main port are refused.
        for (const Plugged& p : plugged) {
            const std::string& taken = p.port;
            if (taken == session.Port()) {
                error = "QIR_SIM_CAMERA: " + file + ": port " + taken + " has a camera already";
                return false;
            }
        }
        // Nobody reads the camera's telegram log here; a long update would only fill memory.
        session.Camera()->KeepTelegramLog(false);
        plugged.push_back({session.Camera(), session.Port(), session.Usb2Port()});
        choice.simSessions.push_back(std::move(session));
    }
    // A list of separators only opens no camera and is refused.
    if (plugged.empty()) {
        error = "QIR_SIM_CAMERA: no camera description named";
        return false;
    }
    choice.simCamera = plugged.front().camera;
    // Each call builds a new simulated bus with every camera attached at its ports, then narrows
    // it to the given port. The cameras are shared pointers, so their state carries over between
    // buses.
    choice.portFactory = [plugged](const std::string& on) {
        auto bus = std::make_unique<sim::SimUsbPlatform>();
        for (const Plugged& p : plugged)
            bus->Attach(p.camera, p.port, p.usb2Port);
        bus->SetPort(on);
        return bus;
    };
    // factory is portFactory fixed to the chosen port.
    choice.factory = [portFactory = choice.portFactory, port] { return portFactory(port); };
    return AddCapture(choice, error, capture);
}

} // namespace qir
