#pragma once
// CProgManager: the layer between the front end (dialog or console) and the update engine. It
// owns the engine and the camera object, loads packets (a combined packet through
// SplitPacketFile), reports the camera's firmware, runs the update and the verify run, and turns
// every step into user texts from the string table, written to the current CTextOut; diagnostic
// lines go to the log.
//
// Set-up by the front end, in this order:
//     CProgManager manager;
//     manager.SetLog(&log);                 // optional
//     manager.SetTextOut(&statusLine);      // optional; CTextNone otherwise
//     manager.SetUsbPlatformFactory(...);   // libusb, or the simulated camera's bus
//     manager.Init();
//     manager.SetProgressCallback(receiver, context);
//     manager.SplitPacketFile(path);  then  manager.RunUpdate();  manager.OnVerifyCameraFW();
//
// One thread uses the manager. KillTasks is the one operation meant to be called re-entrantly,
// from inside a progress report of a running update or verify run.

#include "camera/UsbPlatform.h"
#include "core/ProgLog.h"
#include "core/ResultCodes.h"
#include "core/TextOut.h"
#include "engine/ProgressStates.h"
#include "manager/PrivateTempDir.h"
#include "packet/FirmwareVersion.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qir {

class CCamUpdate_fx3;

// What the camera ran when a packet was loaded.
enum class CameraState { Unknown, Application, BootLoader, RomBootLoader };
class CProgEngine;

// File names of the temporary files of a split, inside the manager's private directory.
inline constexpr const char* FX3_IMAGE_FILE_NAME = "fx3_temp.img";
inline constexpr const char* FX3_PACKET_FILE_NAME = "temp_fx3.ppg";
inline constexpr const char* OTHERS_PACKET_FILE_NAME = "temp_others.ppg";

// The camera's firmware report in data form (what OnGetCameraFW prints), for front ends that
// hand it on to other software.
struct CameraReport {
    struct Device {
        int number = 0; // 1-based position in the camera's version list
        std::string name;
        int major = 0;
        int minor = 0;
        int variant = 0;
    };
    bool typeKnown = false; // the camera type query answered
    std::uint16_t camType = 0;
    std::uint16_t camSubType = 0;
    std::uint32_t serialNumber = 0;
    bool nameKnown = false;
    std::string name;
    bool bootStateKnown = false; // false when the camera does not support the query
    bool inBootloader = false;
    bool romBootLoader = false; // the FX3 runs its bare ROM boot loader (inBootloader too)
    bool devicesKnown = false; // the version list answered
    int deviceCount = 0;       // as the camera states it
    std::vector<Device> devices;
};

// Where the last update or verify run failed: the step the engine reported as failed (state
// word without the error bit, 0 when none was) and the device it worked on (empty for a step of
// the whole camera).
struct RunFailure {
    std::uint32_t step = 0;
    std::string device;
};

// One device of the loaded packet: its name, its place in the camera's version list and the
// firmware version it brings.
struct PacketDeviceVersion {
    std::string name;
    std::uint32_t devNum = 0; // 0-based position in the camera's version list
    FirmwareVersion version;
    // The FX3 firmware of a combined packet: loaded into the FX3's RAM for the update, never
    // written to its flash.
    bool ramOnly = false;
};

// One device of a verify run and its outcome.
struct VerifyOutcome {
    int index = 0;
    std::string name;
    Result result = RESULT_OK; // 0: up to date
};

class CProgManager {
public:
    CProgManager();
    ~CProgManager();
    CProgManager(const CProgManager&) = delete;
    CProgManager& operator=(const CProgManager&) = delete;

    // Neither is owned. The log reaches the engine and the camera object too; no log (null)
    // gives them all the discarding log, so that the front end may close its log while the
    // manager lives on.
    void SetLog(CProgLog* log);
    // nullptr selects the embedded CTextNone.
    void SetTextOut(CTextOut* textOut);
    void SetUsbPlatformFactory(UsbPlatformFactory factory) { m_usbFactory = std::move(factory); }
    // Whether the load pauses after its texts, so that a reader of the dialog's status line
    // sees them (on by default; the console prints every text and needs none).
    void SetStatusPauses(bool pauses) { m_statusPauses = pauses; }
    // How a pause is spent (default: the thread sleeps on the tick clock). The dialog keeps its
    // window alive through it.
    void SetPauseFunction(std::function<void(std::uint32_t ms)> pause) {
        m_pause = std::move(pause);
    }

    // Creates the engine; ERR_NO_MEMORY without one, otherwise 1 (callers do not test it).
    Result Init();
    void SetProgressCallback(void* context, ProgressCallback callback);

    // Loads one packet: check, camera, firmware report, constraint check, device images.
    Result LoadPacket(const std::filesystem::path& path);
    // Cuts a combined packet into its two packets and loads both; keeps the FX3 image aside.
    // A camera found in its FX3 ROM boot loader gets the packet's FX3 firmware in RAM first.
    Result SplitPacketFile(const std::filesystem::path& path);
    // What the camera ran when the last packet was loaded, and that in words for the user when
    // it asks for more than a plain update (empty otherwise).
    CameraState FoundState() const { return m_foundState; }
    RunFailure LastRunFailure() const;
    std::string FoundStateText() const;
    std::string GetDeviceName(int i) const;
    void OnGetCameraFW();
    // What the last OnGetCameraFW read (empty before the first, or when the camera did not
    // answer): the camera as the load found it, without asking it again.
    const CameraReport& LastCameraSeen() const { return m_lastCamera; }
    // The loaded packet's devices and versions, the FX3 of a combined packet first; empty
    // without a loaded packet.
    std::vector<PacketDeviceVersion> PacketVersions() const;
    Result OnVerifyCameraFW();
    // The same, also handing back the outcome of every verified device.
    Result OnVerifyCameraFW(std::vector<VerifyOutcome>* outcomes);

    // Opens the camera without loading a packet (for the camera report alone); drops a loaded
    // packet's camera.
    Result OpenCameraOnly();
    // Asks the open camera what OnGetCameraFW prints. Fails with the boot-state query's code
    // when the camera does not answer it (a camera that does not support it still answers),
    // ERR_NOT_READY without a camera.
    Result GetCameraReport(CameraReport& report);
    Result RunUpdate();
    void KillTasks();

    // State for the front end and tests.
    std::uint32_t IsBusy() const { return m_bBusy; }
    CTextOut* GetTextOut() const { return m_pTextOut; }
    CProgLog* GetLog() const { return m_pLog; }
    CProgEngine* GetEngine() const { return m_pEngine.get(); }
    CCamUpdate_fx3* GetCamera() const { return m_pCam.get(); }
    const std::filesystem::path& GetPreProgImage() const { return m_strPreProgImage; }
    // The private directory of the temporary files; empty until the first split.
    const std::filesystem::path& GetTempDirectory() const { return m_tempDir.Path(); }

private:
    CTextOut& Out() { return m_pTextOut ? *m_pTextOut : m_textNone; }
    // Deletes the camera object after detaching it from the engine, so that the engine never
    // uses a reference to a deleted camera.
    void DeleteCamera();
    // The update process deletes the FX3 image once it has pre-programmed the FX3 and clears
    // the engine's path; the manager forgets the path then too.
    void ForgetUsedPreProgImage();
    // Withdraws every device's tasks.
    void ClearTaskFlags();
    // Loads the FX3 image of `fx3Packet` into the RAM of a camera found in its FX3 ROM boot
    // loader (image written to `imageName` on the way); 0 when the camera is elsewhere.
    Result StartFromRomBootLoader(const std::filesystem::path& fx3Packet,
                                  const std::filesystem::path& imageName);
    // After a run that succeeded: the camera runs its application and reports the packet's
    // versions; otherwise the named failure.
    Result ConfirmCameraDone();
    // LoadPacket from step 9 on, with the device count known.
    Result OpenCameraAndLoad(const std::filesystem::path& path, std::uint32_t count);

    std::uint32_t m_bBusy = 0;
    bool m_statusPauses = true;
    std::function<void(std::uint32_t ms)> m_pause;
    void Pause(std::uint32_t ms);
    CameraState m_foundState = CameraState::Unknown;
    CameraReport m_lastCamera;
    std::optional<PacketDeviceVersion> m_fx3PacketDevice; // of a combined packet
    CTextOut* m_pTextOut = nullptr;
    CProgLog* m_pLog = &CProgLog::Discard();
    std::unique_ptr<CCamUpdate_fx3> m_pCam;
    std::unique_ptr<CProgEngine> m_pEngine;
    CTextNone m_textNone;
    std::filesystem::path m_strPreProgImage;
    std::string m_strText; // scratch texts into which user messages are composed
    std::string m_strText2;

    UsbPlatformFactory m_usbFactory;
    PrivateTempDir m_tempDir;
};

} // namespace qir
