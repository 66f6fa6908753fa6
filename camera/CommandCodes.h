#pragma once
// Command codes of the camera's telegram protocol. A response carries the command code with
// RESPONSE_OK_BIT set on success and RESPONSE_ERROR_BITS set on error, so the command it answers
// is found under RESPONSE_CODE_MASK.

#include <cstdint>

namespace qir {

inline constexpr std::uint16_t RESPONSE_OK_BIT = 0x0080;
inline constexpr std::uint16_t RESPONSE_ERROR_BITS = 0x00C0;
inline constexpr std::uint16_t RESPONSE_CODE_MASK = 0xFF3F;

// Commands wrapped by CCamUpdate.
inline constexpr std::uint16_t CMD_RELEASE_DEVICE = 0x0003;
inline constexpr std::uint16_t CMD_FX3_RESET_TO_BOOT = 0x0004; // after selecting the FX3
inline constexpr std::uint16_t CMD_ERASE_FLASH = 0x1003;
inline constexpr std::uint16_t CMD_WRITE_FLASH = 0x1103;
inline constexpr std::uint16_t CMD_READ_FLASH = 0x1403;
inline constexpr std::uint16_t CMD_ERASE_EEPROM = 0x1503;
inline constexpr std::uint16_t CMD_READ_EEPROM = 0x1603;
inline constexpr std::uint16_t CMD_WRITE_EEPROM = 0x1703;
inline constexpr std::uint16_t CMD_VERIFY_CHECKSUM = 0x1B03;
inline constexpr std::uint16_t CMD_GET_CHECKSUM = 0x1C03;
inline constexpr std::uint16_t CMD_QUERY_BOOTLOADER = 0x0F04;
inline constexpr std::uint16_t CMD_SET_FW_VALIDATION = 0x1104;
inline constexpr std::uint16_t CMD_REBOOT_APPLICATION = 0x1704;
inline constexpr std::uint16_t CMD_REBOOT_BOOTLOADER = 0x1804;
inline constexpr std::uint16_t CMD_CAMERA_INFO = 0x0111;     // QueryBootloader's fallback
inline constexpr std::uint16_t CMD_PROBE_FOLLOW_UP = 0x0614; // ExpectNotSupported's second probe

// Queries the engine and the manager send themselves.
inline constexpr std::uint16_t CMD_GET_CAMERA_TYPE = 0x0110;
inline constexpr std::uint16_t CMD_GET_FIRMWARE_VERSIONS = 0x0810;
inline constexpr std::uint16_t CMD_GET_FIRMWARE_VERSIONS_PAGE = 0x0D10;
inline constexpr std::uint16_t CMD_GET_INFO_TEXT = 0x0A10;

// Query used only to bring the telegram stream back in step after an answer timed out: no other
// command uses its code, so its answer (a not-supported answer on most firmware) is recognised
// among late answers. It changes nothing in the camera.
inline constexpr std::uint16_t CMD_STREAM_SYNC = 0x3E10;

// DevCode of the camera's USB controller; selecting it and sending CMD_FX3_RESET_TO_BOOT
// restarts the FX3 into its ROM boot loader.
inline constexpr std::uint16_t FX3_DEV_CODE = 0x8103;

// Request field of the reboot-to-boot-loader command at offset 4.
inline constexpr std::uint32_t REBOOT_BOOTLOADER_MAGIC = 0x00000100;

} // namespace qir
