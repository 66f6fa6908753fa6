#pragma once
// The simulated camera: a device model that keeps state and answers every telegram of the
// camera's command set as the camera does, enumerates as the camera application, the camera's
// own boot loader or the FX3 ROM boot loader, and leaves and rejoins the bus on reboots. Its
// timing (erase durations, time off the bus) runs on core's tick clock, so tests with the fast
// clock run fast. Faults can be installed and every bit of its state inspected.
//
// Thread-safe: every call locks the model; all calls return at once.

#include "sim/SimCameraConfig.h"
#include "sim/SimFault.h"
#include "sim/SimMemory.h"
#include "sim/UsbDeviceModel.h"

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qir::sim {

// One bulk OUT transfer as the camera received it, padding included.
struct SimTelegramRecord {
    std::vector<std::uint8_t> raw;
    std::uint16_t code = 0;
    std::uint32_t tick = 0;
};

// One vendor control transfer as the device received it.
struct SimControlRecord {
    std::uint8_t setupType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::size_t length = 0;
    SimMode mode = SimMode::Application; // the device's mode when it arrived
};

class SimCamera final : public UsbDeviceModel {
public:
    explicit SimCamera(SimCameraConfig config = DefaultSimCameraConfig());

    // UsbDeviceModel.
    std::optional<UsbEnumeration> Enumeration() const override;
    std::uint32_t Generation() const override;
    UsbModelStatus BulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) override;
    UsbModelStatus BulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                          std::size_t& received) override;
    std::optional<std::uint32_t> InReadyAt(std::uint8_t endpoint) const override;
    void ClearHalt(std::uint8_t endpoint) override;
    UsbModelStatus Control(std::uint8_t setupType, std::uint8_t bRequest, std::uint16_t wValue,
                           std::uint16_t wIndex, std::span<std::uint8_t> data,
                           std::size_t& transferred) override;

    // Faults.
    void InjectFault(const SimFault& fault);
    void ClearFaults();
    // Pulls the cable (off the bus until Plug) and plugs it in again in the mode it had.
    void Unplug();
    void Plug();
    // Cuts the power now, as the PowerCut fault does; PowerOn is a later power-on in the same
    // process (a new process powers a cut camera on when it loads the state).
    void PowerCutNow();
    void PowerOnNow();
    // The state file the camera saves itself to when its power is cut.
    void SetStateFile(std::filesystem::path path);

    // What tests read of the camera.
    const SimCameraConfig& Config() const { return m_config; }
    SimMode Mode() const;
    std::vector<SimTelegramRecord> ReceivedTelegrams() const;
    std::vector<std::uint16_t> ReceivedCodes() const;
    // Telegrams received so far, also while the log is off.
    std::uint32_t TelegramCount() const;
    // Long runs (benchmarks, big images) switch the telegram log off so that memory stays
    // flat; the count and every other state go on. On by default.
    void KeepTelegramLog(bool keep);
    std::vector<SimControlRecord> ControlRequests() const;
    // Memory of the device with this DevCode (empty when there is none).
    std::vector<std::uint8_t> Memory(std::uint16_t devCode) const;
    // Fills memory from a device address on (setup for tests); false when out of range.
    bool SetMemory(std::uint16_t devCode, std::uint32_t address,
                   std::span<const std::uint8_t> bytes);
    // Changes the firmware version a device reports in the version list (false: no such device).
    bool SetInstalledVersion(std::uint16_t devCode, std::uint8_t minor, std::uint8_t major,
                             std::uint16_t variant);
    // The checksum written to address 0xFFFFFFFC of a flash device, if any.
    std::optional<std::uint32_t> StoredChecksum(std::uint16_t devCode) const;
    // DevCode of the selected device.
    std::optional<std::uint16_t> Selected() const;
    std::uint16_t ValidationStatus() const;
    std::uint32_t RebootCount() const; // executed 0x1704 and 0x1804 commands
    // The time the camera itself took since it was made: its work on commands (erase, program,
    // read, checksum) and its times off the bus (reboots, the FX3's reset and boot). A host can
    // be no faster than this.
    std::uint64_t OwnTimeMs() const;
    std::uint32_t EraseCount() const;
    std::uint32_t ClearHaltCount() const; // clear-halt requests the device received
    bool Powered() const;
    // The version a device reports in the version list now (minor, major, variant).
    std::optional<std::array<std::uint8_t, 4>> ReportedVersion(std::uint16_t devCode) const;
    // Bytes waiting in the IN endpoint (answers not yet read).
    std::size_t QueuedAnswerBytes() const;
    std::uint32_t LastEraseMs() const; // how long the last erase took
    std::vector<std::uint8_t> Fx3Ram(std::uint32_t address, std::size_t length) const;
    std::optional<std::uint32_t> Fx3EntryAddress() const; // address of the last jump
    // Memory pages allocated over all devices (untouched memory costs nothing).
    std::size_t AllocatedMemoryPages() const;

    // The camera's state between two processes: memories and what the firmware knows of them,
    // stored checksums, the validation status and whether it has power. A camera that keeps
    // power also keeps the firmware it runs, its selection and the answers in its IN endpoint
    // (work in progress is finished first, as the camera goes on while no host looks); one
    // whose power was cut is powered on by LoadState and boots from its memories. Saved by
    // write-then-rename; loading refuses a file that does not fit the description. False with a
    // message in `error`.
    bool SaveState(const std::filesystem::path& path, std::string& error);
    bool LoadState(const std::filesystem::path& path, std::string& error);
    // Whether the camera that saved this state file still had power then (a cut saves false);
    // nullopt when the file is not a state file.
    static std::optional<bool> SavedWithPower(const std::filesystem::path& path);

private:
    // How far a device's memory holds a complete image, as the firmware keeps account of it:
    // an erase or a write makes it incomplete until the host releases the device after
    // writing, or a checksum command confirms it.
    enum class ImageState : std::uint8_t { Factory, Erased, Partial, Complete };
    struct DeviceState {
        SimDeviceConfig config;
        SimMemory memory;
        std::optional<std::uint32_t> storedChecksum;
        ImageState image = ImageState::Factory;
        bool writtenSinceErase = false;
    };
    // An answer on its way out of the IN endpoint, in the packets it travels in.
    struct Packet {
        std::vector<std::uint8_t> bytes;
        std::uint32_t ready = 0; // tick from which it can go out
        bool last = false;       // the answer's last packet
        bool leaveAfter = false; // a reboot: the camera leaves once it has gone out
        bool lostOnRead = false; // goes out as the host cancels its transfer
    };
    struct Response {
        std::vector<std::uint8_t> bytes;
        std::uint32_t ready = 0;
        bool leaveAfter = false;
        bool lostOnRead = false;
    };
    struct Timer {
        bool active = false;
        std::uint32_t start = 0;
        std::uint32_t duration = 0;
        bool Due(std::uint32_t now) const;
        std::uint32_t End() const { return start + duration; }
    };
    enum class Boot : std::uint8_t {
        Same,       // back in the mode it left (a cable, a dropped connection)
        FromMemory, // the firmware in flash starts; application if valid, else boot loader
        Bootloader, // the camera's boot loader was asked for
        RomLoader,  // the FX3 was reset into its ROM boot loader
        RamImage,   // the FX3 runs the image loaded into its RAM
    };
    struct PendingLeave {
        Timer timer; // leaves at the latest when it runs out
        Boot boot = Boot::FromMemory;
        std::uint32_t offBusMs = 0;
        std::uint32_t lateMs = 0; // stays on the bus this long after its answer went out
    };
    struct ChecksumResult {
        std::uint32_t start = 0, end = 0, sum = 0;
    };
    // A telegram the camera has taken but not yet worked on (it is busy).
    struct Queued {
        std::vector<std::uint8_t> bytes;
        std::uint32_t index = 0; // the how-manieth telegram the camera received
    };
    // The memory operation in progress: sector erases or page writes, each done at its tick.
    struct Step {
        std::uint32_t done = 0; // tick
        std::size_t offset = 0;
        std::size_t length = 0;
        std::vector<std::uint8_t> bytes; // a write's bytes; empty for an erase
    };
    struct Operation {
        std::size_t device = 0;
        std::vector<Step> steps;
        std::size_t next = 0;
        bool flash = true;
    };
    using Telegram = std::vector<std::uint8_t>;

    // All of these run with m_mutex held.
    void Advance();
    void AdvanceTo(std::uint32_t now);
    void LeaveBus(Boot boot, std::uint32_t offBusMs);
    void CutPower();
    void PowerOn();
    // What a camera without power forgets: RAM, the work in progress, its endpoints' contents.
    void LoseVolatileState();
    SimMode BootMode(Boot boot) const;
    // Comes back on the bus running what `boot` starts.
    void Return(Boot boot);
    bool Fx3FlashValid() const;
    bool AppValid() const;
    bool ImageValid(const DeviceState& d) const;
    void ApplyStep(Operation& op, const Step& step);
    void FinishOperation();
    void Enqueue(Response r);
    void ExecuteQueued();
    std::optional<SimFault> TakeFault(SimFaultKind kind, std::uint16_t code, bool telegramFault);
    std::optional<SimFault> TakeTelegramFault(std::span<const SimFaultKind> kinds,
                                              std::uint16_t code);
    std::optional<SimFault> TakeRequestFault(SimFaultKind kind);
    void HandleTelegram(std::span<const std::uint8_t> data);
    std::optional<Response> Execute(std::uint16_t code, std::span<const std::uint8_t> t);
    // The answer of a restart command, or none when it restarts before answering.
    std::optional<Response> ScheduleReboot(Boot boot, std::uint32_t offBusMs, Response r);
    std::uint32_t RateMs(std::size_t bytes, double msPerKiB);
    DeviceState* SelectedDevice();
    DeviceState* FindDevice(std::uint16_t devCode);
    const DeviceState* FindDevice(std::uint16_t devCode) const;
    Response Ok(std::uint16_t code, std::span<const std::uint8_t> payload) const;
    Response Error(std::uint16_t code, std::uint32_t error) const;
    Response VersionPage(std::uint16_t code, unsigned page) const;
    Response BlockWrite(std::uint16_t code, std::span<const std::uint8_t> t, SimMemoryKind kind);
    Response BlockRead(std::uint16_t code, std::span<const std::uint8_t> t, SimMemoryKind kind);
    Response Erase(std::uint16_t code, SimMemoryKind kind);
    Response VerifyChecksum(std::uint16_t code, std::span<const std::uint8_t> t);
    void ReleaseSelected();
    // The selected device for a memory command, or the error answer that refuses it.
    DeviceState* MemoryDevice(std::uint16_t code, Response& refusal);
    bool KnownInMode(std::uint16_t code) const;
    UsbModelStatus Fx3Control(std::uint8_t setupType, std::span<std::uint8_t> data,
                              std::uint32_t address, std::size_t& transferred);
    std::array<std::uint8_t, 4> ReportedVersion(const DeviceState& d) const;
    std::array<std::uint8_t, 4> RamImageVersion(const DeviceState& d,
                                                const std::array<std::uint8_t, 4>& described) const;
    std::uint16_t MaxPacket() const;
    bool SaveStateLocked(const std::filesystem::path& path, std::string& error);
    // Work the camera does while no host looks (between two processes): every operation and
    // queued telegram finishes and a pending restart completes.
    void SettleForSave();

    const SimCameraConfig m_config;
    mutable std::mutex m_mutex;

    // Bus state: advanced lazily on the tick clock by every call.
    SimMode m_mode;
    std::uint32_t m_generation = 1;
    Timer m_return;
    Boot m_returnBoot = Boot::FromMemory;
    SimMode m_sameMode = SimMode::Application; // for Boot::Same
    PendingLeave m_leave;
    std::deque<Packet> m_inPackets;
    std::deque<Queued> m_outQueue;
    std::uint32_t m_busyUntil = 0;
    std::uint64_t m_ownMs = 0; // see OwnTimeMs
    bool m_busy = false;
    std::optional<Operation> m_operation;
    std::uint32_t m_now = 0; // the tick the model is working at
    std::uint32_t m_madeAt = 0;
    bool m_powered = true;
    std::filesystem::path m_stateFile; // saved at a power cut
    std::vector<SimFault> m_faults;
    std::optional<std::size_t> m_selected;

    std::vector<DeviceState> m_devices;
    std::vector<SimTelegramRecord> m_telegrams;
    std::uint32_t m_telegramCount = 0;
    std::uint32_t m_requestCount = 0;
    std::uint32_t m_currentTelegram = 0; // index of the telegram being worked on
    std::uint32_t m_execMs = 0;          // how long the command being worked on takes
    double m_pendingMs = 0;              // fractions of a tick of rate-timed work
    bool m_keepTelegrams = true;
    std::vector<SimControlRecord> m_controls;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_ram; // 4 KiB pages
    // Where the image in RAM begins: its first section is written first.
    std::optional<std::uint32_t> m_ramImageStart;
    // The FX3 runs the image in its RAM (after a jump), not the one in its flash: the firmware
    // then reports the RAM image's version.
    bool m_fx3RunsRam = false;
    std::optional<std::uint32_t> m_entryAddress;
    std::size_t m_ramBytesWritten = 0; // since the ROM boot loader started
    std::optional<ChecksumResult> m_lastChecksum;
    std::uint16_t m_validationStatus = 0;
    std::uint32_t m_rebootCount = 0;
    std::uint32_t m_eraseCount = 0;
    std::uint32_t m_clearHaltCount = 0;
    std::uint32_t m_eraseSeed = 0;
    std::uint32_t m_lastEraseMs = 0;
};

} // namespace qir::sim
