/*
 * Sets up and holds the engine's state: the device table, each device's image buffer and task
 * flags, the attached camera with its type and serial, and progress reporting. Accessors that read
 * the device table check the index against m_nDevices through ValidIndex. The buffer and flag
 * accessors check against ENGINE_MAX_DEVICES. Both return 0 or null for a bad index. Image buffers
 * are filled with 0xFF and sized in whole 256-byte blocks. Report notes the first failed step
 * before it passes each state to the callback.
 */
#include "engine/ProgEngine.h"

#include "camera/CamUpdate.h"
#include "camera/CamUpdateFx3.h"
#include "camera/CameraQueries.h"
#include "core/ProgLog.h"
#include "engine/BlockWindow.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qir {

CProgEngine::CProgEngine() = default;

CProgEngine::~CProgEngine() {
    for (int i = 0; i < m_nDevices && i < ENGINE_MAX_DEVICES; ++i)
        FreeDeviceImage(i);
}

Result CProgEngine::FreeDeviceImage(int i) {
    if (i < 0 || i >= ENGINE_MAX_DEVICES)
        return RESULT_OK;
    // Only buffers marked as owned are released. An index out of range does nothing and still
    // returns 0.
    if (m_bImageOwned[i] && m_pImage[i]) {
        m_pImage[i].reset();
        m_dwImageSize[i] = 0;
        m_bImageOwned[i] = 0;
    }
    return RESULT_OK;
}

void CProgEngine::SetProgressCallback(ProgressCallback callback, void* context) {
    progstate = callback;
    m_pProgUser = context;
}

Result CProgEngine::ClearDevices() {
    // The FX3 RAM image and firmware version are dropped with the table. Image buffers and
    // m_szPreProgFile stay as they are.
    m_fx3RamImage.reset();
    m_fx3Firmware.reset();
    m_bFx3RunsFromRam = false;
    m_pDevices.reset();
    m_nDevices = 0;
    return RESULT_OK;
}

Result CProgEngine::SetDeviceTable(const DEVICE_DESC* table, int count) {
    if (count < 0 || count > ENGINE_MAX_DEVICES) {
        m_pLog->Write(LOG_ERROR, "SetDeviceTable %d devices, at most %d supported", count,
                      ENGINE_MAX_DEVICES);
        return ERR_PACKET_DEVICES;
    }
    // At least one record is allocated, so a count of 0 still gives a table. A null table leaves
    // the records default-constructed.
    std::unique_ptr<DEVICE_DESC[]> copy(new (std::nothrow) DEVICE_DESC[count > 0 ? count : 1]);
    if (!copy)
        return ERR_NO_MEMORY;
    if (table != nullptr)
        std::copy(table, table + count, copy.get());
    m_pDevices = std::move(copy);
    m_nDevices = count;
    return RESULT_OK;
}

const DEVICE_DESC* CProgEngine::GetDevice(int i) const {
    return ValidIndex(i) ? &m_pDevices[i] : nullptr;
}

std::uint32_t CProgEngine::GetDeviceFlags(int i) const {
    return ValidIndex(i) ? m_pDevices[i].Flags : 0;
}

std::string CProgEngine::GetDeviceName(int i) const {
    return ValidIndex(i) ? std::string(TextOf(m_pDevices[i].Name)) : std::string();
}

std::uint32_t CProgEngine::GetProgressUnits(int i) const {
    if (i < 0 || i >= ENGINE_MAX_DEVICES)
        return 0;
    // Flash devices count progress in 256-byte blocks plus one, so a 1024-byte buffer gives 5
    // units. Other devices count in bytes.
    if (GetDeviceFlags(i) & UPDATE_FLAG_FLASH)
        return m_dwImageSize[i] / 256 + 1;
    return m_dwImageSize[i];
}

void CProgEngine::SetTaskFlags(int i, std::uint32_t flags) {
    if (i < 0 || i >= ENGINE_MAX_DEVICES)
        return;
    // Only a programming task gets extra flags from the device. An erasing device adds an erase,
    // and the three listed flags keep the device selected between erase and program.
    if (flags & TASK_PROG) {
        const std::uint32_t dev = GetDeviceFlags(i);
        if (dev & UPDATE_FLAG_ERASE)
            flags |= TASK_ERASE;
        if (dev &
            (UPDATE_FLAG_KEEP_SELECTED | UPDATE_FLAG_CHECKSUM_READ | UPDATE_FLAG_VERIFY_SHORT))
            flags |= TASK_ERASE_KEEP_SELECTED | TASK_PROG_NO_SELECT;
    }
    m_dwTaskFlags[i] = flags;
}

std::uint32_t CProgEngine::GetTaskFlags(int i) const {
    return (i >= 0 && i < ENGINE_MAX_DEVICES) ? m_dwTaskFlags[i] : 0;
}

void CProgEngine::SetFx3ImagePath(const std::filesystem::path& path) {
    m_szPreProgFile = path;
    // Read now: pre-programming deletes the file, while the image may be needed again.
    m_fx3RamImage = path.empty() ? std::nullopt : ReadFx3BootImage(path);
}

const std::uint8_t* CProgEngine::GetImage(int i) const {
    return (i >= 0 && i < ENGINE_MAX_DEVICES) ? m_pImage[i].get() : nullptr;
}

std::uint32_t CProgEngine::GetImageSize(int i) const {
    return (i >= 0 && i < ENGINE_MAX_DEVICES) ? m_dwImageSize[i] : 0;
}

std::uint32_t CProgEngine::GetImageLen(int i) const {
    return (i >= 0 && i < ENGINE_MAX_DEVICES) ? m_dwImageLen[i] : 0;
}

Result CProgEngine::SetCamera(CCamUpdate_fx3* cam) {
    m_pCamFx3 = cam;
    if (cam == nullptr) {
        m_wCamType = 0;
        m_wCamSubType = 0;
        m_dwCamSerial = 0;
        return AttachCamera(nullptr);
    }
    // A boot-state query that is not supported, or whose state is unknown, does not stop the
    // attach.
    int inBoot = 0;
    const Result boot = cam->IsBootloader(inBoot);
    if (boot != RESULT_OK && !IsNotSupported(boot) && !IsBootStateUnknown(boot))
        return boot;
    CameraTypeInfo info;
    const Result type = GetCamerType(*cam, info, CAMERA_QUERY_TIMEOUT);
    // The type fields are stored even when the query fails.
    m_wCamType = info.camType;
    m_wCamSubType = info.camSubType;
    m_dwCamSerial = info.serialNumber;
    if (type != RESULT_OK)
        return type;
    // AttachCamera queries the camera again through the base interface and overwrites these
    // fields.
    return AttachCamera(cam);
}

Result CProgEngine::AttachCamera(CCamUpdate* cam) {
    m_pCamera = cam;
    if (cam == nullptr) {
        m_wCamType = 0;
        m_wCamSubType = 0;
        m_dwCamSerial = 0;
        return RESULT_OK;
    }
    int inBoot = 0;
    const Result boot = cam->QueryBootloader(inBoot);
    // Unlike SetCamera, this path tolerates only a query that is not supported.
    if (boot != RESULT_OK && !IsNotSupported(boot))
        return boot;
    CameraTypeInfo info;
    const Result type = GetCamerType(*cam, info, CAMERA_QUERY_TIMEOUT);
    m_wCamType = info.camType;
    m_wCamSubType = info.camSubType;
    m_dwCamSerial = info.serialNumber;
    return type;
}

Result CProgEngine::PrepareImageBuffer(int i, std::uint32_t minLength) {
    if (i < 0 || i >= ENGINE_MAX_DEVICES)
        return ERR_NO_DEVICE;
    // A buffer that is large enough is reused, and its whole capacity, not just minLength, is
    // refilled with 0xFF.
    if (m_pImage[i] && m_dwImageSize[i] >= minLength) {
        std::memset(m_pImage[i].get(), 0xFF, m_dwImageSize[i]);
        return RESULT_OK;
    }
    // The old buffer is dropped before the new allocation, so a failed allocation leaves the
    // device with no buffer and size 0.
    m_pImage[i].reset();
    m_dwImageSize[i] = 0;
    m_bImageOwned[i] = 0;
    // Round up to whole 256-byte blocks; a length near 2^32 cannot be rounded and is refused.
    const std::uint64_t rounded = ImageBufferSize(minLength);
    if (rounded > 0xFFFFFFFFu)
        return ERR_NO_MEMORY;
    // A rounded size of 0 still allocates one byte, but the size stays recorded as 0.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[rounded ? rounded : 1]);
    if (!buffer)
        return ERR_NO_MEMORY;
    m_pImage[i] = std::move(buffer);
    m_bImageOwned[i] = 1;
    m_dwImageSize[i] = static_cast<std::uint32_t>(rounded);
    std::memset(m_pImage[i].get(), 0xFF, rounded);
    return RESULT_OK;
}

void CProgEngine::Report(std::uint32_t state, std::uint32_t devId, std::uint32_t num,
                         std::uint32_t maxnum) const {
    // Only the first error is kept until ForgetFailedStep, stored without its error bit. For
    // example, DEV_PREPROG_END | PROGSTATE_ERROR is stored as DEV_PREPROG_END.
    if ((state & PROGSTATE_ERROR) && m_failedStep.state == 0)
        m_failedStep = FailedStep{state & ~PROGSTATE_ERROR, devId};
    if (progstate)
        progstate(m_pProgUser, state, devId, num, maxnum);
}

} // namespace qir
