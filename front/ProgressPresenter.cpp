#include "front/ProgressPresenter.h"

#include "core/StringTable.h"
#include "engine/ProgressStates.h"

#include <cstdarg>

namespace qir {

namespace {

// Elapsed time of an end report: a difference of ticks, right across a wrap-around.
std::string Elapsed(std::uint32_t num, std::uint32_t maxnum) {
    return FormatText("%dms", static_cast<int>(maxnum - num));
}

// The part of the bar that a reboot's wait fills.
constexpr std::uint32_t REBOOT_WAIT_SHARE = PROGRESS_RANGE / 10 * 9;

int AsInt(std::uint32_t value) {
    return static_cast<int>(value);
}

std::string S(std::uint32_t id) {
    return std::string(LoadString(id));
}

} // namespace

ProgressPresenter::ProgressPresenter(CTextOut& status, ProgressBar& bar,
                                     DeviceNameLookup deviceName)
    : m_status(status), m_bar(bar), m_deviceName(std::move(deviceName)) {}

void ProgressPresenter::Receive(void* context, std::uint32_t state, std::uint32_t devId,
                                std::uint32_t num, std::uint32_t maxnum) {
    static_cast<ProgressPresenter*>(context)->Progmessage(state, devId, num, maxnum);
}

void ProgressPresenter::Log(std::uint32_t level, const char* fmt, ...) {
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
    if (m_percentHook)
        m_percentHook(FillIn(Translate(english), values));
}

void ProgressPresenter::DoMessages() {
    if (m_pump)
        m_pump();
}

void ProgressPresenter::Progmessage(std::uint32_t state, std::uint32_t devId, std::uint32_t num,
                                    std::uint32_t maxnum) {
    if (m_reportHook)
        m_reportHook(state, devId);
    if (state & PROGSTATE_CAMERA) {
        CameraState(state, num, maxnum);
        return;
    }
    if (state & PROGSTATE_ERROR) {
        Log(LOG_ERROR, " progtask 0x%04x dev_id %d num %d maxnum %d", state, AsInt(devId),
            AsInt(num), AsInt(maxnum));
    }
    DeviceState(state, devId, num, maxnum);
    Log(LOG_PUMP, "Progmessage call do_messages");
    DoMessages();
    Log(LOG_PUMP, "Progmessage progtask 0x%04x dev_id %d num %d maxnum %d", state, AsInt(devId),
        AsInt(num), AsInt(maxnum));
}

void ProgressPresenter::StartStep(Rgb colour, std::uint32_t maxnum) {
    m_bar.SetBarColour(colour);
    // A start without a count (maxnum 0) is never sent; it gets a bar that one report fills
    // instead of a division by zero.
    const std::uint32_t steps = maxnum == 0 ? 1 : maxnum;
    m_bar.SetStep(steps <= PROGRESS_RANGE ? PROGRESS_RANGE / steps : 1);
    m_bar.SetPos(0);
    m_nextPercentMark = 10;
}

std::optional<std::uint32_t> ProgressPresenter::Advance(std::uint32_t num, std::uint32_t maxnum) {
    if (maxnum <= PROGRESS_RANGE) {
        m_bar.StepIt();
    } else if (m_bar.GetPos() < num * PROGRESS_RANGE / maxnum) {
        m_bar.StepIt();
    }
    // No percentage without a count (maxnum 0 is never sent).
    if (maxnum == 0 || num * 100 / maxnum < m_nextPercentMark)
        return std::nullopt;
    const std::uint32_t mark = m_nextPercentMark;
    m_nextPercentMark += 10;
    return mark;
}

std::optional<std::uint32_t> ProgressPresenter::AdvanceNeverFull(std::uint32_t num,
                                                                 std::uint32_t maxnum) {
    const std::uint32_t before = m_bar.GetPos();
    const auto mark = Advance(num, maxnum);
    if (m_bar.GetPos() >= PROGRESS_RANGE) {
        m_bar.SetPos(before);
        Creep();
    }
    return mark;
}

void ProgressPresenter::Creep() {
    const std::uint32_t pos = m_bar.GetPos();
    m_bar.SetPos(pos + (PROGRESS_RANGE - pos) / 8);
}

void ProgressPresenter::EndStep(Rgb colour) {
    m_bar.SetBarColour(colour);
    m_bar.SetPos(PROGRESS_RANGE);
}

void ProgressPresenter::DeviceState(std::uint32_t state, std::uint32_t devId, std::uint32_t num,
                                    std::uint32_t maxnum) {
    const bool failed = (state & PROGSTATE_ERROR) != 0;
    const std::uint32_t code = state & ~PROGSTATE_ERROR;
    const int id = AsInt(devId);
    const std::string name = m_deviceName ? m_deviceName(devId) : std::string();
    const char* n = name.c_str();
    const std::string prefix = S(IDS_DEVICE) + name + " ";

    switch (code) {
    case DEV_ERASE_START:
        Print(prefix + S(IDS_ERASE));
        StartStep(BAR_COLOUR_ERASE, maxnum);
        Log(LOG_INFO, "Start Erasing %d '%s'", id, n);
        Log(LOG_TRACE, "Erasing step %d", AsInt(m_bar.GetStep()));
        break;
    case DEV_ERASE: {
        Log(LOG_TRACE, "DEV_ERASE  %d '%s' before step maxnum %d", id, n, AsInt(maxnum));
        const auto mark = Advance(num, maxnum);
        Log(LOG_TRACE, "DEV_ERASE  %d '%s' after step", id, n);
        if (mark)
            Percent("Erasing device {1} '{2}' {3}% done",
                    {std::to_string(id), name, std::to_string(*mark)});
        break;
    }
    case DEV_ERASE_END:
        if (failed) {
            Print(prefix + S(IDS_ERR_ERASE_FAILED));
            EndStep(BAR_COLOUR_FAILED);
            Log(LOG_ERROR, "Erasing device %d '%s' failed 0x%x", id, n, num);
        } else {
            Print(prefix + S(IDS_ERASE_DONE_IN) + Elapsed(num, maxnum));
            EndStep(BAR_COLOUR_DONE);
            Log(LOG_INFO, "Erasing device %d '%s' done in %dms", id, n, AsInt(maxnum - num));
        }
        break;
    case DEV_PROG_START:
        Print(prefix + S(IDS_DOWNLOAD));
        StartStep(BAR_COLOUR_PROGRAM, maxnum);
        Log(LOG_INFO, "Start Programming device %d '%s' step %d", id, n, AsInt(m_bar.GetStep()));
        Log(LOG_TRACE, "Programming device step %d", AsInt(m_bar.GetStep()));
        break;
    case DEV_PROG:
        if (const auto mark = Advance(num, maxnum))
            Percent("Programming device {1} '{2}' {3}% done",
                    {std::to_string(id), name, std::to_string(*mark)});
        break;
    case DEV_PROG_CHECKSUM:
        if (failed) {
            Print(prefix + S(IDS_ERR_CHECKSUM_FAILED));
            EndStep(BAR_COLOUR_FAILED);
            Log(LOG_ERROR, "Programming device %d '%s' verify checksum failed 0x%x", id, n, num);
        } else {
            Log(LOG_INFO, "Programming device %d '%s' verify checksum sucessfully done ", id, n);
        }
        break;
    case DEV_PROG_END:
        if (failed) {
            Print(prefix + S(IDS_ERR_DOWNLOAD_FAILED));
            EndStep(BAR_COLOUR_FAILED);
            Log(LOG_ERROR, "Programming device %d '%s' failed 0x%x", id, n, num);
        } else {
            Print(prefix + S(IDS_DOWNLOAD_DONE_IN) + Elapsed(num, maxnum));
            EndStep(BAR_COLOUR_DONE);
            Log(LOG_INFO, "Programming device %d '%s' done in %dms", id, n, AsInt(maxnum - num));
        }
        break;
    case DEV_READ_START: {
        std::string padded = name;
        if (padded.size() < 16)
            padded.append(16 - padded.size(), ' ');
        Print(S(IDS_DEVICE) + padded + " " + S(IDS_READ));
        StartStep(BAR_COLOUR_READ, maxnum);
        Log(LOG_INFO, "Start Reading device %d '%s' step %d", id, n, AsInt(m_bar.GetStep()));
        Log(LOG_TRACE, "Reading device step %d", AsInt(m_bar.GetStep()));
        break;
    }
    case DEV_READ:
        if (const auto mark = Advance(num, maxnum))
            Percent("Reading device {1} '{2}' {3}% done",
                    {std::to_string(id), name, std::to_string(*mark)});
        break;
    case DEV_READ_END:
        if (failed) {
            Print(prefix + S(IDS_ERR_READ_FAILED));
            EndStep(BAR_COLOUR_FAILED);
            Log(LOG_ERROR, "Reading device %d '%s' failed", id, n);
        } else {
            Print(prefix + S(IDS_READ_DONE_IN) + Elapsed(num, maxnum));
            EndStep(BAR_COLOUR_DONE);
            Log(LOG_INFO, "Reading device %d '%s' done in %dms", id, n, AsInt(maxnum - num));
        }
        break;
    case DEV_VERIFY_START:
        Print(prefix + S(IDS_VERIFY));
        StartStep(BAR_COLOUR_VERIFY, maxnum);
        Log(LOG_INFO, "Start Verify device %d '%s' step %d", id, n, AsInt(m_bar.GetStep()));
        Log(LOG_TRACE, "Verify device step %d", AsInt(m_bar.GetStep()));
        break;
    case DEV_VERIFY:
        if (failed) {
            Print(prefix + S(IDS_ERR_VERIFY_FAILED_AT) + FormatText("%d", AsInt(num)));
            Log(LOG_ERROR, "Verify device %d '%s' failed at block %d", id, n, AsInt(num));
        } else if (const auto mark = Advance(num, maxnum)) {
            Percent("Verify device {1} '{2}' {3}% done",
                    {std::to_string(id), name, std::to_string(*mark)});
        }
        break;
    case DEV_VERIFY_END:
        if (failed) {
            EndStep(BAR_COLOUR_FAILED);
            Log(LOG_ERROR, "Verify device %d '%s' failed with error 0x%x", id, n, num);
        } else {
            Print(prefix + S(IDS_VERIFY_DONE_IN) + Elapsed(num, maxnum));
            EndStep(BAR_COLOUR_DONE);
            Log(LOG_INFO, "Verify device %d '%s' done in %dms", id, n, AsInt(maxnum - num));
        }
        break;
    case DEV_PREPROG_START:
        Print(S(IDS_PREPROG_STARTED));
        StartStep(BAR_COLOUR_ERASE, maxnum);
        Log(LOG_INFO, "Start Preprogramming Process");
        Log(LOG_TRACE, "Preprogramming step %d", AsInt(m_bar.GetStep()));
        break;
    case DEV_PREPROG: {
        // The FX3 controller being pre-programmed is not in the loaded device table: the entry
        // names the step, never the device with the same index (and never an erase).
        Log(LOG_TRACE, "DEV_PREPROG before step maxnum %d", AsInt(maxnum));
        // The FX3 may take longer than the count: its wait never shows a full bar.
        const auto mark = AdvanceNeverFull(num, maxnum);
        Log(LOG_TRACE, "DEV_PREPROG after step");
        if (mark)
            Percent("Preprogramming {1}% done", {std::to_string(*mark)});
        break;
    }
    case DEV_PREPROG_END:
        if (failed) {
            Print(S(IDS_ERR_PREPROG_FAILED));
            EndStep(BAR_COLOUR_FAILED);
            Log(LOG_ERROR, "Preprogramming failed 0x%x", num);
        } else {
            Print(S(IDS_PREPROG_DONE));
            EndStep(BAR_COLOUR_DONE);
            Log(LOG_INFO, "Preprogramming done in %dms", AsInt(maxnum - num));
        }
        break;
    default:
        break; // selection and deselection change nothing on screen
    }
}

void ProgressPresenter::CameraState(std::uint32_t state, std::uint32_t num, std::uint32_t maxnum) {
    // The reboot procedures mark their reports with their own bits; all are shown alike.
    const bool failed = (state & PROGSTATE_ERROR) != 0;
    const std::uint32_t code = state & ~(PROGSTATE_ERROR | PROGSTATE_BOOT | PROGSTATE_RECONNECT);

    switch (code) {
    case CAM_REBOOT_START:
        Print(S(IDS_CAMERA_REBOOT));
        m_bar.SetRange(0, PROGRESS_RANGE);
        m_bar.SetPos(0);
        m_bar.SetBarColour(BAR_COLOUR_REBOOT);
        if (failed)
            Log(LOG_ERROR, "Camera reboot command failed 0x%x", num);
        else
            Log(LOG_INFO, "Camera rebooting");
        m_totalRebootTime = maxnum;
        break;
    case CAM_REBOOT_WAIT:
        if (num == 0 && maxnum == 0) {
            Print(S(IDS_WAIT_UPDATE) + FormatText(" (~%ds) ... ", AsInt(m_totalRebootTime / 1000)));
            Log(LOG_INFO, "Camera reboot prewait start total_reboot time is %d",
                AsInt(m_totalRebootTime));
        } else if (num == 0) {
            Print("*");
            // A wait without an announced total (never sent) leaves the bar where it is. The
            // wait fills nine tenths; the reconnection that follows moves through the rest.
            if (m_totalRebootTime != 0) {
                const std::uint64_t pos = static_cast<std::uint64_t>(maxnum) * REBOOT_WAIT_SHARE /
                                          m_totalRebootTime;
                m_bar.SetPos(
                    static_cast<std::uint32_t>(pos < REBOOT_WAIT_SHARE ? pos : REBOOT_WAIT_SHARE));
            }
        } else if (maxnum != 0) {
            Print("\n");
            Print(S(IDS_UPDATE_DONE_IN) + Elapsed(num, maxnum));
            m_bar.SetPos(REBOOT_WAIT_SHARE);
            Log(LOG_INFO, "Camera reboot prewait done in %dms", AsInt(maxnum - num));
        }
        Log(LOG_TRACE, "Camera reboot prewait after %dms", AsInt(maxnum - num));
        break;
    case CAM_RECONNECT:
        if (num == 0 && maxnum == 0) {
            Print(S(IDS_WAIT_RECONNECTION));
            Log(LOG_INFO, "Camera reboot wait for reconnection");
        } else if (num == 0) {
            Print("*");
            Creep();
        } else if (maxnum != 0) {
            Print("\n");
            Print(S(IDS_RECONNECTION_DONE_IN) + Elapsed(num, maxnum));
            m_bar.SetPos(PROGRESS_RANGE);
            Log(LOG_INFO, "Camera reboot reconnection done in %dms", AsInt(maxnum - num));
        }
        Log(LOG_TRACE, "Camera reboot reconnection after %dms", AsInt(maxnum - num));
        break;
    case CAM_REBOOT_END:
        Print("\n");
        Print(S(IDS_CAMERA_RECONNECT) + Elapsed(num, maxnum));
        ResetProgress(m_bar);
        if (failed)
            Log(LOG_ERROR, "Camera reconnect failed 0x%x", num);
        else
            Log(LOG_INFO, "Camera reboot done in %dms", AsInt(maxnum - num));
        break;
    default:
        break;
    }
    DoMessages();
}

} // namespace qir
