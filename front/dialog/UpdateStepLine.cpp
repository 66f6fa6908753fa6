/*
 * Builds a timed plan of the update's steps from the packet's devices, then follows the engine's
 * progress reports through it. Start resets the position to before the first step. OnProgress
 * moves to the next planned step that matches the report's kind and device. LeftMs and Text read
 * the estimates from the current position. Times are milliseconds supplied by the caller, and
 * unsigned subtraction keeps elapsed time right across a wrap of that clock.
 */
#include "front/dialog/UpdateStepLine.h"

#include "core/Format.h"
#include "core/StringTable.h"
#include "engine/EngineFlags.h"

#include <algorithm>

namespace qir {

namespace {

// Cautious rates: a slow flash part on a busy bus. The estimate says "about".
constexpr std::uint32_t PROGRAM_BYTES_PER_S = 64 * 1024;
constexpr std::uint32_t READ_BYTES_PER_S = 512 * 1024;
// The FX3's reset, its ROM boot loader, the download into RAM and its start.
constexpr std::uint32_t PRE_PROGRAM_MS = 5000;
// A reboot: the command, the camera's time off the bus and the reconnection beyond the wait.
constexpr std::uint32_t REBOOT_EXTRA_MS = 3000;

std::uint32_t BytesMs(std::uint32_t bytes, std::uint32_t perSecond) {
    // Time at the given rate plus 200 ms. Example: 1 MiB programmed at 64 KiB/s gives 1048576 *
    // 1000 / 65536 = 16000, so 16200 ms. The 64-bit product avoids overflow for large images.
    return static_cast<std::uint32_t>(std::uint64_t{bytes} * 1000 / perSecond) + 200;
}

std::string StepName(ProgressStep kind, const std::string& device) {
    switch (kind) {
    case ProgressStep::Erase:
        return FillIn(Translate("erasing {1}"), {device});
    case ProgressStep::Program:
        return FillIn(Translate("programming {1}"), {device});
    case ProgressStep::Read:
        return FillIn(Translate("reading {1} back"), {device});
    case ProgressStep::Verify:
        return FillIn(Translate("verifying {1}"), {device});
    case ProgressStep::Preprogram:
        return Translate("loading the FX3 firmware");
    // Reboot, and any kind not listed, falls here.
    default:
        return Translate("restarting the camera");
    }
}

} // namespace

std::vector<PlannedStep> PlanUpdate(const std::vector<PlannedDevice>& devices, bool preProgram,
                                    std::uint32_t rebootWaitMs) {
    std::vector<PlannedStep> plan;
    // Each reboot step costs the caller's wait plus 3000 ms, so a 2000 ms wait gives 5000 ms.
    const std::uint32_t reboot = rebootWaitMs + REBOOT_EXTRA_MS;
    if (preProgram)
        plan.push_back({ProgressStep::Preprogram, {}, PRE_PROGRAM_MS});
    // The first device programmed in the boot loader restarts the camera into it, where it
    // stays for the devices after it; a restart at the end brings the application back.
    bool inBoot = false;
    bool rebootAtEnd = false;
    for (const PlannedDevice& d : devices) {
        if ((d.flags & UPDATE_FLAG_PROG_IN_BOOT) && !inBoot) {
            plan.push_back({ProgressStep::Reboot, {}, reboot});
            inBoot = true;
            rebootAtEnd = true;
        }
        if (d.flags & UPDATE_FLAG_CHECKSUM_READ)
            plan.push_back({ProgressStep::Read, d.name, BytesMs(d.imageBytes, READ_BYTES_PER_S)});
        if (d.flags & UPDATE_FLAG_ERASE)
            plan.push_back({ProgressStep::Erase, d.name, d.eraseTimeS * 1000 + 200});
        plan.push_back({ProgressStep::Program, d.name, BytesMs(d.imageBytes, PROGRAM_BYTES_PER_S)});
        if (d.flags & UPDATE_FLAG_VERIFY)
            plan.push_back({ProgressStep::Verify, d.name, BytesMs(d.imageBytes, READ_BYTES_PER_S)});
        if (d.flags & UPDATE_FLAG_REBOOT_DEV)
            plan.push_back({ProgressStep::Reboot, {}, reboot});
        // Any device that asks for a reboot at the end adds one final reboot for the whole plan,
        // not one per device.
        rebootAtEnd = rebootAtEnd || (d.flags & UPDATE_FLAG_REBOOT_END) != 0;
    }
    if (rebootAtEnd)
        plan.push_back({ProgressStep::Reboot, {}, reboot});
    return plan;
}

void UpdateStepLine::Start(std::vector<PlannedStep> plan, std::uint32_t nowMs) {
    m_plan = std::move(plan);
    m_current = -1;
    m_total = static_cast<int>(m_plan.size());
    m_kind = ProgressStep::Other;
    m_device.clear();
    m_stepStart = nowMs;
}

bool UpdateStepLine::OnProgress(const ProgressEvent& event, const std::string& device,
                                std::uint32_t nowMs) {
    if (!BeginsAStep(event))
        return false;
    const ProgressStep kind = event.step;
    // The next planned step of this kind, skipping planned steps the run left out.
    int next = m_current + 1;
    for (int k = next; k < static_cast<int>(m_plan.size()); ++k) {
        if (m_plan[static_cast<std::size_t>(k)].kind == kind &&
            (kind == ProgressStep::Reboot || kind == ProgressStep::Preprogram ||
             m_plan[static_cast<std::size_t>(k)].device == device)) {
            next = k;
            break;
        }
    }
    m_current = next;
    // The total grows only once the run moves past the plan. Example: a plan of 5 steps at index 5
    // shows "Step 6 of 6".
    m_total = std::max(m_total, m_current + 1);
    m_kind = kind;
    m_device = device;
    m_stepStart = nowMs;
    return true;
}

std::uint32_t UpdateStepLine::LeftMs(std::uint32_t nowMs) const {
    // Nothing is estimated before the first step has begun.
    if (m_current < 0)
        return 0;
    std::uint64_t left = 0;
    for (std::size_t k = static_cast<std::size_t>(m_current) + 1; k < m_plan.size(); ++k)
        left += m_plan[k].estimateMs;
    // Past the plan there is no current estimate and no later steps, so the result is 0.
    if (m_current < static_cast<int>(m_plan.size())) {
        const std::uint32_t planned = m_plan[static_cast<std::size_t>(m_current)].estimateMs;
        const std::uint32_t spent = nowMs - m_stepStart;
        // A step that overruns its estimate counts as 0 left instead of wrapping around.
        left += planned > spent ? planned - spent : 0;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 0xFFFFFFFFu));
}

std::string UpdateStepLine::Text(std::uint32_t nowMs) const {
    if (m_current < 0)
        return std::string();
    std::string text = FillIn(
        Translate("Step {1} of {2}: {3}"),
        {std::to_string(m_current + 1), std::to_string(m_total), StepName(m_kind, m_device)});
    // The time is rounded up to whole seconds, so 40001 ms shows as 41 s. The suffix is left off
    // only when nothing remains.
    const std::uint32_t left = (LeftMs(nowMs) + 999) / 1000;
    if (left > 0)
        text += FillIn(Translate(", about {1} s left"), {std::to_string(left)});
    return text;
}

} // namespace qir
