#include "manager/Fx3PacketImage.h"

#include "camera/Fx3BootImage.h"
#include "engine/EngineFlags.h"
#include "engine/ProgEngine.h"

#include <algorithm>
#include <span>
#include <vector>

namespace qir {

std::optional<std::string> Fx3PacketImageFault(const std::filesystem::path& fx3Packet) {
    // An engine of its own reads the image the way the load reads it, without a camera and
    // without touching the manager's engine.
    CProgEngine engine;
    if (engine.CheckPacketFile(fx3Packet, CHECK_OPTION_V2_ONLY) != RESULT_OK)
        return std::nullopt;
    std::uint32_t count = 0;
    if (engine.GetPacketFileDevices(fx3Packet, nullptr, count) != RESULT_OK || count == 0 ||
        count > static_cast<std::uint32_t>(ENGINE_MAX_DEVICES))
        return std::nullopt;
    std::vector<DEVICE_DESC> table(count);
    if (engine.GetPacketFileDevices(fx3Packet, table.data(), count) != RESULT_OK ||
        engine.SetDeviceTable(table.data(), static_cast<int>(count)) != RESULT_OK ||
        engine.LoadFirmwareData(0, fx3Packet) != RESULT_OK || engine.GetImage(0) == nullptr)
        return std::nullopt;
    // The bytes WriteDeviceImage would put into the image file.
    const std::uint32_t length = std::min(engine.GetImageLen(0), engine.GetImageSize(0));
    return CheckFx3BootImage(std::span(engine.GetImage(0), length));
}

} // namespace qir
