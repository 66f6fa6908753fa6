#pragma once
// Result codes shared by every layer. A code is a 32-bit unsigned value: 0 is success, bit 31
// marks a failure and bit 30 a warning from the camera (still a failure). The values reach the
// user as hexadecimal numbers, in the log and in the process exit code, so they never change.

#include <cstdint>
#include <span>
#include <string_view>

namespace qir {

using Result = std::uint32_t;

inline constexpr Result RESULT_OK = 0;

inline constexpr Result RESULT_FAIL_BIT = 0x80000000u;
inline constexpr Result RESULT_WARNING_BIT = 0x40000000u;

// Masks under which callers compare a kind of answer; they ignore the bits that vary with the
// layer or device that raised a code.
inline constexpr Result MASK_CAMERA_CLASS = 0xC000FFFFu; // bits 16..29 ignored: not-supported tests
inline constexpr Result MASK_EXPECT_CLASS = 0xFF00FFFFu; // bits 16..23 ignored: ExpectNotSupported
inline constexpr Result MASK_FILE_ERROR = 0xA000FFFFu;   // bits 16..28 and 30: file error texts
inline constexpr Result MASK_CAMERA_ERROR = 0x8000FFFFu; // bits 16..30: camera and version texts

// Update engine, packet file and programming manager.
inline constexpr Result ERR_NO_DEVICE = 0xA0114001u;      // no such device / data entry / count 0
inline constexpr Result ERR_NOT_READY = 0xA0114002u;      // packet not checked, or no camera
inline constexpr Result ERR_NO_MEMORY = 0xA0114003u;      // out of memory, or no image buffer
inline constexpr Result ERR_THREAD_TIMEOUT = 0xA0114005u; // worker missed its deadline
inline constexpr Result ERR_MISMATCH = 0xA0114010u;       // read-back, verify or checksum mismatch
inline constexpr Result ERR_THREAD_CREATE = 0xA0114013u;  // worker thread could not be created
inline constexpr Result ERR_FILE_OPEN = 0xA0114018u;
inline constexpr Result ERR_FILE_READ = 0xA0114019u;
inline constexpr Result ERR_FILE_WRITE = 0xA011401Au;    // cannot be written or closed
inline constexpr Result ERR_PACKET_FORMAT = 0xA011401Bu; // unknown format, wrong last entry,
                                                         // no second packet
inline constexpr Result ERR_PACKET_CHECKSUM = 0xA011401Cu;
inline constexpr Result ERR_PACKET_DEVICES = 0xA011401Du; // device descriptions unreadable / none
inline constexpr Result ERR_PACKET_TOO_OLD = 0xA011401Eu; // format older than 2.0 not allowed
inline constexpr Result ERR_CAM_TYPE = 0x80114010u;
inline constexpr Result ERR_CAM_VERSION = 0x80114011u;
inline constexpr Result ERR_CAM_VARIANT = 0x80114012u;
inline constexpr Result ERR_CAM_SERIAL = 0x80114013u;
inline constexpr Result ERR_CAM_NO_DEVICE_AT = 0x80114014u;
inline constexpr Result ERR_DEVCODE_MISMATCH = 0x80114015u;
// After an update or a verify run the camera is confirmed to be done.
inline constexpr Result ERR_NOT_IN_APPLICATION = 0xA0114020u; // back, but not in its application
inline constexpr Result ERR_VERSION_NOT_UPDATED = 0xA0114021u; // reports another version
inline constexpr Result ERR_FX3_NOT_STARTED = 0xA0114022u; // FX3 did not start the packet's firmware
inline constexpr Result ERR_FX3_RAM_ONLY = 0xA0114023u; // FX3 flash holds no valid firmware

// Camera interface.
inline constexpr Result ERR_PIPES = 0x80002001u; // pipes missing or not one camera
inline constexpr Result ERR_BULK_TRANSFER = 0xA0342005u;
inline constexpr Result ERR_WRONG_RESPONSE = 0x80342007u; // response of another command
inline constexpr Result ERR_TELEGRAM_LENGTH = 0x80342008u;
inline constexpr Result ERR_NO_SUCCESS_MARK = 0x8034200Cu;
inline constexpr Result ERR_DEVICE_GONE = 0x80342015u;
inline constexpr Result ERR_NOT_REJECTED = 0x80004015u; // ExpectNotSupported: code accepted
inline constexpr Result ERR_FX3_RESET = 0xA0000007u;
inline constexpr Result ERR_FX3_DOWNLOAD = 0xA0000010u;
inline constexpr Result ERR_DEVICE_UNEXPECTED = 0xA0000013u;

// Camera answers the system recognises (compared under a mask).
inline constexpr Result FIRMWARE_NOT_SUPPORTED = 0x80001020u;
inline constexpr Result CAM_REFUSED_PROBE = 0x80001052u;
inline constexpr Result CAM_BOOT_STATE_UNKNOWN = 0x80001017u;

constexpr bool IsFailure(Result r) {
    return r != RESULT_OK;
}
constexpr bool IsWarning(Result r) {
    return (r & RESULT_WARNING_BIT) != 0;
}

// The camera firmware does not know the command (bits 16..29 ignored; a warning is not this).
constexpr bool IsNotSupported(Result r) {
    return (r & MASK_CAMERA_CLASS) == FIRMWARE_NOT_SUPPORTED;
}
// The same class under the narrower mask that ExpectNotSupported uses.
constexpr bool IsNotSupportedNarrow(Result r) {
    return (r & MASK_EXPECT_CLASS) == FIRMWARE_NOT_SUPPORTED;
}
constexpr bool IsProbeRefusal(Result r) {
    return (r & MASK_EXPECT_CLASS) == CAM_REFUSED_PROBE;
}
constexpr bool IsBootStateUnknown(Result r) {
    return (r & MASK_CAMERA_CLASS) == CAM_BOOT_STATE_UNKNOWN;
}

// A short English description of a code for tools and logs; "unknown result code" when the
// system does not produce or recognise it.
std::string_view DescribeResult(Result r);
// Every code DescribeResult names one by one (the classes of camera answers aside).
std::span<const Result> KnownResults();

} // namespace qir
