// ppgtool check: runs the engine's packet consistency check on a packet, as the programmer does
// when it loads one, and with a simulated camera description also reads the device list and
// checks the packet's constraints against that simulated camera. The last line is the result
// code and its meaning; the exit code is 0 only for result 0.

#include "camera/CamUpdateFx3.h"
#include "core/ResultCodes.h"
#include "engine/ProgEngine.h"
#include "packet/DeviceDesc.h"
#include "sim/SimCamera.h"
#include "sim/SimCameraJson.h"
#include "sim/SimUsbPlatform.h"
#include "tools/ppgtool/Commands.h"
#include "tools/ppgtool/ToolError.h"

#include <cstdio>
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

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string ResultLine(Result r) {
    return Hex(r) + " " + std::string(DescribeResult(r));
}

// Reads the device list and checks the packet against a simulated camera built from the
// description; the packet has passed the consistency check.
Result CheckAgainstCamera(CProgEngine& engine, const std::filesystem::path& packet,
                          const std::string& description, std::ostream& out) {
    sim::SimCameraConfig config;
    std::string error;
    if (!sim::LoadSimCameraJson(description, config, error))
        throw ToolError("camera description " + description + ": " + error);

    auto camera = std::make_shared<sim::SimCamera>(config);
    CCamUpdate_fx3 cam(std::make_unique<sim::SimUsbPlatform>(camera));
    Result r = cam.OpenCamera();
    if (r == RESULT_OK)
        r = cam.ReopenInterface();
    if (r == RESULT_OK)
        r = engine.SetCamera(&cam);
    out << "camera: " << ResultLine(r) << "\n";
    if (r != RESULT_OK)
        return r;

    std::uint32_t count = 0;
    r = engine.GetPacketFileDevices(packet, nullptr, count);
    std::vector<DEVICE_DESC> table(r == RESULT_OK ? count : 0);
    if (r == RESULT_OK)
        r = engine.GetPacketFileDevices(packet, table.data(), count);
    out << "devices: " << ResultLine(r) << "\n";
    if (r == RESULT_OK) {
        for (std::uint32_t k = 0; k < count; ++k) {
            char line[96];
            std::snprintf(line, sizeof line, "  %2u DevCode 0x%04x DevNum %u ", k, table[k].DevCode,
                          table[k].DevNum);
            // The name comes from the file: shown as the characters it holds, nothing more.
            std::string name(TextOf(table[k].Name));
            for (char& c : name)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                    c = '?';
            out << line << name << "\n";
        }
        r = engine.CheckPacketFileCam(packet);
        out << "camera constraints: " << ResultLine(r) << "\n";
    }
    engine.SetCamera(nullptr);
    return r;
}

} // namespace

int RunCheck(const Arguments& args, std::ostream& out) {
    const CheckArguments parsed = ParseCheckArguments(args);
    const std::filesystem::path packet(parsed.Packet);

    CProgEngine engine;
    Result r = engine.CheckPacketFile(packet, CHECK_OPTION_V2_ONLY);
    out << "consistency: " << ResultLine(r) << "\n";
    if (r == RESULT_OK && parsed.Camera)
        r = CheckAgainstCamera(engine, packet, *parsed.Camera, out);
    out << ResultLine(r) << "\n";
    return r == RESULT_OK ? EXIT_OK : EXIT_ERROR;
}

} // namespace qir::ppgtool
