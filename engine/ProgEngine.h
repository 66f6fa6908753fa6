#pragma once
// CProgEngine: the one object that knows the loaded packet's devices, holds each device's
// firmware image in memory, talks to the camera through CCamUpdate and runs every procedure on
// a device (erase, program, read-back and verify, pre-programming, reboots, the whole update
// process). Every procedure reports its progress through one callback, progstate.
//
// One thread uses the engine at a time. Only the erase command and the pre-programming run on
// short-lived worker threads while the calling thread waits for them; a worker that misses its
// deadline is reported and then joined, so no worker ever runs beside the caller.

#include "camera/Fx3BootImage.h"
#include "core/ProgLog.h"
#include "core/ResultCodes.h"
#include "engine/EngineFlags.h"
#include "engine/PacketConstraints.h"
#include "engine/ProgressStates.h"
#include "packet/DeviceBlock.h"
#include "packet/DeviceDesc.h"
#include "packet/FirmwareVersion.h"
#include "packet/PacketSource.h"
#include "packet/SecondPacketScan.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qir {

class CCamUpdate;
class CCamUpdate_fx3;
class CWorkerThread;
class InputFile;

// Where the n-th entry of the last checked packet keeps its firmware data.
struct PacketTocEntry {
    std::uint32_t DevCode = 0;
    qir::FirmwareVersion FirmwareVersion;
    std::uint64_t DataPos = 0; // file position of the first data byte
    std::uint32_t DataSize = 0;
    std::uint32_t LoadOffset = 0; // formats 0 and 1.xx; 0 in format 2.xx
};
using PacketToc = std::array<PacketTocEntry, ENGINE_MAX_DEVICES>;

class CProgEngine {
public:
    CProgEngine();
    ~CProgEngine();
    CProgEngine(const CProgEngine&) = delete;
    CProgEngine& operator=(const CProgEngine&) = delete;

    // --- set-up and state ---------------------------------------------------------------
    Result FreeDeviceImage(int i);
    void SetLog(CProgLog* log) { m_pLog = LogOrDiscard(log); }
    void SetProgressCallback(ProgressCallback callback, void* context);
    Result ClearDevices();
    // Copies count records into a new device table. More than ENGINE_MAX_DEVICES devices are
    // refused with ERR_PACKET_DEVICES and a log line: the engine has that many places.
    Result SetDeviceTable(const DEVICE_DESC* table, int count);
    int GetDeviceCount() const { return m_nDevices; }
    std::uint32_t GetDeviceFlags(int i) const;
    std::string GetDeviceName(int i) const;
    const DEVICE_DESC* GetDevice(int i) const;
    std::uint32_t GetProgressUnits(int i) const;
    void SetTaskFlags(int i, std::uint32_t flags);
    std::uint32_t GetTaskFlags(int i) const;
    void SetFx3ImagePath(const std::filesystem::path& path);
    const std::filesystem::path& GetFx3ImagePath() const { return m_szPreProgFile; }
    // The version the packet's FX3 firmware reports once it runs, at its position in the
    // camera's version list: after pre-programming the camera must report it, or the image did
    // not start (a crashed image falls back to the FX3's flash firmware).
    void SetFx3Firmware(std::uint32_t devNum, const FirmwareVersion& version) {
        m_fx3Firmware = Fx3Firmware{devNum, version};
    }
    // True once a reconnection found the FX3 in its ROM boot loader and loaded the packet's FX3
    // firmware into RAM: the camera runs, but its FX3 flash holds no valid firmware.
    bool Fx3RunsFromRam() const { return m_bFx3RunsFromRam; }
    // The first step reported as failed since ForgetFailedStep: its state word (without the
    // error bit) and dev_id; state 0 when none was.
    struct FailedStep {
        std::uint32_t state = 0;
        std::uint32_t devId = 0;
    };
    FailedStep GetFailedStep() const { return m_failedStep; }
    void ForgetFailedStep() { m_failedStep = FailedStep{}; }
    Result SetCamera(CCamUpdate_fx3* cam);
    Result AttachCamera(CCamUpdate* cam);
    CCamUpdate* GetCamera() const { return m_pCamera; }
    std::uint16_t GetCamType() const { return m_wCamType; }
    std::uint16_t GetCamSubType() const { return m_wCamSubType; }
    std::uint32_t GetCamSerial() const { return m_dwCamSerial; }

    // Image buffer of device i (nullptr when none), its capacity and the length in use.
    const std::uint8_t* GetImage(int i) const;
    std::uint32_t GetImageSize(int i) const;
    std::uint32_t GetImageLen(int i) const;

    // Timing parameters taken from the packet's device block.
    struct Timing {
        std::uint32_t ReconnectTimeout = 100; // s
        std::uint32_t RebootWait = 5;         // s
        std::uint32_t SelectTimeout = 1000;   // ms, and so on
        std::uint32_t DeselectTimeout = 1000;
        std::uint32_t FlashReadTimeout = 1000;
        std::uint32_t FlashWriteTimeout = 1000;
        std::uint32_t EepromReadTimeout = 1000;
        std::uint32_t EepromWriteTimeout = 1000;
    };
    const Timing& GetTiming() const { return m_timing; }

    // --- packet operations ---------------------------------------------------------------
    Result CheckPacketFile(const std::filesystem::path& path, std::uint32_t options);
    // Searches the bytes CheckPacketFile sums for a second packet, in the same pass (ppgtool's
    // check of a file that may be combined). The scan stays owned by the caller; none by default.
    void SetSecondPacketScan(SecondPacketScan* scan) { m_pScan = scan; }
    bool IsPacketChecked() const { return m_bPacketChecked; }
    const PacketToc& GetPacketToc() const { return m_packetToc; }
    Result CheckPacketFileCam(const std::filesystem::path& path);
    // The packet's limit that the camera's installed firmware broke in the last
    // CheckPacketFileCam (ERR_CAM_VERSION, ERR_CAM_VARIANT); none after any other outcome.
    struct BrokenLimit {
        std::string device;
        RangeLimit limit = RangeLimit::UpgradeMin;
        std::uint16_t value = 0; // Major × 100 + Minor, or the variant
        FirmwareVersion installed;
    };
    const std::optional<BrokenLimit>& GetBrokenLimit() const { return m_brokenLimit; }
    Result GetCameraDeviceVersion(std::uint32_t position, FirmwareVersion& version);
    // table may be null: then count receives the packet's DeviceCount. Otherwise count is the
    // table's capacity on entry and the number of records copied on return.
    Result GetPacketFileDevices(const std::filesystem::path& path, DEVICE_DESC* table,
                                std::uint32_t& count);
    Result GetPacketFW(int i, FirmwareVersion& version);
    Result PrepareImageBuffer(int i, std::uint32_t minLength);
    Result LoadFirmwareData(int i, const std::filesystem::path& path);
    // What LoadFirmwareData decides before it reads: whether device i has an image it can
    // load, and the image length it would have. Reads nothing and keeps no buffer.
    Result CheckFirmwareData(int i, std::uint32_t& length) const;
    Result GetDeviceInfoText(std::uint32_t key, char* buffer, std::uint32_t length);
    Result GetDeviceInfoTextW(std::uint32_t key, wchar_t* buffer, std::uint32_t length);
    Result WriteDeviceImage(int i, const std::filesystem::path& path);

    // --- device procedures -----------------------------------------------------------------
    Result ProgErase(int i);
    Result CallErase(int i);
    Result ProgDownload(int i);
    Result ProgVerify(int i);
    Result ProgRead(int i);
    Result PreProg(int i);
    Result RunUpdateProcess();
    Result RebootCamera();
    Result Reboot_to_Boot();
    Result ReconnectCamera();

private:
    friend class EngineTestAccess; // tests reach the state directly

    // The start of every later reading of a checked packet: the file open, logged under
    // `opener`, and a packet whose check has not passed refused under `reader`.
    Result OpenCheckedPacket(const InputFile& file, const std::filesystem::path& path,
                             const char* opener, const char* reader) const;

    // The checks CheckPacketFile runs on one device block (engine/PacketCheck.cpp).
    Result CheckDeviceBlock(const DeviceBlock& block, std::uint32_t options, Result& result);

    // The selection sequence every device procedure shares, and its counterpart.
    Result SelectDevice(int i);
    // Releases device i and reports it; returns own when it is a failure, else the release's.
    Result DeselectDevice(int i, Result own);
    Result ThreadFuncErase();
    Result ThreadFuncPreProg();
    // Waits in slices of `poll` ticks until `deadline` ticks after t0 for the worker of ProgErase
    // or PreProg, reporting `state` after each slice and once at the end; the worker's result.
    Result WaitForWorker(CWorkerThread& worker, int i, std::uint32_t t0, std::uint32_t deadline,
                         std::uint32_t poll, std::uint32_t maxnum, std::uint32_t state,
                         const char* procedure, const char* stateName);
    // How one of the three reboot procedures waits after its command and reopens the camera.
    struct RebootPlan;
    Result WaitAndReconnect(const RebootPlan& plan, std::uint32_t t0);
    // A camera that reconnects in its FX3 ROM boot loader gets the packet's FX3 firmware in RAM
    // again; 0 once it answers as the camera.
    Result RestartFromRomBootLoader();
    // After the FX3 was loaded with the packet's firmware: 0 when the camera reports its
    // version (or none is known), ERR_FX3_NOT_STARTED otherwise.
    Result CheckFx3RunsPacketFirmware();
    void Report(std::uint32_t state, std::uint32_t devId, std::uint32_t num,
                std::uint32_t maxnum) const;
    bool ValidIndex(int i) const { return i >= 0 && i < m_nDevices; }

    void* m_pProgUser = nullptr;
    CProgLog* m_pLog = &CProgLog::Discard();
    int m_nThreadDev = 0;
    CCamUpdate* m_pCamera = nullptr;
    std::uint16_t m_wCamVariant = 0; // no camera query fills it
    std::uint16_t m_wCamType = 0;
    std::uint16_t m_wCamSubType = 0;
    std::uint32_t m_dwCamSerial = 0;
    std::uint32_t total_download_time = 0;
    int m_nDevices = 0;
    std::unique_ptr<DEVICE_DESC[]> m_pDevices;
    Timing m_timing;
    std::array<std::uint32_t, ENGINE_MAX_DEVICES> m_dwTaskFlags{};
    std::array<std::unique_ptr<std::uint8_t[]>, ENGINE_MAX_DEVICES> m_pImage;
    std::array<std::uint32_t, ENGINE_MAX_DEVICES> m_dwImageSize{};
    std::array<std::uint32_t, ENGINE_MAX_DEVICES> m_bImageOwned{};
    std::array<std::uint32_t, ENGINE_MAX_DEVICES> m_dwImageLen{};
    bool m_bPacketChecked = false;
    PacketToc m_packetToc{};
    ProgressCallback progstate = nullptr;
    CCamUpdate_fx3* m_pCamFx3 = nullptr;
    std::filesystem::path m_szPreProgFile; // empty: no pre-programming
    // The packet's FX3 firmware, kept for the packet's whole life: a camera whose FX3 flash
    // holds no valid firmware comes back from every restart in the ROM boot loader and gets it
    // in RAM again.
    std::optional<Fx3BootImage> m_fx3RamImage;
    bool m_bFx3RunsFromRam = false; // set when that happened
    mutable FailedStep m_failedStep; // noted by Report, the one funnel of every step
    struct Fx3Firmware {
        std::uint32_t devNum;
        FirmwareVersion version;
    };
    std::optional<Fx3Firmware> m_fx3Firmware;
    std::optional<BrokenLimit> m_brokenLimit;
    SecondPacketScan* m_pScan = nullptr;
};

} // namespace qir
