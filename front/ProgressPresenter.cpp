/*
 * Turns each engine report into status text, bar movement and log entries. A report enters through
 * Receive (the registered callback) or Progmessage, is read once into a ProgressEvent, and goes
 * first to the report hook. Show then routes it: camera steps go to CameraStep, and device steps
 * go to DeviceStep. Both handlers move the one shared bar through StartStep, Advance, Creep and
 * EndStep. m_nextPercentMark and m_totalRebootTime carry over from one report to the next, so a
 * step's Start report must come before its Advance reports for the percentages and the reboot wait
 * to come out right.
 */
#include "front/ProgressPresenter.h"

#include "core/StringTable.h"
#include "engine/ProgressStates.h"

#include <cstdarg>

namespace qir {

namespace {

// The part of the bar that a reboot's wait fills.
constexpr std::uint32_t REBOOT_WAIT_SHARE = PROGRESS_RANGE / 10 * 9;

// Gives the %d places of the log formats a signed int.
int AsInt(std::uint32_t value) {
    return static_cast<int>(value);
}

// Copies the string-table entry so it can be joined with other text by +.
std::string S(std::uint32_t id) {
    return std::string(LoadString(id));
}

} // namespace

ProgressPresenter::ProgressPresenter(CTextOut& status, ProgressBar& bar,
                                     DeviceNameLookup deviceName)
    : m_status(status), m_bar(bar), m_deviceName(std::move(deviceName)) {}

void ProgressPresenter::Receive(void* context, std::uint32_t state, std::uint32_t devId,
                                std::uint32_t num, std::uint32_t maxnum) {
    // The context must be the presenter the callback was registered with; it is cast straight back
    // without a check.
    static_cast<ProgressPresenter*>(context)->Progmessage(state, devId, num, maxnum);
}

void ProgressPresenter::Log(std::uint32_t level, const char* fmt, ...) {
    // The level is checked before formatting, so a filtered entry costs no formatting work.
    if (!m_pLog->Wants(level))
        return; // nothing formatted for an entry the mask filters out
    va_list args;
    va_start(args, fmt);
    const std::string text = FormatTextV(fmt, args);
    va_end(args);
    m_pLog->WriteText(level, text);
}

void ProgressPresenter::Percent(const char* english,
                                std::initializer_list<std::string_view> values) {
    // The log stays English; the reader gets the user's language.
    m_pLog->WriteText(LOG_INFO, FillIn(english, values));
    // Without a hook only the English log entry is written, and Translate is not called.
    if (m_percentHook)
        m_percentHook(FillIn(Translate(english), values));
}

void ProgressPresenter::DoMessages() {
    if (m_pump)
        m_pump();
}

void ProgressPresenter::Progmessage(std::uint32_t state, std::uint32_t devId, std::uint32_t num,
                                    std::uint32_t maxnum) {
    Show(ReadProgress(state, devId, num, maxnum));
}

void ProgressPresenter::Show(const ProgressEvent& e) {
    // The hook sees every report, camera or device, failed or not, before anything is drawn.
    if (m_reportHook)
        m_reportHook(e);
    // Camera reports return here: CameraStep logs its own failures and runs the message pump
    // itself, so the generic error entry and pump entries below are written for device reports
    // only.
    if (e.camera) {
        CameraStep(e);
        return;
    }
    if (e.failed) {
        // Logs the raw numbers as the engine sent them, for any failed device report, before the
        // step's own entry.
        Log(LOG_ERROR, " progtask 0x%04x dev_id %d num %d maxnum %d", e.state, AsInt(e.device),
            AsInt(e.num), AsInt(e.maxnum));
    }
    DeviceStep(e);
    Log(LOG_PUMP, "Progmessage call do_messages");
    // Runs after the bar and status text changed, so the window can draw them before the engine
    // continues.
    DoMessages();
    Log(LOG_PUMP, "Progmessage progtask 0x%04x dev_id %d num %d maxnum %d", e.state,
        AsInt(e.device), AsInt(e.num), AsInt(e.maxnum));
}

// The step size is chosen so that maxnum reports fill the bar; e.g. maxnum 400 gives step 25.
// Above PROGRESS_RANGE, e.g. 20000, the step is 1, and Advance steps only while the bar lags
// behind the count.
void ProgressPresenter::StartStep(Rgb colour, std::uint32_t maxnum) {
    m_bar.SetBarColour(colour);
    // A start without a count (maxnum 0) is never sent; it gets a bar that one report fills
    // instead of a division by zero.
    const std::uint32_t steps = maxnum == 0 ? 1 : maxnum;
    m_bar.SetStep(steps <= PROGRESS_RANGE ? PROGRESS_RANGE / steps : 1);
    m_bar.SetPos(0);
    // Percentage marks start again at 10 for every step.
    m_nextPercentMark = 10;
}

std::optional<std::uint32_t> ProgressPresenter::Advance(std::uint32_t num, std::uint32_t maxnum) {
    // For counts up to the range every report steps once. Beyond it, the bar steps only while its
    // position is below the reported fraction; e.g. maxnum 20000, num 10000 gives target 5000,
    // reached at one unit per report.
    if (maxnum <= PROGRESS_RANGE) {
        m_bar.StepIt();
    } else if (m_bar.GetPos() < num * PROGRESS_RANGE / maxnum) {
        m_bar.StepIt();
    }
    // No percentage without a count (maxnum 0 is never sent).
    if (maxnum == 0 || num * 100 / maxnum < m_nextPercentMark)
        return std::nullopt;
    // At most one mark is returned per report, even when several were passed; e.g. a jump from 5%
    // to 35% returns 10, and the next report at 40% returns 20.
    const std::uint32_t mark = m_nextPercentMark;
    m_nextPercentMark += 10;
    return mark;
}

std::optional<std::uint32_t> ProgressPresenter::AdvanceNeverFull(std::uint32_t num,
                                                                 std::uint32_t maxnum) {
    // The position is remembered so that a step which would fill the bar can be undone.
    const std::uint32_t before = m_bar.GetPos();
    const auto mark = Advance(num, maxnum);
    // A full bar is only reached through EndStep; e.g. from 9900 the bar goes back to 9900 and
    // creeps to 9912.
    if (m_bar.GetPos() >= PROGRESS_RANGE) {
        m_bar.SetPos(before);
        Creep();
    }
    return mark;
}

// Moves one eighth of the distance left, so the bar nears the end without reaching it; e.g. 0
// becomes 1250, then 2343. Once fewer than 8 units remain, it no longer moves.
void ProgressPresenter::Creep() {
    const std::uint32_t pos = m_bar.GetPos();
    m_bar.SetPos(pos + (PROGRESS_RANGE - pos) / 8);
}

// Fills the bar whether or not the reports reached their count.
void ProgressPresenter::EndStep(Rgb colour) {
    m_bar.SetBarColour(colour);
    m_bar.SetPos(PROGRESS_RANGE);
}

// For each device step, Start sets up the bar, and Advance moves it and may log a percentage. Any
// other phase counts as the step's end, failed or done. Unknown state words leave the step Other
// and fall to the default branch.
void ProgressPresenter::DeviceStep(const ProgressEvent& e) {
    const int id = AsInt(e.device);
    // Without a lookup, the name stays empty in every text and log entry.
    const std::string name = m_deviceName ? m_deviceName(e.device) : std::string();
    // Points into name, so it is valid only during this call.
    const char* n = name.c_str();
    const std::string prefix = S(IDS_DEVICE) + name + " ";
    const std::string elapsed = FormatText("%dms", AsInt(e.elapsedMs));
    const int ms = AsInt(e.elapsedMs);
    // Fills {1} with the index, {2} with the name and {3} with the mark.
    const auto percent = [&](const char* english, std::uint32_t mark) {
        Percent(english, {std::to_string(id), name, std::to_string(mark)});
    };

    switch (e.step) {
    case ProgressStep::Erase:
        if (e.phase == ProgressPhase::Start) {
            Print(prefix + S(IDS_ERASE));
            StartStep(BAR_COLOUR_ERASE, e.total);
            Log(LOG_INFO, "Start Erasing %d '%s'", id, n);
            Log(LOG_TRACE, "Erasing step %d", AsInt(m_bar.GetStep()));
        } else if (e.phase == ProgressPhase::Advance) {
            Log(LOG_TRACE, "DEV_ERASE  %d '%s' before step maxnum %d", id, n, AsInt(e.total));
            const auto mark = Advance(e.done, e.total);
            Log(LOG_TRACE, "DEV_ERASE  %d '%s' after step", id, n);
            if (mark)
                percent("Erasing device {1} '{2}' {3}% done", *mark);
        } else if (e.failed) {
            Print(prefix + S(IDS_ERR_ERASE_FAILED));
            EndStep(BAR_COLOUR_FAILED);
            Log(LOG_ERROR, "Erasing device %d '%s' failed 0x%x", id, n, e.result);
        } else {
            Print(prefix + S(IDS_ERASE_DONE_IN) + elapsed);
            EndStep(BAR_COLOUR_DONE);
            Log(LOG_INFO, "Erasing device %d '%s' done in %dms", id, n, ms);
        }
        break;
    case ProgressStep::Program:
        if (e.phase == ProgressPhase::Start) {
            Print(prefix + S(IDS_DOWNLOAD));
            StartStep(BAR_COLOUR_PROGRAM, e.total);
            Log(LOG_INFO, "Start Programming device %d '%s' step %d", id, n,
                AsInt(m_bar.GetStep()));
            Log(LOG_TRACE, "Programming device step %d", AsInt(m_bar.GetStep()));
        } else if (e.phase == ProgressPhase::Advance) {
            if (const auto mark = Advance(e.done, e.total))
                percent("Programming device {1} '{2}' {3}% done", *mark);
        } else if (e.failed) {
            Print(prefix + S(IDS_ERR_DOWNLOAD_FAILED));
            EndStep(BAR_COLOUR_FAILED);
            Log(LOG_ERROR, "Programming device %d '%s' failed 0x%x", id, n, e.result);
        } else {
            Print(prefix + S(IDS_DOWNLOAD_DONE_IN) + elapsed);
            EndStep(BAR_COLOUR_DONE);
            Log(LOG_INFO, "Programming device %d '%s' done in %dms", id, n, ms);
        }
        break;
    case ProgressStep::ProgramChecksum:
        // Only a failed checksum changes the screen: it colours the bar as failed. A good checksum
        // is only logged.
        if (e.failed) {
            Print(prefix + S(IDS_ERR_CHECKSUM_FAILED));
            EndStep(BAR_COLOUR_FAILED);
            Log(LOG_ERROR, "Programming device %d '%s' verify checksum failed 0x%x", id, n,
                e.result);
        } else {
            Log(LOG_INFO, "Programming device %d '%s' verify checksum sucessfully done ", id, n);
        }
        break;
    case ProgressStep::Read:
        if (e.phase == ProgressPhase::Start) {
            // The read-start line pads the name to 16 columns and leaves out the usual prefix;
            // names of 16 characters or more are left as they are.
            std::string padded = name;
            if (padded.size() < 16)
                padded.append(16 - padded.size(), ' ');
            Print(S(IDS_DEVICE) + padded + " " + S(IDS_READ));
            StartStep(BAR_COLOUR_READ, e.total);
            Log(LOG_INFO, "Start Reading device %d '%s' step %d", id, n, AsInt(m_bar.GetStep()));
            Log(LOG_TRACE, "Reading device step %d", AsInt(m_bar.GetStep()));
        } else if (e.phase == ProgressPhase::Advance) {
            if (const auto mark = Advance(e.done, e.total))
                percent("Reading device {1} '{2}' {3}% done", *mark);
        } else if (e.failed) {
            Print(prefix + S(IDS_ERR_READ_FAILED));
            EndStep(BAR_COLOUR_FAILED);
            Log(LOG_ERROR, "Reading device %d '%s' failed", id, n);
        } else {
            Print(prefix + S(IDS_READ_DONE_IN) + elapsed);
            EndStep(BAR_COLOUR_DONE);
            Log(LOG_INFO, "Reading device %d '%s' done in %dms", id, n, ms);
        }
        break;
    case ProgressStep::Verify:
        if (e.phase == ProgressPhase::Start) {
            Print(prefix + S(IDS_VERIFY));
            StartStep(BAR_COLOUR_VERIFY, e.total);
            Log(LOG_INFO, "Start Verify device %d '%s' step %d", id, n, AsInt(m_bar.GetStep()));
            Log(LOG_TRACE, "Verify device step %d", AsInt(m_bar.GetStep()));
        } else if (e.phase == ProgressPhase::Advance && e.failed) {
            Print(prefix + S(IDS_ERR_VERIFY_FAILED_AT) + FormatText("%d", AsInt(e.done)));
            Log(LOG_ERROR, "Verify device %d '%s' failed at block %d", id, n, AsInt(e.done));
        } else if (e.phase == ProgressPhase::Advance) {
            if (const auto mark = Advance(e.done, e.total))
                percent("Verify device {1} '{2}' {3}% done", *mark);
        } else if (e.failed) {
            // Prints no status text for this outcome; it only colours the bar and logs the code.
            EndStep(BAR_COLOUR_FAILED);
            Log(LOG_ERROR, "Verify device %d '%s' failed with error 0x%x", id, n, e.result);
        } else {
            Print(prefix + S(IDS_VERIFY_DONE_IN) + elapsed);
            EndStep(BAR_COLOUR_DONE);
            Log(LOG_INFO, "Verify device %d '%s' done in %dms", id, n, ms);
        }
        break;
    case ProgressStep::Preprogram:
        if (e.phase == ProgressPhase::Start) {
            // Pre-programming texts carry no device prefix, because its reports name no device in
            // the table.
            Print(S(IDS_PREPROG_STARTED));
            StartStep(BAR_COLOUR_ERASE, e.total);
            Log(LOG_INFO, "Start Preprogramming Process");
            Log(LOG_TRACE, "Preprogramming step %d", AsInt(m_bar.GetStep()));
        } else if (e.phase == ProgressPhase::Advance) {
            // The FX3 controller being pre-programmed is not in the loaded device table: the
            // entry names the step, never the device with the same index (and never an erase).
            Log(LOG_TRACE, "DEV_PREPROG before step maxnum %d", AsInt(e.total));
            // The FX3 may take longer than the count: its wait never shows a full bar.
            const auto mark = AdvanceNeverFull(e.done, e.total);
            Log(LOG_TRACE, "DEV_PREPROG after step");
            // The log entry and hook text carry only the percentage, with no device index or name.
            if (mark)
                Percent("Preprogramming {1}% done", {std::to_string(*mark)});
        } else if (e.failed) {
            Print(S(IDS_ERR_PREPROG_FAILED));
            EndStep(BAR_COLOUR_FAILED);
            Log(LOG_ERROR, "Preprogramming failed 0x%x", e.result);
        } else {
            Print(S(IDS_PREPROG_DONE));
            EndStep(BAR_COLOUR_DONE);
            Log(LOG_INFO, "Preprogramming done in %dms", ms);
        }
        break;
    default:
        break; // selection and deselection change nothing on screen
    }
}

void ProgressPresenter::CameraStep(const ProgressEvent& e) {
    // The done-in text is built from elapsedMs for every phase, but only End reports print it.
    const std::string elapsed = FormatText("%dms", AsInt(e.elapsedMs));
    // The trace entries show the report's own difference, whatever the phase.
    const int difference = AsInt(e.maxnum - e.num);

    switch (e.step) {
    case ProgressStep::Reboot:
        if (e.phase == ProgressPhase::Start) {
            Print(S(IDS_CAMERA_REBOOT));
            // A reboot resets the range and position whatever the previous step left. It keeps the
            // failed-or-done colour pending until the reboot's end.
            m_bar.SetRange(0, PROGRESS_RANGE);
            m_bar.SetPos(0);
            m_bar.SetBarColour(BAR_COLOUR_REBOOT);
            if (e.failed)
                Log(LOG_ERROR, "Camera reboot command failed 0x%x", e.result);
            else
                Log(LOG_INFO, "Camera rebooting");
            // Kept until the next reboot start; RebootWait uses it to announce the wait and to
            // scale the bar.
            m_totalRebootTime = e.total;
        } else {
            Print("\n");
            Print(S(IDS_CAMERA_RECONNECT) + elapsed);
            ResetProgress(m_bar);
            if (e.failed)
                Log(LOG_ERROR, "Camera reconnect failed 0x%x", e.result);
            else
                Log(LOG_INFO, "Camera reboot done in %dms", AsInt(e.elapsedMs));
        }
        break;
    case ProgressStep::RebootWait:
        if (e.phase == ProgressPhase::Start) {
            // Shown in whole seconds; e.g. 45500 ms gives "(~45s)".
            Print(S(IDS_WAIT_UPDATE) + FormatText(" (~%ds) ... ", AsInt(m_totalRebootTime / 1000)));
            Log(LOG_INFO, "Camera reboot prewait start total_reboot time is %d",
                AsInt(m_totalRebootTime));
        } else if (e.phase == ProgressPhase::Advance) {
            Print("*");
            // A wait without an announced total (never sent) leaves the bar where it is. The
            // wait fills nine tenths; the reconnection that follows moves through the rest.
            if (m_totalRebootTime != 0) {
                // Scaled in 64 bits; e.g. total 30000 and elapsed 15000 give 15000 * 9000 / 30000
                // = 4500. An elapsed time past the total stops at 9000.
                const std::uint64_t pos =
                    static_cast<std::uint64_t>(e.elapsedMs) * REBOOT_WAIT_SHARE / m_totalRebootTime;
                m_bar.SetPos(
                    static_cast<std::uint32_t>(pos < REBOOT_WAIT_SHARE ? pos : REBOOT_WAIT_SHARE));
            }
        } else if (e.phase == ProgressPhase::End) {
            Print("\n");
            Print(S(IDS_UPDATE_DONE_IN) + elapsed);
            // The end of the wait sets the bar to nine tenths, wherever the last report left it.
            m_bar.SetPos(REBOOT_WAIT_SHARE);
            Log(LOG_INFO, "Camera reboot prewait done in %dms", AsInt(e.elapsedMs));
        }
        // This trace entry is written for every phase of the wait, including reports that change
        // nothing.
        Log(LOG_TRACE, "Camera reboot prewait after %dms", difference);
        break;
    case ProgressStep::Reconnect:
        if (e.phase == ProgressPhase::Start) {
            Print(S(IDS_WAIT_RECONNECTION));
            Log(LOG_INFO, "Camera reboot wait for reconnection");
        } else if (e.phase == ProgressPhase::Advance) {
            Print("*");
            // Each reconnection report creeps on from the wait's nine tenths; e.g. 9000 becomes
            // 9125, then 9234.
            Creep();
        } else if (e.phase == ProgressPhase::End) {
            Print("\n");
            Print(S(IDS_RECONNECTION_DONE_IN) + elapsed);
            // The bar becomes full only when reconnection ends, and keeps the reboot colour.
            m_bar.SetPos(PROGRESS_RANGE);
            Log(LOG_INFO, "Camera reboot reconnection done in %dms", AsInt(e.elapsedMs));
        }
        Log(LOG_TRACE, "Camera reboot reconnection after %dms", difference);
        break;
    default:
        break;
    }
    // Camera reports get the message pump here, after the bar and text changed.
    DoMessages();
}

} // namespace qir
