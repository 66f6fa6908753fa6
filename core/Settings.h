#pragma once
// Values that must match the camera and its firmware. Compile-time defaults, each overridable
// by an environment variable (see README): a value that does not parse as a number is ignored.

#include <cstdint>

namespace qir {

// USB vendor id of the camera maker; the camera's device set is every device with it plus the
// FX3 ROM boot loader. Environment: QIR_CAMERA_VID.
std::uint16_t CameraVendorId();
// 32-bit constant XORed with the tick value of the reboot-to-boot-loader command.
// Environment: QIR_BOOT_GUARD.
std::uint32_t BootGuardConstant();
// 16-bit guard word of the firmware validation command. Environment: QIR_VALIDATION_GUARD.
std::uint16_t ValidationGuardWord();

// The fixed waits of the camera's original update procedure instead of waits that end when the
// camera is there (the FX3's boot after its reset, the camera's enumeration after the jump, the
// pauses after the load's texts), for a camera that needs them. Environment:
// QIR_FIXED_WAITS=1.
bool FixedWaits();

inline constexpr std::uint16_t DEFAULT_CAMERA_VID = 0x2C9A;
inline constexpr std::uint32_t DEFAULT_BOOT_GUARD = 0x5A3C96E1u;
inline constexpr std::uint16_t DEFAULT_VALIDATION_GUARD = 0xA55Au;

} // namespace qir
