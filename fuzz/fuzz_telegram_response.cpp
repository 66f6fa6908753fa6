// The camera's responses from outside: every command operation of CCamUpdate and the camera
// queries run over CCamUpdate_fx3::Transfer, whose bulk IN transfers return bytes of the input.
//
// Input: one byte n, then n + 1 operation bytes choosing the commands in order, then the
// responses as FuzzUsbPlatform reads them.
#include "camera/CamUpdateFx3.h"
#include "camera/CameraQueries.h"
#include "camera/CommandCodes.h"
#include "camera/Telegram.h"
#include "fuzz/FuzzUsbPlatform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

namespace {

using namespace qir;

constexpr std::uint32_t TIMEOUT = 100;
constexpr std::uint8_t OPERATIONS = 20;

void RunOperation(CCamUpdate_fx3& cam, std::uint8_t op) {
    std::array<std::uint8_t, TELEGRAM_MAX_BLOCK> block{};
    std::uint32_t a = 0, b = 0, c = 0;
    int inBoot = 0;
    switch (op % OPERATIONS) {
    case 0:
        cam.ControlCommand(0x8101, TIMEOUT); // select a device
        break;
    case 1:
        cam.ExpectNotSupported(0x8102, TIMEOUT);
        break;
    case 2:
        cam.ReleaseDevice(TIMEOUT);
        break;
    case 3:
        cam.EraseFlash(TIMEOUT);
        break;
    case 4:
        cam.QueryBootloader(inBoot);
        break;
    case 5:
        cam.IsBootloader(inBoot);
        break;
    case 6:
        cam.VerifyChecksum(0, 0xFFFF, 0x1234, TIMEOUT);
        break;
    case 7:
        cam.GetChecksum(a, b, c, TIMEOUT);
        break;
    case 8:
        cam.WriteFlash(0x100, TELEGRAM_MAX_BLOCK, block.data(), TIMEOUT);
        break;
    case 9:
        cam.ReadFlash(0x100, TELEGRAM_MAX_BLOCK, block.data(), TIMEOUT);
        break;
    case 10:
        cam.ReadFlash(0x100, 1, block.data(), TIMEOUT);
        break;
    case 11:
        cam.ReadEEprom(0x10, 64, block.data(), TIMEOUT);
        break;
    case 12:
        cam.RebootToApplication();
        break;
    case 13:
        cam.RebootToBootloader();
        break;
    case 14:
        cam.SetFWValidationStatus(1, TIMEOUT);
        break;
    case 15: {
        CameraTypeInfo info;
        GetCamerType(cam, info);
        break;
    }
    case 16: {
        FwVersionPage page;
        GetFirmwareVersions(cam, page);
        for (int i = 0; i < page.validSlots; ++i)
            (void)VersionEntryName(page.entries[static_cast<std::size_t>(i)]);
        break;
    }
    case 17: {
        FwVersionPage page;
        GetFirmwareVersionsPage(cam, static_cast<std::uint8_t>(op >> 5), page);
        for (int i = 0; i < page.validSlots; ++i)
            (void)VersionEntryName(page.entries[static_cast<std::size_t>(i)]);
        break;
    }
    case 18: {
        std::string text;
        GetInfoText(cam, INFO_TEXT_DEVICE_BASE + (op >> 5), text);
        break;
    }
    default: {
        // A raw exchange asking for the largest response a telegram buffer holds.
        CTelegram cmd(CMD_GET_CAMERA_TYPE, 5);
        std::array<std::uint8_t, TELEGRAM_BUFFER_SIZE> response{};
        cam.Transfer(cmd.data(), cmd.length, response.data(), response.size(), TIMEOUT);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t ops = std::size_t{data[0]} % 16 + 1;
    if (size < 1 + ops)
        return 0;
    const std::span<const std::uint8_t> script(data + 1, ops);
    auto owned = std::make_unique<fuzz::FuzzUsbPlatform>(
        std::span<const std::uint8_t>(data + 1 + ops, size - 1 - ops));
    const fuzz::FuzzUsbPlatform& usb = *owned;
    CCamUpdate_fx3 cam(std::move(owned));
    if (cam.ReopenInterface() != RESULT_OK)
        std::abort(); // the fake camera always has its two pipes
    for (const std::uint8_t op : script) {
        RunOperation(cam, op);
        if (usb.Exhausted())
            break;
    }
    return 0;
}
