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

    // Inspection.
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
    std::uint32_t EraseCount() const;
    std::uint32_t ClearHaltCount() const; // clear-halt requests the device received
    std::vector<std::uint8_t> Fx3Ram(std::uint32_t address, std::size_t length) const;
    std::optional<std::uint32_t> Fx3EntryAddress() const; // address of the last jump
    // Memory pages allocated over all devices (untouched memory costs nothing).
    std::size_t AllocatedMemoryPages() const;

    // The state a power cycle keeps: memories, installed versions, stored checksums, the
    // validation status and the firmware the camera runs (a camera off the bus is saved in the
    // mode it comes back in). Saved atomically; loading refuses a file that does not fit the
    // description. False with a message in `error`.
    bool SaveState(const std::filesystem::path& path, std::string& error) const;
    bool LoadState(const std::filesystem::path& path, std::string& error);

private:
    struct DeviceState {
        SimDeviceConfig config;
        SimMemory memory;
        std::optional<std::uint32_t> storedChecksum;
    };
    struct Response {
        std::vector<std::uint8_t> bytes;
        std::uint32_t start = 0;
        std::uint32_t delay = 0;
        bool leaveAfter = false; // a reboot: the camera leaves once it has answered
    };
    struct Timer {
        bool active = false;
        std::uint32_t start = 0;
        std::uint32_t duration = 0;
        bool Due(std::uint32_t now) const;
    };
    struct PendingLeave {
        Timer timer; // leaves at the latest when it runs out
        SimMode returnMode = SimMode::Application;
        std::uint32_t offBusMs = 0;
    };
    struct ChecksumResult {
        std::uint32_t start = 0, end = 0, sum = 0;
    };
    using Telegram = std::vector<std::uint8_t>;

    // All of these run with m_mutex held.
    void Advance() const;
    void LeaveBus(SimMode returnMode, std::uint32_t offBusMs) const;
    std::optional<SimFault> TakeFault(SimFaultKind kind, std::uint16_t code,
                                      bool telegramFault) const;
    std::optional<SimFault> TakeTelegramFault(std::span<const SimFaultKind> kinds,
                                              std::uint16_t code) const;
    void HandleTelegram(std::span<const std::uint8_t> data);
    std::optional<Response> Execute(std::uint16_t code, std::span<const std::uint8_t> t);
    void ScheduleReboot(SimMode returnMode, std::uint32_t offBusMs, Response& r);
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
    // The selected device for a memory command, or the error answer that refuses it.
    DeviceState* MemoryDevice(std::uint16_t code, Response& refusal);
    bool KnownInMode(std::uint16_t code) const;
    UsbModelStatus Fx3Control(std::uint8_t setupType, std::span<std::uint8_t> data,
                              std::uint32_t address, std::size_t& transferred);

    const SimCameraConfig m_config;
    mutable std::mutex m_mutex;

    // Bus state: advanced lazily on the tick clock by every call.
    mutable SimMode m_mode;
    mutable std::uint32_t m_generation = 1;
    mutable Timer m_return;
    mutable SimMode m_returnMode = SimMode::Application;
    mutable PendingLeave m_leave;
    mutable std::deque<Response> m_responses;
    mutable std::vector<SimFault> m_faults;
    mutable std::optional<std::size_t> m_selected;

    std::vector<DeviceState> m_devices;
    std::vector<SimTelegramRecord> m_telegrams;
    std::uint32_t m_telegramCount = 0;
    bool m_keepTelegrams = true;
    std::vector<SimControlRecord> m_controls;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_ram; // 4 KiB pages
    std::optional<std::uint32_t> m_entryAddress;
    std::size_t m_ramBytesWritten = 0; // since the ROM boot loader started
    std::optional<ChecksumResult> m_lastChecksum;
    std::uint16_t m_validationStatus = 0;
    std::uint32_t m_rebootCount = 0;
    std::uint32_t m_eraseCount = 0;
    std::uint32_t m_clearHaltCount = 0;
};

} // namespace qir::sim
