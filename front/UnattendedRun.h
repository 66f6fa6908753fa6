#pragma once
// Loading a packet file with its outcome text, and the unattended run that a packet file named
// on the command line starts: load, then program with -P, then verify with -V. Written once for
// the dialog and the console.

#include "core/ProgLog.h"
#include "core/ResultCodes.h"
#include "core/TextOut.h"
#include "front/CommandLine.h"
#include "front/ExitCodes.h"
#include "front/OutcomeTexts.h"
#include "front/ProgressBar.h"
#include "front/RunSteps.h"
#include "front/RunWindow.h"

#include <filesystem>
#include <string>

namespace qir {

struct RunOutcome {
    Result result = RESULT_OK;
    // The final text: empty when neither -P nor -V asked for anything.
    std::string text;
    StatusColour meaning = StatusColour::Success;
    // False when the command line named no file to load: the window stays open.
    bool ran = false;
    // The packet was loaded; a failure after it came from programming or verifying.
    bool loaded = false;
    // After a failure of programming or verifying: the step, whether the camera was lost, and
    // what to do next.
    std::string details;
};

class UnattendedRun {
public:
    UnattendedRun(RunSteps& steps, CTextOut& status, ProgressBar& bar, RunWindow& window);

    void SetLog(CProgLog* log) { m_pLog = LogOrDiscard(log); }

    // The start of the run as the dialog's initialisation shows it: the start text with the
    // file name, or the prompt when no file was named. True when there is a run to start.
    bool Announce(const CommandLine& cmd);

    // Loads a packet file and shows the outcome on the status line; returns the load's code.
    Result LoadPacketFile(const std::filesystem::path& path);
    // Path of the loaded packet; empty after a failed load.
    const std::filesystem::path& PacketPath() const { return m_strPacketPath; }

    // The run itself: load, then -P and -V as the command line asks.
    RunOutcome Run(const CommandLine& cmd);

    void OnDisableUserElements();
    void OnEnableUserElements();

private:
    void ShowOutcome(const std::string& text, StatusColour colour);

    RunSteps& m_steps;
    CTextOut& m_status;
    ProgressBar& m_bar;
    RunWindow& m_window;
    CProgLog* m_pLog = &CProgLog::Discard();
    std::filesystem::path m_strPacketPath;
};

} // namespace qir
