#pragma once
// A capture of the USB transfers the tool makes, written as pcapng with the Linux usbmon link
// type (LINKTYPE_USB_LINUX_MMAPPED, 220): each transfer is a submission and a completion event
// with a 64-byte usbmon header, as the kernel's usbmon hands them to Wireshark, so that a
// capture made by the tool and one made on the host read alike. Every block is written and
// flushed as it happens, so a capture survives a crash or a cut of the run; it stops, saying
// so once, when it would grow past its size limit. Timestamps follow the tick clock: real time,
// or simulated time under a fast clock. Several USB platforms of one run (a new one
// for every camera object) share one capture; it is safe to use from several threads.

#include "camera/UsbPlatform.h"
#include "core/ProgLog.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>

namespace qir {

inline constexpr std::uint16_t LINKTYPE_USB_LINUX_MMAPPED = 220;
inline constexpr std::uint64_t DEFAULT_CAPTURE_LIMIT = 256ull << 20; // bytes

// One event of a transfer, as usbmon reports it.
struct UsbCaptureEvent {
    std::uint64_t id = 0;     // the transfer's tag, the same for its submission and completion
    bool submission = true;   // 'S', else completion 'C'
    bool control = false;     // control transfer, else bulk
    std::uint8_t endpoint = 0; // with bit 7 for IN (a control transfer: its direction)
    UsbAddress address;
    std::int32_t status = 0;  // 0, or a negative errno as the kernel reports it
    std::uint32_t length = 0; // requested (submission) or transferred (completion)
    const std::uint8_t* setup = nullptr; // 8 bytes: a control transfer's submission
    std::span<const std::uint8_t> data;  // the bytes this event carries (may be empty)
    std::string comment;                 // shown as the packet's comment
};

class UsbCapture {
public:
    // Creates (replaces) the file; Ok() tells whether that worked.
    explicit UsbCapture(const std::filesystem::path& path,
                        std::uint64_t limit = DEFAULT_CAPTURE_LIMIT);
    ~UsbCapture();
    UsbCapture(const UsbCapture&) = delete;
    UsbCapture& operator=(const UsbCapture&) = delete;

    bool Ok() const { return m_file != nullptr; }
    // Why the capture could not be made or stopped early; empty while all is well.
    std::string Problem() const;
    void SetLog(CProgLog* log);

    // A new transfer tag.
    std::uint64_t NextId();
    // Writes one event; returns its packet number in the capture (from 1), 0 when not written.
    std::uint32_t Write(const UsbCaptureEvent& event);
    // A comment that goes with the next event written (an enumeration change, say).
    void Note(std::string text);

private:
    bool Put(const std::string& block);

    mutable std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    std::uint64_t m_limit;
    std::uint64_t m_written = 0;
    std::uint64_t m_nextId = 1;
    std::uint32_t m_packets = 0;
    std::string m_pendingNote;
    std::string m_problem;
    std::filesystem::path m_path;
    CProgLog* m_pLog = &CProgLog::Discard();
    // Timestamps: the wall time at the start plus the time passed since on the tick clock.
    std::chrono::microseconds m_wallStart;
    std::chrono::steady_clock::time_point m_steadyStart;
    double m_timeScale; // ticks per real millisecond
};

} // namespace qir
