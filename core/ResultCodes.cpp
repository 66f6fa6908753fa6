/*
 * Turns a result code into a short English text for tools and logs, and lists every code that has
 * its own text. DescribeResult first matches exact values, then falls back to classes of camera
 * answers tested by mask: not supported, then any warning, then any failure. KnownResults hands
 * out a static array with the same 34 codes as the switch, in the same order, so a code added to
 * one place must be added to the other.
 */
#include "core/ResultCodes.h"

namespace qir {

std::string_view DescribeResult(Result r) {
    // Exact values come first, so a named code never reaches the class tests below, even when its
    // bits would fit a class.
    switch (r) {
    case RESULT_OK:
        return "success";
    case ERR_NO_DEVICE:
        return "no such device or no data entry for it";
    case ERR_NOT_READY:
        return "packet not checked yet, or no camera attached";
    case ERR_NO_MEMORY:
        return "out of memory, or no image buffer for the device";
    case ERR_THREAD_TIMEOUT:
        return "a worker thread did not deliver its result in time";
    case ERR_MISMATCH:
        return "read-back, verify or checksum mismatch";
    case ERR_THREAD_CREATE:
        return "a worker thread could not be created";
    case ERR_FILE_OPEN:
        return "a file cannot be opened or created";
    case ERR_FILE_READ:
        return "a file cannot be read";
    case ERR_FILE_WRITE:
        return "a file cannot be written or closed";
    case ERR_PACKET_FORMAT:
        return "unknown packet format, wrong last entry, no second packet, or an FX3 boot image "
               "the FX3 cannot start";
    case ERR_PACKET_CHECKSUM:
        return "wrong packet checksum";
    case ERR_PACKET_DEVICES:
        return "the packet's device descriptions cannot be read or are empty";
    case ERR_PACKET_TOO_OLD:
        return "packet format not allowed (older than 2.0)";
    case ERR_CAM_TYPE:
        return "camera type and subtype not in the packet";
    case ERR_CAM_VERSION:
        return "installed firmware version out of the packet's range";
    case ERR_CAM_VARIANT:
        return "camera variant or installed firmware variant not supported";
    case ERR_CAM_SERIAL:
        return "camera serial number not supported";
    case ERR_CAM_NO_DEVICE_AT:
        return "the camera lists no device at the requested position";
    case ERR_DEVCODE_MISMATCH:
        return "device codes do not match the device table";
    case ERR_NOT_IN_APPLICATION:
        return "the camera did not come back in its application";
    case ERR_VERSION_NOT_UPDATED:
        return "the camera reports another firmware version than the packet's";
    case ERR_FX3_NOT_STARTED:
        return "the FX3 did not start the packet's firmware from RAM";
    case ERR_FX3_RAM_ONLY:
        return "the FX3 has no valid firmware in its flash and runs the packet's from RAM only";
    case ERR_PIPES:
        return "camera pipes not available, or not exactly one camera present";
    case ERR_BULK_TRANSFER:
        return "bulk transfer failed";
    case ERR_WRONG_RESPONSE:
        return "the response belongs to another command";
    case ERR_TELEGRAM_LENGTH:
        return "telegram length inconsistent with its checksum position";
    case ERR_NO_SUCCESS_MARK:
        return "response neither a success nor an error code";
    case ERR_DEVICE_GONE:
        return "the device is gone";
    case ERR_NOT_REJECTED:
        return "the camera did not reject the code as not supported";
    case ERR_FX3_RESET:
        return "FX3 reset route failed";
    case ERR_FX3_DOWNLOAD:
        return "FX3 RAM download failed";
    case ERR_DEVICE_UNEXPECTED:
        return "device not as expected";
    // Codes without their own text fall through to the class tests, whose order decides the text.
    default:
        break;
    }
    // Tested before the warning bit because MASK_CAMERA_CLASS keeps bits 30 and 31. For example,
    // 0x80371020 masks to 0x80001020 and counts as not supported, while 0xC0001020 keeps bit 30,
    // does not match and is reported as a warning.
    if (IsNotSupported(r))
        return "the camera firmware does not support the command";
    // Any code with bit 30 set lands here, whether or not bit 31 is set. For example, 0x40000005
    // is reported as a warning.
    if (IsWarning(r))
        return "warning from the camera";
    // Only codes with bit 31 and without bit 30 are left at this point.
    if ((r & RESULT_FAIL_BIT) != 0)
        return "error from the camera";
    // Nonzero codes with neither bit 30 nor bit 31 set, such as 0x00000005, end here, and so does
    // any other value the tests above do not claim.
    return "unknown result code";
}

std::span<const Result> KnownResults() {
    // Static storage keeps the returned span valid for the whole program. The entries must stay in
    // step with the cases of DescribeResult.
    static constexpr Result kKnown[] = {
        RESULT_OK,
        ERR_NO_DEVICE,
        ERR_NOT_READY,
        ERR_NO_MEMORY,
        ERR_THREAD_TIMEOUT,
        ERR_MISMATCH,
        ERR_THREAD_CREATE,
        ERR_FILE_OPEN,
        ERR_FILE_READ,
        ERR_FILE_WRITE,
        ERR_PACKET_FORMAT,
        ERR_PACKET_CHECKSUM,
        ERR_PACKET_DEVICES,
        ERR_PACKET_TOO_OLD,
        ERR_CAM_TYPE,
        ERR_CAM_VERSION,
        ERR_CAM_VARIANT,
        ERR_CAM_SERIAL,
        ERR_CAM_NO_DEVICE_AT,
        ERR_DEVCODE_MISMATCH,
        ERR_NOT_IN_APPLICATION,
        ERR_VERSION_NOT_UPDATED,
        ERR_FX3_NOT_STARTED,
        ERR_FX3_RAM_ONLY,
        ERR_PIPES,
        ERR_BULK_TRANSFER,
        ERR_WRONG_RESPONSE,
        ERR_TELEGRAM_LENGTH,
        ERR_NO_SUCCESS_MARK,
        ERR_DEVICE_GONE,
        ERR_NOT_REJECTED,
        ERR_FX3_RESET,
        ERR_FX3_DOWNLOAD,
        ERR_DEVICE_UNEXPECTED,
    };
    return kKnown;
}

} // namespace qir
