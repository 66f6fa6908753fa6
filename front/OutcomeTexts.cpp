/*
 * Builds the user-facing outcome texts from string-table entries: the status colour, the load
 * result with a text chosen from the result's file or camera error bits, the update failure with
 * its failed step, device and next advice, the idle prompt, and a hint when no single camera is
 * found. The raw result is appended in hex wherever it is shown.
 */
#include "front/OutcomeTexts.h"

#include "core/Format.h"
#include "core/Settings.h"
#include "core/StringTable.h"
#include "engine/ProgressStates.h"

namespace qir {

Rgb StatusBackColour(StatusColour colour) {
    switch (colour) {
    case StatusColour::Success:
        return Rgb{128, 240, 128};
    case StatusColour::Failure:
        return Rgb{255, 64, 64};
    case StatusColour::Default:
        break;
    }
    return Rgb{248, 252, 252};
}

std::uint32_t LoadErrorTextId(Result r) {
    // The checks run in order and the first match wins; a result that matches none, including an
    // unknown failure, is shown as a wrong camera.
    const Result file = r & MASK_FILE_ERROR;
    if ((r & MASK_CAMERA_ERROR) == 0x80002006u)
        return IDS_ERR_CANNOT_OPEN_CAMERA;
    if (file == 0xA0004018u || file == 0xA0004019u || file == 0xA000401Au)
        return IDS_ERR_FILE_READ_WRITE;
    if (file == 0xA000401Eu)
        return IDS_ERR_FILE_VERSION;
    if (file == 0xA000401Cu)
        return IDS_ERR_FILE_CHECKSUM;
    if ((r & MASK_CAMERA_ERROR) == 0x80004011u)
        return IDS_ERR_VERSION_CHECK;
    if (file == 0xA000401Bu)
        return IDS_ERR_FILE_FORMAT;
    return IDS_ERR_WRONG_CAMERA;
}

std::string LoadFailedText(Result r) {
    return std::string(LoadString(IDS_LOAD_FAILED)) + std::string(LoadString(LoadErrorTextId(r))) +
           FormatText(" (0x%x)", r);
}

std::string LoadSucceededText() {
    return std::string(LoadString(IDS_LOAD_SUCCEEDED)) +
           std::string(LoadString(IDS_PROGRAM_CAMERA)) + std::string(LoadString(IDS_PROMPT_END));
}

std::string UpdateFailedText(Result r) {
    return std::string(LoadString(IDS_UPDATE_FAILED)) + FormatText(" 0x%x", r);
}

namespace {

// The text id of the step a failed state word belongs to; 0 for none.
std::uint32_t StepTextId(std::uint32_t step) {
    // A camera state word names reconnect or reboot by its low four bits. A device state word is
    // matched only by its bits 4 to 7 against each step's start value.
    if (step & PROGSTATE_CAMERA)
        return (step & 0xF) == (CAM_RECONNECT & 0xF) ? IDS_STEP_RECONNECT : IDS_STEP_REBOOT;
    switch (step & 0xF0) {
    case DEV_ERASE_START:
        return IDS_STEP_ERASE;
    case DEV_PROG_START:
        return IDS_STEP_PROGRAM;
    case DEV_READ_START:
        return IDS_STEP_READ;
    case DEV_VERIFY_START:
        return IDS_STEP_VERIFY;
    case DEV_PREPROG_START:
        return IDS_STEP_PREPROG;
    default:
        return 0;
    }
}

// Results that mean the camera went away or could not be found again.
bool CameraLost(std::uint32_t step, Result r) {
    // A failed reconnect counts as lost whatever the result is.
    if ((step & PROGSTATE_CAMERA) && (step & 0xF) == (CAM_RECONNECT & 0xF))
        return true;
    return r == ERR_DEVICE_GONE || r == ERR_DEVICE_UNEXPECTED || r == ERR_FX3_RESET ||
           (r & MASK_CAMERA_ERROR) == (ERR_PIPES & MASK_CAMERA_ERROR);
}

} // namespace

std::string UpdateFailureDetails(std::uint32_t step, const std::string& device, Result r,
                                 bool dialog) {
    std::string text;
    // When no step is known, the text starts directly with the lost-camera note or the next-step
    // advice.
    if (const std::uint32_t id = StepTextId(step); id != 0) {
        text = std::string(LoadString(IDS_FAILED_STEP)) + std::string(LoadString(id));
        if (!device.empty())
            text += std::string(LoadString(IDS_OF_DEVICE)) + device;
        text += ". ";
    }
    const bool lost = CameraLost(step, r);
    if (lost)
        text += std::string(LoadString(IDS_CAMERA_LOST)) + " ";
    // There are four advice texts: dialog or console, each with a variant for a lost camera.
    text += LoadString(dialog ? (lost ? IDS_NEXT_DIALOG_LOST : IDS_NEXT_DIALOG)
                              : (lost ? IDS_NEXT_CONSOLE_LOST : IDS_NEXT_CONSOLE));
    return text;
}

std::string UpdateFailedText(Result r, const std::string& details, const char* separator) {
    // The separator is added only when details exist, so empty details give the plain text with no
    // trailing separator.
    return details.empty() ? UpdateFailedText(r) : UpdateFailedText(r) + separator + details;
}

std::string PromptText() {
    return std::string(LoadString(IDS_PROMPT_BEGIN)) + std::string(LoadString(IDS_LOAD_FIRMWARE)) +
           std::string(LoadString(IDS_PROMPT_END));
}

} // namespace qir

namespace qir {

std::string NoCameraHint(Result r, const std::string& port) {
    const Result kind = r & MASK_CAMERA_ERROR;
    // Only the same two no-camera codes that ClassOfResult maps to NoCamera get a hint; any other
    // result gives an empty string.
    if (kind != (ERR_PIPES & MASK_CAMERA_ERROR) && kind != 0x80002006u)
        return std::string();
    const std::string vid = FormatText("0x%04X", CameraVendorId());
    // When a port was chosen, the hint names that port; otherwise it speaks of finding no single
    // camera.
    if (!port.empty())
        return FillIn(Translate(" - no camera on port {1}: is exactly one camera connected and "
                                "switched on, is the udev rule 70-qir-camera.rules installed, "
                                "does the vendor id setting QIR_CAMERA_VID ({2}) match the "
                                "camera?"),
                      {port, vid});
    return FillIn(Translate(" - no single camera found: is exactly one camera connected and "
                            "switched on, is the udev rule 70-qir-camera.rules installed, does "
                            "the vendor id setting QIR_CAMERA_VID ({1}) match the camera?"),
                  {vid});
}

} // namespace qir
