#pragma once
// Reads a USB capture in pcapng with the Linux usbmon link types (220, and 189 with its shorter
// header), as the tool's --capture and a host's usbmon through tshark write them, back into the
// transfers it holds: each submission paired with its completion by URB tag, in the order of
// the submissions. Only the transfers the tool makes on a camera are kept: bulk transfers and
// vendor control requests; the kernel's standard requests (enumeration, clear-halt) are not,
// except that the device descriptors they fetched tell which device had which address.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qir::sim {

struct CapturedTransfer {
    std::uint32_t number = 0; // 1-based, in the order of the submissions
    std::uint32_t packet = 0; // capture packet number of the submission
    bool control = false;
    std::uint8_t endpoint = 0; // with bit 7 for IN (a control transfer: its direction)
    std::array<std::uint8_t, 8> setup{};
    std::vector<std::uint8_t> out; // the data towards the device
    std::vector<std::uint8_t> in;  // the data the device returned
    std::uint32_t requested = 0;   // the submission's length
    std::int32_t status = 0;       // the completion's status (0, or a negative errno)
    bool completed = false;        // a completion was captured
    std::uint16_t bus = 0;
    std::uint8_t device = 0;
    std::uint64_t submittedUs = 0; // timestamps of the submission and the completion
    std::uint64_t completedUs = 0;
    std::string comment; // the comments of its packets
};

// A device whose descriptor the host read during the capture.
struct CapturedDevice {
    std::uint16_t bus = 0;
    std::uint8_t device = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

struct UsbCaptureContents {
    std::vector<CapturedTransfer> transfers;
    std::vector<CapturedDevice> devices;
};

// False with the reason in `error` when the file is not such a capture.
bool ReadUsbCapture(const std::filesystem::path& path, UsbCaptureContents& contents,
                    std::string& error);

} // namespace qir::sim
