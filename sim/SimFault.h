#pragma once
// Faults the simulated camera can be told to show. A fault fires `count` times (negative: every
// time) and is then used up. Telegram faults fire on telegrams matching `code` (0: any) and
// `atTelegram` (the Nth telegram the camera received since it was made, 1-based; 0: any).
// FX3 ROM boot loader faults fire on the `atRequest`th vendor request (1-based; 0: any).

#include "sim/SimCameraConfig.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qir::sim {

enum class SimFaultKind : std::uint8_t {
    // Telegram faults.
    DropOffBus,      // leaves the bus on receipt, no answer; back after offBusMs (same mode)
    NoResponse,      // swallows the telegram: the host's IN transfer times out
    ErrorCode,       // error response carrying errorCode; the command is not executed
    NotSupported,    // the not-supported answer; the command is not executed
    CorruptResponse, // byte `offset` of the response is inverted, checksum made to fit
    CorruptChecksum, // the response's checksum byte is wrong
    ExtraAnswer,     // a confused firmware: an extra answer goes out ahead of the real one,
                     // `bytes` as they are, or else the real answer under otherCode (0: code ^
                     // 0x0100)
    ReplaceResponse, // the command runs, but `bytes` go back as they are instead of its response
    LateResponse,    // the command runs; its answer is ready delayMs after it arrived, whatever
                     // the host's timeout (later answers queue behind it)
    OutTimeoutDelivered,   // the camera takes the telegram, but the host's OUT times out
    InCancelCarriesAnswer, // the answer goes out just as the host cancels its IN transfer:
                           // the camera has sent it, the host has not got it
    // Reboot faults (0x1704, 0x1804, 0x0004).
    StayInApplication, // after a reboot into the boot loader it comes back in the application
    NeverComeBack,     // after a reboot it stays off the bus
    ResetBeforeAnswer, // it restarts before its answer goes out (leaves the bus at once)
    LeaveLate,         // it answers and stays on the bus delayMs longer before it leaves
    // Power: the camera loses power at a telegram (code, atTelegram; delayMs after it arrived,
    // while the camera works on it), at a vendor request of the ROM boot loader (atRequest) or
    // afterMs after the camera was made. It leaves the bus for the rest of the run; memories
    // keep what was done so far, RAM is lost.
    PowerCut,
    // FX3 ROM boot loader faults.
    ProbeFails,       // the 0xA0 probe (read of 1 byte at 0) stalls
    ReadBackMismatch, // a RAM read returns its first byte inverted
    NeverEnumerate,   // after the jump it stays off the bus
    JumpCrashes,      // the RAM image crashes after the jump: the FX3 resets and boots from
                      // its flash, so the camera comes back as its old firmware
    Fx3WriteStall,    // a RAM write is refused with a stall
    Fx3WriteTimeout,  // a RAM write is never acknowledged: the host's control transfer times out
};

struct SimFault {
    SimFaultKind kind = SimFaultKind::NoResponse;
    std::uint16_t code = 0;
    std::uint32_t atTelegram = 0;
    int count = 1;
    std::uint32_t errorCode = 0;
    std::uint16_t otherCode = 0;
    std::uint32_t offBusMs = SIM_FOREVER;
    std::size_t offset = 4;
    std::vector<std::uint8_t> bytes;
    std::uint32_t delayMs = 0;
    std::uint32_t atRequest = 0;
    std::optional<std::uint32_t> afterMs; // PowerCut on the clock
};

} // namespace qir::sim
