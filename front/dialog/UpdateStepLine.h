#pragma once
// The quieter line beside the status line during an update: "Step 3 of 7: erasing FPGA, about
// 40 s left". The steps are planned from the loaded packet before the run (pre-programming, then
// per device its erase, programming, verify and reboots, as its flags ask) and counted from the
// engine's progress reports as they come; a run with more steps than planned counts its total
// up, never past itself. The time left adds the planned steps' estimates (the packet's erase
// times, the image sizes at a cautious rate, the reboot wait) to what is left of the current
// one.

#include "front/ProgressEvent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qir {

// One device of the packet as the plan needs it.
struct PlannedDevice {
    std::string name;
    std::uint32_t flags = 0;      // UPDATE_FLAG_...
    std::uint32_t eraseTimeS = 0; // the packet's erase time
    std::uint32_t imageBytes = 0;
};

struct PlannedStep {
    ProgressStep kind = ProgressStep::Other; // the step whose start begins it
    std::string device;     // empty for a step of the whole camera
    std::uint32_t estimateMs = 0;
};

// The steps of an update of these devices. `preProgram`: the packet carries an FX3 image.
std::vector<PlannedStep> PlanUpdate(const std::vector<PlannedDevice>& devices, bool preProgram,
                                    std::uint32_t rebootWaitMs);

class UpdateStepLine {
public:
    void Start(std::vector<PlannedStep> plan, std::uint32_t nowMs);
    // A progress report and the device's name; true when a new step began.
    bool OnProgress(const ProgressEvent& event, const std::string& device, std::uint32_t nowMs);
    // The line now; empty before the first step.
    std::string Text(std::uint32_t nowMs) const;
    // Estimated milliseconds left of the whole update.
    std::uint32_t LeftMs(std::uint32_t nowMs) const;

private:
    std::vector<PlannedStep> m_plan;
    int m_current = -1; // index into the plan; beyond it once the run outgrew the plan
    int m_total = 0;
    ProgressStep m_kind = ProgressStep::Other;
    std::string m_device;
    std::uint32_t m_stepStart = 0;
};

} // namespace qir
