#include "front/OutcomeTexts.h"

#include "core/Format.h"
#include "core/Settings.h"
#include "core/StringTable.h"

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

std::string PromptText() {
    return std::string(LoadString(IDS_PROMPT_BEGIN)) + std::string(LoadString(IDS_LOAD_FIRMWARE)) +
           std::string(LoadString(IDS_PROMPT_END));
}

} // namespace qir

namespace qir {

std::string NoCameraHint(Result r) {
    const Result kind = r & MASK_CAMERA_ERROR;
    if (kind != (ERR_PIPES & MASK_CAMERA_ERROR) && kind != 0x80002006u)
        return std::string();
    return FormatText(" - no single camera found: is exactly one camera connected and switched on, "
                      "is the udev rule 70-qir-camera.rules installed, does the vendor id setting "
                      "QIR_CAMERA_VID (0x%04X) match the camera?",
                      CameraVendorId());
}

} // namespace qir
