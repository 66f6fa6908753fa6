// OpenCameraOnly and GetCameraReport: the camera and its firmware without a packet, for the
// camera report of a front end.
#include "manager/ProgManager.h"

#include "camera/CamUpdateFx3.h"
#include "camera/CameraQueries.h"
#include "core/ProgLog.h"
#include "engine/ProgEngine.h"

#include <algorithm>

namespace qir {

namespace {
constexpr std::uint32_t VERSION_PAGE_TIMEOUT = 500;
constexpr int MAX_VERSION_PAGE = 255; // page numbers travel in one byte
} // namespace

// Drops any previous camera before making a new one. The engine is detached first, so it never
// points at the camera DeleteCamera destroys, and it is given the new one only on success.
Result CProgManager::OpenCameraOnly() {
    m_pLog->Write(LOG_INFO, "OpenCameraOnly: open camera without packet");
    if (m_pEngine) {
        m_pEngine->ClearDevices();
        m_pEngine->SetCamera(nullptr);
    }
    DeleteCamera();
    // When there is no factory, or it yields nothing, the result is ERR_PIPES, the same as for a
    // camera without pipes.
    std::unique_ptr<UsbPlatform> platform = m_usbFactory ? m_usbFactory() : nullptr;
    if (!platform)
        return ERR_PIPES;
    m_pCam = std::make_unique<CCamUpdate_fx3>(std::move(platform), m_pLog);
    Result r = m_pCam->OpenCamera();
    // ReopenInterface runs only after a successful OpenCamera, so the code of the first failing
    // step is the one returned.
    if (r == RESULT_OK)
        r = m_pCam->ReopenInterface();
    // The bare ROM boot loader has no pipes, but it is the camera, and its state is reported.
    if (r == ERR_PIPES && m_pCam->RunsRomBootLoader()) {
        m_pLog->Write(LOG_INFO, "OpenCameraOnly: the camera runs its FX3 ROM boot loader");
        r = RESULT_OK;
    }
    // On failure the camera is deleted again, leaving m_pCam empty and the engine without a
    // camera.
    if (r != RESULT_OK) {
        m_pLog->Write(LOG_ERROR, "OpenCameraOnly: no camera 0x%x", r);
        DeleteCamera();
        return r;
    }
    if (m_pEngine)
        m_pEngine->SetCamera(m_pCam.get());
    return RESULT_OK;
}

Result CProgManager::GetCameraReport(CameraReport& report) {
    // The report is cleared first, so every early return leaves false the flags of anything not
    // learned.
    report = CameraReport{};
    if (!m_pCam)
        return ERR_NOT_READY;
    if (m_pCam->RunsRomBootLoader()) {
        // Nothing more can be asked before firmware is loaded into its RAM.
        report.romBootLoader = true;
        report.bootStateKnown = true;
        report.inBootloader = true;
        return RESULT_OK;
    }
    int inBoot = 0;
    const Result boot = m_pCam->IsBootloader(inBoot);
    // A not-supported answer is tolerated: bootStateKnown stays false and the report goes on. Any
    // other error ends it.
    if (boot != RESULT_OK && !IsNotSupported(boot))
        return boot;
    report.bootStateKnown = boot == RESULT_OK;
    report.inBootloader = boot == RESULT_OK && inBoot != 0;

    CameraTypeInfo type;
    if (GetCamerType(*m_pCam, type, CAMERA_QUERY_TIMEOUT) == RESULT_OK) {
        report.typeKnown = true;
        report.camType = type.camType;
        report.camSubType = type.camSubType;
        report.serialNumber = type.serialNumber;
    }
    if (GetInfoText(*m_pCam, INFO_TEXT_CAMERA_NAME, report.name, CAMERA_QUERY_TIMEOUT) == RESULT_OK)
        report.nameKnown = true;
    else
        report.name.clear();

    FwVersionPage page;
    // Without a version list the result is still RESULT_OK, with devicesKnown false and no
    // devices.
    if (GetFirmwareVersions(*m_pCam, page, CAMERA_QUERY_TIMEOUT) != RESULT_OK)
        return RESULT_OK;
    report.devicesKnown = true;
    report.deviceCount = page.total;
    // Entry k of a page whose first device has index first is numbered first + k + 1, so the
    // numbers are one-based.
    auto take = [&report](const FwVersionPage& p, int first, int n) {
        for (int k = 0; k < n; ++k) {
            const FW_VERSION_ENTRY& e = p.entries[static_cast<std::size_t>(k)];
            report.devices.push_back(
                {first + k + 1, VersionEntryName(e), e.major, e.minor, e.variant});
        }
    };
    take(page, 0, std::min(report.deviceCount, static_cast<int>(VERSION_LIST_SLOTS)));
    // Page p holds devices from number 10p + 1. With 25 devices p runs 1 and 2, taking min(15,
    // slots) and min(5, slots) entries. With 20 devices page 2 is asked for but yields no entry. A
    // page that fails is skipped, so its devices are missing from the list.
    for (int p = 1; p <= report.deviceCount / 10 && p <= MAX_VERSION_PAGE; ++p) {
        FwVersionPage later;
        if (GetFirmwareVersionsPage(*m_pCam, static_cast<std::uint8_t>(p), later,
                                    VERSION_PAGE_TIMEOUT) != RESULT_OK)
            continue;
        take(later, 10 * p,
             std::min(report.deviceCount - 10 * p, static_cast<int>(VERSION_LIST_SLOTS)));
    }
    return RESULT_OK;
}

} // namespace qir
