#pragma once
// A camera that answers from a capture: the device side of a USB capture played back to the
// host in the order it was captured. Each transfer the host makes is held against the next one
// of the capture (bulk or control, endpoint, request, the bytes sent, the length asked for); a
// match is answered as the camera answered then (its data, its status) after the time it took
// then, on the tick clock, so that the host's timeouts and waits run as they ran. The first
// place where the host does something else (another transfer, other bytes, a transfer or an
// open the capture does not hold, an open it skips) ends the replay: from then on no device is
// present, every transfer fails as if the camera had left, and Divergence() names the transfer
// and the difference.
//
// Which device the host finds at each open comes from the comments the tool writes into its
// captures: each open with the device found, each failed open with the number of devices then.
// A capture made with usbmon on a host has no such comments; there, a device is present from
// its address's first transfer on, a device at a new address appears after the time it took
// to appear in the capture, and its ids are those of the device descriptor the host read while
// capturing, else guessed from what it was asked (vendor requests only: the FX3 ROM boot loader;
// bulk transfers: the camera's application); the transfers of devices whose descriptor names
// another device (a capture of a whole bus) are left out.
//
// One replay serves every platform the programs create (one per camera object), as one camera
// serves them all. It is safe to use from several threads.

#include "camera/UsbPlatform.h"
#include "core/ProgLog.h"
#include "sim/UsbCaptureReader.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qir::sim {

// A device as the host finds it in a replay.
struct ReplayDevice {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    UsbAddress address;
};

class CaptureReplay {
public:
    explicit CaptureReplay(UsbCaptureContents capture);
    // Reads a capture; null with the reason in `error` when it cannot be read or holds no
    // transfer of the tool's.
    static std::shared_ptr<CaptureReplay> Load(const std::filesystem::path& path,
                                               std::string& error);

    void SetLog(CProgLog* log);

    // The host opens device 0: the device it finds, nullopt when it finds none.
    std::optional<ReplayDevice> Open();
    // The devices the host would find now, without opening one, and the first of them;
    // `hostOpen`: the host holds the device open (it is there unless it has left).
    struct Presence {
        int count = 0;
        ReplayDevice device;
    };
    Presence Present(bool hostOpen) const;

    // A bulk transfer, as UsbPlatform::BulkTransfer.
    bool Bulk(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t& length,
              std::uint32_t timeoutMs, UsbPipeStatus& status);
    // A vendor control transfer with its 8 setup bytes, as UsbPlatform::ControlTransfer.
    bool Control(const std::array<std::uint8_t, 8>& setup, std::uint8_t* data,
                 std::uint32_t& transferred);

    // The first difference between the host and the capture; empty while there is none.
    std::string Divergence() const;
    // Once the run is over: the divergence, else the first transfer of the capture that the
    // host never made; empty when the run replayed the whole capture.
    std::string Verdict() const;
    std::uint32_t TransfersPlayed() const;
    std::uint32_t TransferCount() const;

private:
    // One comment of the tool's about an open: the device found, or a run of failed opens.
    struct OpenRecord {
        bool ok = false;
        ReplayDevice device;
        int devices = 0;         // a failed open: devices present then
        std::uint32_t times = 1; // a failed open: how many alike in a row
    };
    // Where the host stands: the next transfer, and the opens before it used so far.
    struct Cursor {
        std::size_t transfer = 0;
        std::size_t record = 0;
        std::uint32_t repeat = 0; // failed opens used of the current record
    };

    void ReadOpenRecords();
    void GuessDevices(const std::vector<CapturedDevice>& described);
    const OpenRecord* NextRecord() const;
    Presence PresentLocked(bool hostOpen) const;
    // Opens what is present (no comments about opens to follow).
    std::optional<ReplayDevice> OpenedLocked();
    // The first difference between what the host does and transfer `t`; empty when none.
    std::string Difference(const CapturedTransfer& t, bool control, std::uint8_t endpoint,
                           const std::uint8_t* setup, const std::uint8_t* data,
                           std::uint32_t length) const;
    // Holds the host's transfer against the next one of the capture; null (and diverged) when
    // they differ. Moves on past it when they match.
    const CapturedTransfer* Match(bool control, std::uint8_t endpoint, const std::uint8_t* setup,
                                  const std::uint8_t* data, std::uint32_t length);
    void Diverge(std::string what);
    // The ticks a transfer took in the capture, at most `limit`.
    static std::uint32_t Duration(const CapturedTransfer& t, std::uint32_t limit);

    mutable std::mutex m_mutex;
    std::vector<CapturedTransfer> m_transfers;
    std::vector<ReplayDevice> m_deviceOf;               // per transfer: the device it was made on
    std::vector<std::vector<OpenRecord>> m_openRecords; // per transfer: the opens before it
    bool m_recordsOpens = false; // the capture holds the tool's comments about opens
    Cursor m_at;
    std::optional<ReplayDevice> m_current; // the device the host opened or used last
    int m_devices = 1;                     // devices present at the last failed open
    bool m_usedRecord = false;             // an open was answered since the last transfer
    bool m_gone = false;                   // the last transfer found the device gone
    std::uint32_t m_lastEnd = 0;           // tick at which the last transfer ended
    std::string m_divergence;
    CProgLog* m_pLog = &CProgLog::Discard();
};

} // namespace qir::sim
