#pragma once
// Bits of a device's Flags field that the engine acts on, the per-device task flags of an update
// run, and the options of the packet consistency check.

#include <cstdint>

namespace qir {

inline constexpr int ENGINE_MAX_DEVICES = 32;

// DEVICE_DESC::Flags
inline constexpr std::uint32_t UPDATE_FLAG_FLASH = 0x00000001;
inline constexpr std::uint32_t UPDATE_FLAG_EEPROM = 0x00000002; // only when FLASH is clear
inline constexpr std::uint32_t UPDATE_FLAG_ERASE = 0x00000004;
inline constexpr std::uint32_t UPDATE_FLAG_EEPROM_TRIM = 0x00000008;
inline constexpr std::uint32_t UPDATE_FLAG_VERIFY = 0x00000010;
inline constexpr std::uint32_t UPDATE_FLAG_REBOOT_END = 0x00000020;
inline constexpr std::uint32_t UPDATE_FLAG_REBOOT_DEV = 0x00000040;
inline constexpr std::uint32_t UPDATE_FLAG_REBOOT_CHECK = 0x00000080;
inline constexpr std::uint32_t UPDATE_FLAG_CHECKSUM_TIMED = 0x00000100;
inline constexpr std::uint32_t UPDATE_FLAG_CHECKSUM_STORE = 0x00000200;
inline constexpr std::uint32_t UPDATE_FLAG_CHECKSUM_READ = 0x00000800;
inline constexpr std::uint32_t UPDATE_FLAG_VERIFY_SHORT = 0x00002000;
inline constexpr std::uint32_t UPDATE_FLAG_PAD16 = 0x00004000;
inline constexpr std::uint32_t UPDATE_FLAG_PAD256 = 0x00008000;
inline constexpr std::uint32_t UPDATE_FLAG_NO_READBACK = 0x00010000;
inline constexpr std::uint32_t UPDATE_FLAG_KEEP_SELECTED = 0x00020000;
inline constexpr std::uint32_t UPDATE_FLAG_INFO_BY_NUM = 0x00040000;
inline constexpr std::uint32_t UPDATE_FLAG_INFO = 0x00080000;
inline constexpr std::uint32_t UPDATE_FLAG_PROG_IN_BOOT = 0x00100000;
inline constexpr std::uint32_t UPDATE_FLAG_VALIDATE_APP = 0x00200000;
inline constexpr std::uint32_t UPDATE_FLAG_VALIDATE_REBOOT = 0x00400000;
inline constexpr std::uint32_t UPDATE_FLAG_RECONNECT = 0x00800000;
inline constexpr std::uint32_t UPDATE_FLAG_NO_TIME = 0x01000000;
inline constexpr std::uint32_t UPDATE_FLAG_ALT_SELECT = 0x02000000;
inline constexpr std::uint32_t UPDATE_FLAG_NO_TRIM = 0x04000000;

// DEVICE_DESC::Options
inline constexpr std::uint32_t DEVICE_OPTION_IGNORE_REBOOT_FAIL = 0x00000001;

// Per-device task flags (m_dwTaskFlags): what the next update process does with a device.
inline constexpr std::uint32_t TASK_PROG = 0x01;
inline constexpr std::uint32_t TASK_READ = 0x02;
inline constexpr std::uint32_t TASK_ERASE = 0x04;
inline constexpr std::uint32_t TASK_VERIFY = 0x10;
inline constexpr std::uint32_t TASK_ERASE_KEEP_SELECTED = 0x40;
inline constexpr std::uint32_t TASK_PROG_NO_SELECT = 0x80;

// Options of CheckPacketFile.
inline constexpr std::uint32_t CHECK_OPTION_CAMTYPE = 0x001;
inline constexpr std::uint32_t CHECK_OPTION_VERSION = 0x002;
inline constexpr std::uint32_t CHECK_OPTION_DEVCODE = 0x004;
inline constexpr std::uint32_t CHECK_OPTION_CAMERA = 0x008;
inline constexpr std::uint32_t CHECK_OPTION_V2_ONLY = 0x100;

} // namespace qir
