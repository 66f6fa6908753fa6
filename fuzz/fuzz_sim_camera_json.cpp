// A simulated camera's description file from outside (QIR_SIM_CAMERA): parsed and checked by
// the JSON reader and, when it is valid, built into a camera with its faults, which then takes
// a round of telegrams and saves and restores its state.
#include "camera/CamUpdateFx3.h"
#include "camera/CommandCodes.h"
#include "camera/Telegram.h"
#include "fuzz/FuzzTempFile.h"
#include "sim/SimCamera.h"
#include "sim/SimCameraJson.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Send(qir::sim::SimCamera& camera, qir::CTelegram t) {
    t.Seal();
    camera.BulkOut(qir::BULK_OUT_ENDPOINT, t.View());
    std::vector<std::uint8_t> answer(512);
    std::size_t received = 0;
    camera.BulkIn(qir::BULK_IN_ENDPOINT, answer, received);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qir;
    sim::SimCameraDescription description;
    std::string error;
    if (!sim::ParseSimCameraDescription(std::string_view(reinterpret_cast<const char*>(data), size),
                                        {}, description, error))
        return 0;
    sim::SimCamera camera(description.config);
    for (const sim::SimFault& f : description.faults)
        camera.InjectFault(f);
    camera.Enumeration();
    Send(camera, CTelegram(CMD_GET_CAMERA_TYPE, 5));
    Send(camera, CTelegram(CMD_GET_FIRMWARE_VERSIONS, 5));
    for (const sim::SimDeviceConfig& d : description.config.devices) {
        Send(camera, CTelegram(d.devCode, 13));
        CTelegram write(CMD_WRITE_FLASH, 17);
        PutU32(write.data() + 4, d.baseAddress);
        PutU32(write.data() + 8, d.baseAddress + 3);
        Send(camera, write);
        CTelegram read(CMD_READ_FLASH, 13);
        PutU32(read.data() + 4, d.baseAddress);
        PutU32(read.data() + 8, d.baseAddress + 15);
        Send(camera, read);
    }
    // The state round trip, through the one file the target may write.
    const auto& path = fuzz::WriteFuzzFile(nullptr, 0);
    if (camera.SaveState(path, error))
        camera.LoadState(path, error);
    return 0;
}
