#pragma once
// State words of the engine's progress reports. Bit 31 marks a failed step (num then carries
// the error code unless a report says otherwise); bit 8 a camera-level step, whose dev_id is
// CAMERA_DEV_ID; bits 9 and 10 tell which reboot procedure sent a camera-level word.

#include <cstdint>

namespace qir {

// progstate(context, state, dev_id, num, maxnum); the result is ignored.
using ProgressCallback = void (*)(void* context, std::uint32_t state, std::uint32_t devId,
                                  std::uint32_t num, std::uint32_t maxnum);

inline constexpr std::uint32_t PROGSTATE_ERROR = 0x80000000u;
inline constexpr std::uint32_t PROGSTATE_CAMERA = 0x100;
inline constexpr std::uint32_t PROGSTATE_BOOT = 0x200;
inline constexpr std::uint32_t PROGSTATE_RECONNECT = 0x400;
inline constexpr std::uint32_t CAMERA_DEV_ID = 100;

inline constexpr std::uint32_t DEV_SELECT = 0x01;
inline constexpr std::uint32_t DEV_DESELECT = 0x02;
inline constexpr std::uint32_t DEV_ERASE_START = 0x10;
inline constexpr std::uint32_t DEV_ERASE_END = 0x11;
inline constexpr std::uint32_t DEV_ERASE = 0x14;
inline constexpr std::uint32_t DEV_PROG_START = 0x20;
inline constexpr std::uint32_t DEV_PROG_END = 0x21;
inline constexpr std::uint32_t DEV_PROG = 0x22;
inline constexpr std::uint32_t DEV_PROG_CHECKSUM = 0x23;
inline constexpr std::uint32_t DEV_READ_START = 0x30;
inline constexpr std::uint32_t DEV_READ_END = 0x31;
inline constexpr std::uint32_t DEV_READ = 0x32;
inline constexpr std::uint32_t DEV_VERIFY_START = 0x40;
inline constexpr std::uint32_t DEV_VERIFY_END = 0x41;
inline constexpr std::uint32_t DEV_VERIFY = 0x42;
inline constexpr std::uint32_t DEV_PREPROG_START = 0x50;
inline constexpr std::uint32_t DEV_PREPROG_END = 0x51;
inline constexpr std::uint32_t DEV_PREPROG = 0x52;
inline constexpr std::uint32_t CAM_REBOOT_START = 0x100;
inline constexpr std::uint32_t CAM_REBOOT_END = 0x101;
inline constexpr std::uint32_t CAM_REBOOT_WAIT = 0x102;
inline constexpr std::uint32_t CAM_RECONNECT = 0x103;
// The same four camera steps sent by the reboot into the boot loader and by the reconnection.
inline constexpr std::uint32_t CAM_BOOT_REBOOT_START = CAM_REBOOT_START | PROGSTATE_BOOT;
inline constexpr std::uint32_t CAM_RECONNECT_REBOOT_START = CAM_REBOOT_START | PROGSTATE_RECONNECT;

} // namespace qir
