// ppgtool check: checks a packet file the way the programmer loads it. A combined packet is cut
// where the programmer cuts it; each packet gets the consistency check, its device count and
// table, and every device's data entry and image; the FX3 packet also gets its boot image
// checked. With a simulated camera description the file is then loaded through the programming
// manager against that simulated camera, with every camera check the programmer makes. The last
// line is the result code and its meaning; the exit code is 0 only for result 0.

#include "core/ResultCodes.h"
#include "core/TickClock.h"
#include "manager/ProgManager.h"
#include "sim/SimCamera.h"
#include "sim/SimCameraJson.h"
#include "sim/SimUsbPlatform.h"
#include "tools/ppgtool/Commands.h"
#include "tools/ppgtool/LoadCheck.h"
#include "tools/ppgtool/ToolError.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qir::ppgtool {

namespace {

struct CheckArguments {
    std::string Packet;
    std::optional<std::string> Camera;
};

CheckArguments ParseCheckArguments(const Arguments& args) {
    CheckArguments parsed;
    std::vector<std::string> positional;
    for (std::size_t k = 0; k < args.size(); ++k) {
        if (args[k] == "--camera") {
            if (k + 1 >= args.size())
                throw UsageError("--camera needs a camera description file");
            parsed.Camera = args[++k];
        } else {
            positional.push_back(args[k]);
        }
    }
    if (positional.size() != 1)
        throw UsageError("expected one packet file");
    parsed.Packet = positional[0];
    return parsed;
}

// Loads the file through the manager against a simulated camera built from the description:
// SplitPacketFile for a combined packet, LoadPacket for a single one.
Result LoadAgainstCamera(const std::filesystem::path& packet, bool isCombined,
                         const std::string& description, std::ostream& out) {
    sim::SimCameraConfig config;
    std::string error;
    if (!sim::LoadSimCameraJson(description, config, error))
        throw ToolError("camera description " + description + ": " + error);
    // The manager's pauses for the user pass at once. The clock comes first: the camera keeps
    // its time on it from the moment it is powered.
    const ScopedFastClock fast(1000);
    auto camera = std::make_shared<sim::SimCamera>(config);
    CProgManager manager;
    manager.SetUsbPlatformFactory(
        [camera] { return std::make_unique<sim::SimUsbPlatform>(camera); });
    manager.Init();
    const Result r = isCombined ? manager.SplitPacketFile(packet) : manager.LoadPacket(packet);
    out << "camera: " << ResultLine(r) << "\n";
    return r;
}

} // namespace

int RunCheck(const Arguments& args, std::ostream& out) {
    const CheckArguments parsed = ParseCheckArguments(args);
    const std::filesystem::path packet(parsed.Packet);

    bool isCombined = false;
    Result r = CheckFileAsLoaded(packet, out, isCombined);
    if (r == RESULT_OK && parsed.Camera)
        r = LoadAgainstCamera(packet, isCombined, *parsed.Camera, out);
    out << ResultLine(r) << "\n";
    return r == RESULT_OK ? EXIT_OK : EXIT_ERROR;
}

} // namespace qir::ppgtool
