// A packet file from outside, read by the engine's packet operations as the manager calls them
// while loading a packet: consistency check, device table, firmware versions and the firmware
// data of every device. No camera is attached; none of these operations needs one.
#include "engine/EngineFlags.h"
#include "engine/ProgEngine.h"
#include "fuzz/FuzzTempFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qir;
    const auto& path = fuzz::WriteFuzzFile(data, size);

    CProgEngine engine;
    engine.CheckPacketFile(path, CHECK_OPTION_V2_ONLY | CHECK_OPTION_DEVCODE);
    engine.CheckPacketFile(path, 0);

    std::uint32_t count = 0;
    if (engine.GetPacketFileDevices(path, nullptr, count) != RESULT_OK)
        return 0;
    // More places than the engine has would only be refused by SetDeviceTable; a few more than
    // that still exercise the copy limit.
    std::vector<DEVICE_DESC> table(std::min<std::uint32_t>(count, ENGINE_MAX_DEVICES + 4));
    std::uint32_t copied = static_cast<std::uint32_t>(table.size());
    if (engine.GetPacketFileDevices(path, table.data(), copied) != RESULT_OK)
        return 0;
    copied = std::min<std::uint32_t>(copied, static_cast<std::uint32_t>(table.size()));
    if (engine.SetDeviceTable(table.data(), static_cast<int>(copied)) != RESULT_OK)
        return 0;
    for (int i = 0; i < engine.GetDeviceCount(); ++i) {
        FirmwareVersion version;
        engine.GetPacketFW(i, version);
        engine.LoadFirmwareData(i, path);
        (void)engine.GetDeviceName(i);
    }
    return 0;
}
