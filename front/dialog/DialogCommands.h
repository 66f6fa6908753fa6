#pragma once
// The dialog's Program Camera command as a sequence of steps around the manager's update run:
// what happens to the buttons, the close command, the window title, the status line and the
// bar before and after it, and the question after a successful update. Written without a
// widget toolkit; the dialog implements DialogWindow over its widgets.

#include "core/ProgLog.h"
#include "core/ResultCodes.h"
#include "core/TextOut.h"
#include "front/dialog/CloseRules.h"
#include "front/ProgressBar.h"
#include "front/RunSteps.h"
#include "front/RunWindow.h"
#include "front/UnattendedRun.h"

#include <string>

namespace qir {

class DialogWindow : public RunWindow {
public:
    virtual void SetTitle(const std::string&) {}
    // Asks a question with OK and Cancel; true for OK. Asked only once the update has returned,
    // never from inside a progress report, so it may wait for the user.
    virtual bool AskOkCancel(const std::string& text) = 0;
    // Whether the status line processes pending messages after each change.
    virtual void SetStatusNotify(bool) {}
    // Posts a close request to the window: it is handled once the current command has returned.
    virtual void PostClose() {}
};

// The window title: string 101 followed by the product version.
std::string DialogTitle();

class ProgramCameraCommand {
public:
    // `run` provides the enabling and disabling of the user elements over the same window.
    ProgramCameraCommand(RunSteps& steps, CTextOut& status, ProgressBar& bar, DialogWindow& window,
                         UnattendedRun& run, CloseRules& rules);

    void SetLog(CProgLog* log) { m_pLog = LogOrDiscard(log); }

    // Programs the camera with the loaded packet; returns the update's result. Afterwards
    // Program Camera stays disabled: a new programming needs a new load.
    Result Run();

private:
    void ShowOutcome(const std::string& text, StatusColour colour);

    RunSteps& m_steps;
    CTextOut& m_status;
    ProgressBar& m_bar;
    DialogWindow& m_window;
    UnattendedRun& m_run;
    CloseRules& m_rules;
    CProgLog* m_pLog = &CProgLog::Discard();
};

} // namespace qir
