#pragma once
// Turns the engine's progress reports into status texts, progress-bar movements and colours,
// and log entries. Written without a widget toolkit: the dialog and the console both feed
// their reports through it and differ only in how they draw the status line and the bar.

#include "core/Format.h"
#include "core/ProgLog.h"
#include "core/TextOut.h"
#include "front/ProgressBar.h"
#include "front/ProgressEvent.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qir {

class ProgressPresenter {
public:
    // Name of the device with this index (the manager's GetDeviceName).
    using DeviceNameLookup = std::function<std::string(std::uint32_t devId)>;
    // Processes the window's pending messages without waiting; the console has none.
    using MessagePump = std::function<void()>;

    ProgressPresenter(CTextOut& status, ProgressBar& bar, DeviceNameLookup deviceName);

    void SetLog(CProgLog* log) { m_pLog = LogOrDiscard(log); }
    void SetMessagePump(MessagePump pump) { m_pump = std::move(pump); }
    // Called with the text of every percentage mark passed ("Erasing device 0 'FPGA' 40% done",
    // as the log has it), for a front end that shows progress as lines.
    using PercentHook = std::function<void(const std::string& text)>;
    void SetPercentHook(PercentHook hook) { m_percentHook = std::move(hook); }
    // Called first with every report (the dialog's step line).
    using ReportHook = std::function<void(const ProgressEvent& event)>;
    void SetReportHook(ReportHook hook) { m_reportHook = std::move(hook); }

    // One progress report as the engine sends it: state word, device index, num, maxnum. It
    // is read once into its fields (ReadProgress) and shown.
    void Progmessage(std::uint32_t state, std::uint32_t devId, std::uint32_t num,
                     std::uint32_t maxnum);
    void Show(const ProgressEvent& event);
    // The progress callback to register with the manager, with the presenter as context.
    static void Receive(void* context, std::uint32_t state, std::uint32_t devId, std::uint32_t num,
                        std::uint32_t maxnum);

    // Kept from one report, device and operation to the next.
    std::uint32_t NextPercentMark() const { return m_nextPercentMark; }
    std::uint32_t TotalRebootTime() const { return m_totalRebootTime; }

private:
    void CameraStep(const ProgressEvent& event);
    void DeviceStep(const ProgressEvent& event);

    // Start of a step: colour, step size from maxnum, position 0, percentage marks from 10.
    void StartStep(Rgb colour, std::uint32_t maxnum);
    // Moves the bar for a progress report; the percentage mark passed, if one is due.
    std::optional<std::uint32_t> Advance(std::uint32_t num, std::uint32_t maxnum);
    // The same for a step that may go on past its count (a wait): once the count is used up
    // the bar creeps on towards the end and is full only when the step ends.
    std::optional<std::uint32_t> AdvanceNeverFull(std::uint32_t num, std::uint32_t maxnum);
    void Creep();
    // End of a step: the bar full in the colour of its outcome.
    void EndStep(Rgb colour);

    void Print(const std::string& text) { m_status.PrintText(text); }
    void Log(std::uint32_t level, const char* fmt, ...) QIR_PRINTF_FORMAT(3, 4);
    void DoMessages();
    // A percentage mark: the log entry at LOG_INFO and the percent hook.
    // A percentage line: `english` with its places {1}... filled in from values.
    void Percent(const char* english, std::initializer_list<std::string_view> values);

    CTextOut& m_status;
    ProgressBar& m_bar;
    DeviceNameLookup m_deviceName;
    MessagePump m_pump;
    PercentHook m_percentHook;
    ReportHook m_reportHook;
    CProgLog* m_pLog = &CProgLog::Discard();
    std::uint32_t m_nextPercentMark = 0;
    std::uint32_t m_totalRebootTime = 0;
};

} // namespace qir
