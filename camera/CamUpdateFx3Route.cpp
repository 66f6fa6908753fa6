// Opening the camera and the FX3 boot-loader route of CCamUpdate_fx3. Every open and close
// clears both pipe references first: a pipe is valid only in the open that found it.
#include "camera/CamUpdateFx3.h"

#include "camera/CommandCodes.h"
#include "camera/Fx3RamDownload.h"
#include "core/ProgLog.h"
#include "core/Settings.h"
#include "core/TickClock.h"

#include <algorithm>

namespace qir {
namespace {

constexpr std::uint32_t HOLD_IN_BOOT_TIMEOUT = 400;
constexpr int FX3_BOOT_WAIT_STEPS = 6;
constexpr std::uint32_t ONE_SECOND = 1000;
constexpr int ENUMERATION_WAIT_SECONDS = 60;
// How often a wait for a device to appear looks at the bus.
constexpr std::uint32_t DEVICE_POLL_MS = 50;

} // namespace

bool CCamUpdate_fx3::OpenDevice() {
    m_pPipes.Clear();
    if (!m_pDevice || !m_pDevice->Open())
        return false;
    if (m_leftAddress.bus == 0 && m_leftAddress.device == 0)
        return true;
    const UsbAddress a = m_pDevice->Address();
    if (a.bus == m_leftAddress.bus && a.device == m_leftAddress.device) {
        // The instance told to restart is still on the bus; the camera comes back as another.
        m_pLog->Write(LOG_TRACE, "OpenDevice: the restarting device has not left yet");
        m_pDevice->Close();
        return false;
    }
    m_leftAddress = {};
    return true;
}

bool CCamUpdate_fx3::WaitForRomBootLoader(std::uint32_t boundMs) {
    const std::uint32_t start = GetTickCount32();
    for (;;) {
        for (const UsbDeviceInfo& d : m_pDevice->ListDevices())
            if (IsFx3RomBootLoader(d.vendorId, d.productId))
                return true;
        const std::uint32_t waited = TicksSince(start);
        if (waited >= boundMs)
            return false;
        SleepTicks(std::min(DEVICE_POLL_MS, boundMs - waited));
    }
}

void CCamUpdate_fx3::CloseDevice() {
    m_pPipes.Clear();
    if (m_pDevice)
        m_pDevice->Close();
}

Result CCamUpdate_fx3::OpenCamera() {
    if (!m_pDevice)
        return ERR_PIPES;
    // Like creating the device object: device 0 is opened if one is present.
    m_pDevice->Open();
    m_pPipes = CCamPipes{};
    return m_pDevice->CountDevices() == 1 ? RESULT_OK : ERR_PIPES;
}

Result CCamUpdate_fx3::FindBulkEndpoints() {
    if (!m_pDevice)
        return ERR_PIPES;
    const auto endpoints = m_pDevice->Endpoints();
    for (std::size_t i = 1; i < endpoints.size(); ++i) {
        const UsbEndpoint& ep = endpoints[i];
        if (ep.type != UsbTransferType::Bulk)
            continue;
        if (ep.address == BULK_IN_ENDPOINT) {
            m_pPipes.BulkInEpt = ep.address;
        } else if (ep.address == BULK_OUT_ENDPOINT) {
            m_pPipes.BulkOutEpt = ep.address;
        } else {
            continue;
        }
        // Discards transfers left over from an earlier open.
        m_pDevice->AbortPipe(ep.address);
    }
    if (m_pPipes.BulkInEpt && m_pPipes.BulkOutEpt)
        return RESULT_OK;
    m_pPipes.Clear();
    return ERR_PIPES;
}

Result CCamUpdate_fx3::CloseInterface() {
    CloseDevice();
    return RESULT_OK;
}

Result CCamUpdate_fx3::ReopenInterface() {
    if (!OpenDevice()) {
        m_pLog->Write(LOG_INFO, "ReopenInterface Open failed");
        return ERR_DEVICE_UNEXPECTED;
    }
    return FindBulkEndpoints();
}

bool CCamUpdate_fx3::RunsRomBootLoader() const {
    return m_pDevice && IsFx3RomBootLoader(m_pDevice->VendorId(), m_pDevice->ProductId());
}

Result CCamUpdate_fx3::IsBootloader(int& inBoot) {
    if (RunsRomBootLoader()) {
        inBoot = 1;
        return RESULT_OK;
    }
    return QueryBootloader(inBoot);
}

bool CCamUpdate_fx3::BootLoaderProbe() {
    std::uint8_t byte = 0;
    std::uint32_t moved = 0;
    return m_pDevice->ControlTransfer(UsbDirection::DeviceToHost, FX3_VENDOR_REQUEST, 0, 0, &byte,
                                      1, moved);
}

Result CCamUpdate_fx3::HoldInBoot() {
    if (!OpenDevice())
        return ERR_FX3_RESET;
    const std::uint16_t pid = m_pDevice->ProductId();
    const std::uint16_t vid = m_pDevice->VendorId();
    if (pid == CAMERA_APP_PRODUCT_ID) {
        if (FindBulkEndpoints() != RESULT_OK || BootLoaderProbe()) {
            CloseDevice();
            return ERR_FX3_RESET;
        }
        m_pLog->Write(LOG_INFO, "boot loader is NOT running");
        Result r = ControlCommand(FX3_DEV_CODE, HOLD_IN_BOOT_TIMEOUT);
        if (r != RESULT_OK) {
            m_pLog->Write(LOG_ERROR, "Error Control Command: 0x%x", r);
            CloseDevice();
            return r;
        }
        m_pLog->Write(LOG_INFO, "FX3 reset -> HoldInBoot");
        const UsbAddress application = m_pDevice->Address();
        r = ControlCommand(CMD_FX3_RESET_TO_BOOT, HOLD_IN_BOOT_TIMEOUT);
        // The FX3 may restart before its answer is out: then only the ROM boot loader's
        // appearance tells whether the reset happened.
        const bool unanswered = r == ERR_BULK_TRANSFER || r == ERR_DEVICE_GONE;
        if (r != RESULT_OK) {
            m_pLog->Write(LOG_ERROR, "Error Control Command:  0x%x", r);
            // Firmware that does not know the reset command is still restarted by the select.
            if (!IsNotSupported(r) && !unanswered) {
                CloseDevice();
                return r;
            }
        }
        // Whether answered or not, the reset was taken: the FX3 leaves the bus.
        m_leftAddress = application;
        m_pLog->Write(LOG_INFO, "Wait for FX3 booting");
        // The FX3's boot ends when its ROM boot loader is on the bus, within the fixed wait.
        if (FixedWaits()) {
            for (int i = 0; i < FX3_BOOT_WAIT_STEPS; ++i)
                SleepTicks(ONE_SECOND);
        } else {
            WaitForRomBootLoader(FX3_BOOT_WAIT_STEPS * ONE_SECOND);
        }
        m_pLog->Write(LOG_INFO, "Wait for FX3 booting done");
        if (unanswered) {
            const bool romLoader = OpenDevice() && RunsRomBootLoader();
            m_pLog->Write(romLoader ? LOG_INFO : LOG_ERROR,
                          romLoader ? "FX3 reset unanswered, and the ROM boot loader is there"
                                    : "FX3 reset unanswered, and no ROM boot loader appeared");
            if (!romLoader) {
                CloseDevice();
                return r;
            }
        }
        CloseDevice();
        return RESULT_OK;
    }
    if (IsFx3RomBootLoader(vid, pid)) {
        m_pLog->Write(LOG_INFO, "Cypress default ID so boot loader is running");
        CloseDevice();
        return RESULT_OK;
    }
    m_pLog->Write(LOG_INFO, "ERROR: Wrong device connected PID 0x%x must be 0x%x", pid,
                  CAMERA_APP_PRODUCT_ID);
    CloseDevice();
    return ERR_DEVICE_UNEXPECTED;
}

Result CCamUpdate_fx3::DownloadFwToRam(const std::filesystem::path& imagePath) {
    return DownloadToRam(nullptr, imagePath);
}

Result CCamUpdate_fx3::DownloadFwToRam(const Fx3BootImage& image) {
    return DownloadToRam(&image, {});
}

Result CCamUpdate_fx3::DownloadToRam(const Fx3BootImage* image,
                                     const std::filesystem::path& imagePath) {
    if (!OpenDevice())
        return ERR_FX3_RESET;
    if (!BootLoaderProbe()) {
        m_pLog->Write(LOG_ERROR, "ERROR boot loader is not running");
        CloseDevice();
        return ERR_DEVICE_UNEXPECTED;
    }
    m_pLog->Write(LOG_INFO, "boot loader is running");
    m_pLog->Write(LOG_INFO, "download FW to RAM");
    const bool loaded = image ? DownloadFx3Image(*m_pDevice, *image)
                              : DownloadFx3ImageFile(*m_pDevice, imagePath);
    if (!loaded) {
        m_pLog->Write(LOG_ERROR, "download FW to RAM failed");
        CloseDevice();
        return ERR_FX3_DOWNLOAD;
    }
    // The jump restarts the FX3 into the loaded firmware: the ROM boot loader leaves the bus.
    m_leftAddress = m_pDevice->Address();
    if (FixedWaits())
        SleepTicks(ONE_SECOND);
    m_pLog->Write(LOG_INFO, "download FW to RAM succeeded");
    CloseDevice();
    return RESULT_OK;
}

Result CCamUpdate_fx3::WaitForEnumeration() {
    // The camera that the loaded firmware brings up: any device of the set but a ROM boot
    // loader (with the fixed waits, device 0 as it is).
    const bool fixed = FixedWaits();
    auto openCamera = [this, fixed] {
        if (!OpenDevice())
            return false;
        if (fixed || !RunsRomBootLoader())
            return true;
        CloseDevice();
        return false;
    };
    bool open = openCamera();
    const std::uint32_t start = GetTickCount32();
    for (int s = ENUMERATION_WAIT_SECONDS; !open && s >= 0; --s) {
        m_pLog->Write(LOG_INFO, "Wait for FX3 enumeration %d seconds", s);
        if (fixed) {
            SleepTicks(ONE_SECOND);
            if (s > 0)
                open = openCamera();
            continue;
        }
        // Looks often within the second, so that the wait ends when the camera is there.
        const std::uint32_t secondEnds = (ENUMERATION_WAIT_SECONDS - s + 1) * ONE_SECOND;
        while (!open && TicksSince(start) < secondEnds) {
            SleepTicks(std::min(DEVICE_POLL_MS, secondEnds - TicksSince(start)));
            if (s > 0 || TicksSince(start) < secondEnds)
                open = openCamera();
        }
    }
    if (!open) {
        m_pLog->Write(LOG_ERROR, "Error: No QIR USB3 device found");
        CloseDevice();
        return ERR_DEVICE_UNEXPECTED;
    }
    const Result r = FindBulkEndpoints();
    if (r != RESULT_OK)
        CloseDevice();
    return r;
}

} // namespace qir
