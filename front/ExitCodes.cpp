#include "front/ExitCodes.h"

namespace qir {

ExitClass ClassOfResult(Result r) {
    switch (r) {
    case RESULT_OK:
        return ExitClass::Success;
    case ERR_NOT_READY:
        return ExitClass::NoCamera;
    case ERR_CAM_TYPE:
    case ERR_CAM_VERSION:
    case ERR_CAM_VARIANT:
    case ERR_CAM_SERIAL:
    case ERR_CAM_NO_DEVICE_AT:
    case ERR_DEVCODE_MISMATCH:
        return ExitClass::WrongCamera;
    case ERR_NO_DEVICE:
    case ERR_FILE_OPEN:
    case ERR_FILE_READ:
    case ERR_PACKET_FORMAT:
    case ERR_PACKET_CHECKSUM:
    case ERR_PACKET_DEVICES:
    case ERR_PACKET_TOO_OLD:
        return ExitClass::PacketUnusable;
    case ERR_DEVICE_GONE:
    case ERR_DEVICE_UNEXPECTED:
    case ERR_BULK_TRANSFER:
        return ExitClass::CameraLost;
    case ERR_MISMATCH:
        return ExitClass::MemoryDiffers;
    case ERR_NO_MEMORY:
    case ERR_THREAD_CREATE:
    case ERR_FILE_WRITE:
        return ExitClass::ToolFailed;
    default:
        break;
    }
    // No single camera: the pipes' code and the platform's, whatever bits the camera's
    // transport sets between.
    const Result kind = r & MASK_CAMERA_ERROR;
    if (kind == (ERR_PIPES & MASK_CAMERA_ERROR) || kind == 0x80002006u)
        return ExitClass::NoCamera;
    // The rest of the failures come from the camera and its devices, or from a step of the
    // update that found the camera not as it must be.
    if ((r & RESULT_FAIL_BIT) != 0)
        return ExitClass::DeviceFailed;
    // A warning or another code that is no failure still must not read as success.
    return ExitClass::ToolFailed;
}

int ProcessExitCode(Result r) {
    return static_cast<int>(ClassOfResult(r));
}

int InterruptExitCode(int signo) {
    return EXIT_SIGNAL_BASE + signo;
}

namespace {

int Severity(int code) {
    switch (static_cast<ExitClass>(code)) {
    case ExitClass::Success:
        return 0;
    case ExitClass::NoCamera:
        return 1;
    case ExitClass::PacketUnusable:
        return 2;
    case ExitClass::WrongCamera:
        return 3;
    case ExitClass::MemoryDiffers:
        return 4;
    case ExitClass::DeviceFailed:
        return 5;
    case ExitClass::CameraLost:
        return 6;
    case ExitClass::ToolFailed:
        return 7;
    }
    return 8 + code; // the front end's own codes, in their order
}

} // namespace

int WorseExitCode(int a, int b) {
    return Severity(b) > Severity(a) ? b : a;
}

} // namespace qir
