/*
 * Reads the values that must match the camera from environment variables and falls back to the
 * compile-time default when a variable is unset, empty, not a whole number or above the field's
 * range. Each getter reads the environment again on every call.
 */
#include "core/Settings.h"

#include <cerrno>
#include <cstdlib>

namespace qir {
namespace {

// Reads a number (decimal or 0x-hex) from the environment within [0, max].
std::uint32_t EnvNumber(const char* name, std::uint32_t fallback, std::uint32_t max) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts decimal, 0x-prefixed hex and, with a leading 0, octal: "010" reads as 8.
    const unsigned long long v = std::strtoull(text, &end, 0);
    // Trailing text such as "12ms" is rejected through `*end`.
    if (errno != 0 || end == text || *end != '\0' || v > max)
        return fallback;
    return static_cast<std::uint32_t>(v);
}

} // namespace

std::uint16_t CameraVendorId() {
    return static_cast<std::uint16_t>(EnvNumber("QIR_CAMERA_VID", DEFAULT_CAMERA_VID, 0xFFFF));
}

std::uint32_t BootGuardConstant() {
    return EnvNumber("QIR_BOOT_GUARD", DEFAULT_BOOT_GUARD, 0xFFFFFFFFu);
}

bool FixedWaits() {
    // Only the value 1 turns it on. For example, "2" exceeds the maximum, falls back to 0 and
    // gives false.
    return EnvNumber("QIR_FIXED_WAITS", 0, 1) == 1;
}

std::uint16_t ValidationGuardWord() {
    return static_cast<std::uint16_t>(
        EnvNumber("QIR_VALIDATION_GUARD", DEFAULT_VALIDATION_GUARD, 0xFFFF));
}

} // namespace qir
