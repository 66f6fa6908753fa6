/*
 * Maps a failed load's result to a hint sentence in the user's language. Camera-count results are
 * recognised first by their camera-error bits alone. Other results are matched by exact value. A
 * broken version or variant limit, when the facts carry one, is spelled out with the device, the
 * installed value and the limit.
 */
#include "front/dialog/FailureHints.h"

#include "core/Format.h"
#include "core/StringTable.h"
#include "front/OutcomeTexts.h"

namespace qir {

namespace {

std::string VersionValue(std::uint16_t value) {
    // The value's hundreds are the major part and the rest the minor part, so 212 prints as
    // V02.12.
    return FormatText("V%02u.%02u", value / 100u, value % 100u);
}

std::string LimitHint(const CProgEngine::BrokenLimit& b) {
    // Variant limits show the installed variant and the limit as three digits, so 3 prints as 003.
    // The other limits show both values in the version form.
    const std::string installed =
        IsVariantLimit(b.limit) ? FormatText("%03u", static_cast<unsigned>(b.installed.Variant))
                                : VersionValue(b.installed.Value());
    const std::string limit = IsVariantLimit(b.limit)
                                  ? FormatText("%03u", static_cast<unsigned>(b.value))
                                  : VersionValue(b.value);
    // In every text, {1} is the device, {2} the installed value and {3} the limit, matching the
    // order of the arguments to FillIn.
    const char* text = nullptr;
    switch (b.limit) {
    case RangeLimit::UpgradeMin:
        text =
            QIR_TEXT("The packet updates {1} only from version {3} on; the camera has {2}. Load a "
                     "packet that updates this version, or update the camera step by step.");
        break;
    case RangeLimit::UpgradeMax:
        text =
            QIR_TEXT("The packet updates {1} only up to version {3}; the camera has {2}. Load the "
                     "packet made for this version.");
        break;
    case RangeLimit::DowngradeMin:
        text =
            QIR_TEXT("The packet takes {1} back only from version {3} on; the camera has {2}. Load "
                     "the packet made for this version.");
        break;
    case RangeLimit::DowngradeMax:
        text = QIR_TEXT(
            "The packet takes {1} back only up to version {3}; the camera has {2}. Load the "
            "packet made for this version.");
        break;
    case RangeLimit::VariantMin:
        text =
            QIR_TEXT("The packet is for variant {3} of {1} and later; the camera has variant {2}. "
                     "Load the packet made for this variant.");
        break;
    case RangeLimit::VariantMax:
        text = QIR_TEXT(
            "The packet is for variant {3} of {1} and earlier; the camera has variant {2}. "
            "Load the packet made for this variant.");
        break;
    }
    return FillIn(Translate(text), {b.device, installed, limit});
}

} // namespace

std::string LoadFailureHint(Result r, const LoadFailureFacts& facts) {
    // Only the camera-error bits of r are compared. The no-pipes result and the other listed code
    // therefore match whatever other bits they carry.
    const Result camera = r & MASK_CAMERA_ERROR;
    if (camera == (ERR_PIPES & MASK_CAMERA_ERROR) || camera == 0x80002006u) {
        // Two or more devices found means a choice is needed, not that the camera is absent. Zero
        // or one device falls through to the no-single-camera hint.
        if (facts.cameras >= 2)
            return FillIn(Translate("{1} cameras are connected: choose the one to update."),
                          {std::to_string(facts.cameras)});
        return Translate("No single camera was found: connect exactly one camera with a working "
                         "USB cable and switch it on. If it is connected, check that the udev "
                         "rule 70-qir-camera.rules is installed and the vendor id setting "
                         "QIR_CAMERA_VID matches the camera.");
    }
    // The remaining results are compared whole.
    switch (r) {
    case ERR_CAM_TYPE:
        return Translate("The packet is for another type of camera. Load the packet made for "
                         "this camera.");
    case ERR_CAM_SERIAL:
        return Translate("The packet is for one camera only, with another serial number. Load "
                         "the packet made for this camera.");
    case ERR_CAM_VERSION:
    case ERR_CAM_VARIANT:
        // A limit reported by the engine gives the precise hint. Without one, the general version
        // hint follows.
        if (facts.limit)
            return LimitHint(*facts.limit);
        return Translate("The firmware in the camera lies outside the versions this packet "
                         "updates. Load the packet made for this camera's firmware.");
    case ERR_CAM_NO_DEVICE_AT:
    case ERR_DEVCODE_MISMATCH:
        return Translate("The camera lacks a device the packet is made for. Load the packet made "
                         "for this camera.");
    case ERR_PACKET_FORMAT:
    case ERR_PACKET_CHECKSUM:
    case ERR_PACKET_DEVICES:
    case ERR_PACKET_TOO_OLD:
        return Translate("The file is damaged or is not a firmware packet for this tool. Copy "
                         "it again from where it came from.");
    case ERR_FILE_OPEN:
    case ERR_FILE_READ:
        return Translate("The file cannot be read: check that it exists and that you may read "
                         "it.");
    // Every other result gets no hint, and the caller shows the failure text alone.
    default:
        return std::string();
    }
}

} // namespace qir
