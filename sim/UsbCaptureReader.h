#pragma once
// Reads a USB capture in pcapng with the Linux usbmon link types (220, and 189 with its shorter
// header), as the tool's --capture and a host's usbmon through tshark write them, back into the
// transfers it holds: each submission paired with its completion by URB tag, in the order of
// the submissions. Only the transfers the tool makes on a camera are kept: bulk transfers and
// vendor control requests; the kernel's standard requests (enumeration, clear-halt) are not.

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
    std::string comment; // the comments of its packets
};

// False with the reason in `error` when the file is not such a capture.
bool ReadUsbCapture(const std::filesystem::path& path, std::vector<CapturedTransfer>& transfers,
                    std::string& error);

} // namespace qir::sim
