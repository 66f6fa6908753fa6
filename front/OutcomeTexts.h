#pragma once
// The texts with which the front end reports the outcome of a load, an update and the
// unattended run, and the colour meaning of an outcome on the status line.

#include "core/ResultCodes.h"
#include "front/ProgressBar.h"

#include <cstdint>
#include <string>

namespace qir {

enum class StatusColour { Default, Success, Failure };

// Background of the status line for an outcome.
Rgb StatusBackColour(StatusColour colour);

// String id of the reason of a failed load (the first matching class of r wins).
std::uint32_t LoadErrorTextId(Result r);
// "Loading firmware packet failed. " + reason + " (0x...)".
std::string LoadFailedText(Result r);
// "Firmware packet file loaded successfully.\n< Program new firmware with  "Program Camera"..."
std::string LoadSucceededText();
// "QIR Camera Firmware Update failed. " + " 0x...".
std::string UpdateFailedText(Result r);
// The same followed by `details` (UpdateFailureDetails) after `separator`, when there are any.
std::string UpdateFailedText(Result r, const std::string& details, const char* separator);
// After a failed update or verify run: the step that failed and on which device (`step` the
// engine's state word of the failed step, 0 when unknown; `device` empty for the camera as a
// whole), whether the camera was lost, and what to do next, in the dialog (`dialog`) or on the
// command line.
std::string UpdateFailureDetails(std::uint32_t step, const std::string& device, Result r,
                                 bool dialog);
// "< Select firmware packet file with  "Load Firmware"  Button >".
std::string PromptText();

// For a failure that means no camera was found (the device set did not hold exactly one
// camera, or it could not be opened): what to check, with the vendor id setting in use;
// empty for other codes. With a port, the hint names the port that was looked at.
std::string NoCameraHint(Result r, const std::string& port = std::string());

// Reason shown when the name after -F is longer than the longest accepted name; the load is
// refused with ERR_FILE_OPEN.
inline constexpr const char* FILE_NAME_TOO_LONG_TEXT = " File name longer than 259 characters";

} // namespace qir
