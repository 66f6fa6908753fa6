// LoadPacket: check a packet file, open the camera, report its firmware, check the packet
// against the camera and load every device's firmware image into the engine.
#include "manager/ProgManager.h"

#include "camera/CamUpdateFx3.h"
#include "core/ProgLog.h"
#include "core/StringTable.h"
#include "core/TickClock.h"
#include "engine/EngineFlags.h"
#include "engine/ProgEngine.h"
#include "packet/DeviceDesc.h"
#include "packet/FirmwareVersion.h"

#include <memory>
#include <new>
#include <string>

namespace qir {

namespace {

// Pause after the camera check texts, so that the user can read them.
constexpr std::uint32_t CAMERA_CHECK_PAUSE_MS = 500;
// Width that device names are padded to, so that the firmware versions after them line up in the
// log and in the user texts.
constexpr std::size_t NAME_COLUMN = 16;

// Blanks that pad a device name to 16 characters (none for 16 or more).
std::string NameFill(const std::string& name) {
    // The comparison comes first so that the unsigned subtraction only runs when it stays
    // positive: "FX3" gets 13 blanks, and a name of 20 characters gets none.
    return name.size() < NAME_COLUMN ? std::string(NAME_COLUMN - name.size(), ' ') : std::string();
}

} // namespace

// Returns the check's own code, ERR_PACKET_DEVICES for a bad device count, or OpenCameraAndLoad's
// result; it never returns early after the validation succeeds.
Result CProgManager::LoadPacket(const std::filesystem::path& path) {
    m_pLog->Write(LOG_INFO, "Load new programmer packet");
    if (!m_pEngine)
        return ERR_NOT_READY;

    // Drop the previous packet and camera.
    m_pEngine->ClearDevices();
    // The engine is detached here as well as in DeleteCamera, so that it holds no camera even when
    // the manager had none.
    m_pEngine->SetCamera(nullptr);
    DeleteCamera();

    m_pLog->Write(LOG_INFO, "Validate programmer packet");
    // The validate text is printed once with its outcome appended, so the user sees one line
    // ending in failed or done.
    m_strText = LoadString(IDS_VALIDATE_PACKET);
    Result r = m_pEngine->CheckPacketFile(path, CHECK_OPTION_V2_ONLY);
    if (r != RESULT_OK) {
        m_pLog->Write(LOG_ERROR, "Validation of %s failed", path.string().c_str());
        m_strText += LoadString(IDS_FAILED);
        m_strText += "\n";
        Out().PrintText(m_strText);
        return r;
    }
    m_pLog->Write(LOG_INFO, "Validation done succesfully");
    m_strText += LoadString(IDS_DONE);
    m_strText += "\n";
    Out().PrintText(m_strText);

    std::uint32_t count = 0;
    // A null table only asks for the count; the second call in OpenCameraAndLoad fills a table of
    // that size.
    r = m_pEngine->GetPacketFileDevices(path, nullptr, count);
    if (r != RESULT_OK || count == 0) {
        Out().Print("%s\n", std::string(LoadString(IDS_ERR_DEVICE_DESCRIPTION)).c_str());
        if (r != RESULT_OK)
            m_pLog->Write(LOG_ERROR, "Error getting Device description from firmware packet file");
        else
            m_pLog->Write(LOG_ERROR, "Error no devices found in programmer packet");
        // The engine's own code is dropped here: an empty packet and an unreadable description
        // give the same result.
        r = ERR_PACKET_DEVICES;
    } else if (count > static_cast<std::uint32_t>(ENGINE_MAX_DEVICES)) {
        // The count comes from the file: refused before anything is allocated for it.
        Out().Print("%s\n", std::string(LoadString(IDS_ERR_DEVICE_DESCRIPTION)).c_str());
        m_pLog->Write(LOG_ERROR, "Error too many devices in programmer packet (%u, at most %d)",
                      count, ENGINE_MAX_DEVICES);
        r = ERR_PACKET_DEVICES;
    } else {
        r = OpenCameraAndLoad(path, count);
    }

    // Reached for device-count failures and for every failure after the camera step, not for a
    // failed validation.
    if (r != RESULT_OK)
        m_pLog->Write(LOG_ERROR, "No valid Camera found");
    return r;
}

Result CProgManager::OpenCameraAndLoad(const std::filesystem::path& path, std::uint32_t count) {
    // The count is at least 1 and at most ENGINE_MAX_DEVICES here, since LoadPacket checked it.
    std::unique_ptr<DEVICE_DESC[]> table(new (std::nothrow) DEVICE_DESC[count]);
    if (!table)
        return ERR_NO_MEMORY;

    // Without a USB platform there is no camera to find, as on a bus without one.
    std::unique_ptr<UsbPlatform> platform = m_usbFactory ? m_usbFactory() : nullptr;
    if (!platform)
        return ERR_PIPES;
    m_pCam = std::make_unique<CCamUpdate_fx3>(std::move(platform), m_pLog);
    Result r = m_pCam->OpenCamera();
    if (r != RESULT_OK)
        return r;
    r = m_pCam->ReopenInterface();
    if (r != RESULT_OK)
        return r;

    // The camera is attached before the firmware report and the camera check, which work through
    // the engine's camera.
    m_pEngine->SetCamera(m_pCam.get());
    OnGetCameraFW();

    r = m_pEngine->GetPacketFileDevices(path, table.get(), count);
    if (r != RESULT_OK) {
        m_pLog->Write(LOG_ERROR, "Error getting Device description");
        return r;
    }

    m_strText = LoadString(IDS_VALIDATE_CAMERA);
    Out().Print("%s", m_strText.c_str());
    if (m_statusPauses)
        Pause(CAMERA_CHECK_PAUSE_MS);

    // Only this failure deletes the camera again; the other failures after OpenCamera leave it
    // open and attached.
    r = m_pEngine->CheckPacketFileCam(path);
    if (r != RESULT_OK) {
        m_pLog->Write(LOG_ERROR, "Checking camera constraint");
        m_strText2 = LoadString(IDS_FAILED);
        Out().Print("%s\n", m_strText2.c_str());
        if (m_statusPauses)
            Pause(CAMERA_CHECK_PAUSE_MS);
        DeleteCamera();
        return r;
    }

    // The table must be in the engine before the loop, whose GetDeviceName, GetPacketFW and
    // LoadFirmwareData calls work by device index.
    r = m_pEngine->SetDeviceTable(table.get(), static_cast<int>(count));
    if (r != RESULT_OK)
        return r;

    // A failing device does not stop the loop. The code of the last failing device is returned, so
    // if devices 1 and 3 fail, device 3's code is what the caller gets.
    Result loadFailure = RESULT_OK;
    for (int i = 0; i < static_cast<int>(count); ++i) {
        const std::string name = m_pEngine->GetDeviceName(i);
        const std::string fill = NameFill(name);
        FirmwareVersion v;
        m_pEngine->GetPacketFW(i, v);
        m_pLog->Write(LOG_INFO, "Loading Firmware Data for %s %s FW-Version  %04d V%02d.%02d",
                      name.c_str(), fill.c_str(), v.Variant, v.Major, v.Minor);
        m_strText = LoadString(IDS_LOAD_DATA_FOR_DEVICE);
        m_strText += name;
        m_strText += fill;
        m_strText += LoadString(IDS_FW_VERSION);
        m_strText += FormatText("%04d V%02d.%02d", v.Variant, v.Major, v.Minor);
        Out().Print("%s\n", m_strText.c_str());

        const Result ri = m_pEngine->LoadFirmwareData(i, path);
        if (ri != RESULT_OK) {
            m_pLog->Write(LOG_ERROR, "Loading Firmware Data");
            loadFailure = ri;
        }
    }
    return loadFailure;
}

// Uses the front end's pause function when one is set, else sleeps on the tick clock.
void CProgManager::Pause(std::uint32_t ms) {
    if (m_pause)
        m_pause(ms);
    else
        SleepTicks(ms);
}

} // namespace qir
