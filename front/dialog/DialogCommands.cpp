#include "front/dialog/DialogCommands.h"

#include "core/ProductVersion.h"
#include "core/StringTable.h"
#include "front/OutcomeTexts.h"

namespace qir {

std::string DialogTitle() {
    return std::string(LoadString(IDS_APP_TITLE)) + kProductVersion;
}

ProgramCameraCommand::ProgramCameraCommand(RunSteps& steps, CTextOut& status, ProgressBar& bar,
                                           DialogWindow& window, UnattendedRun& run,
                                           CloseRules& rules)
    : m_steps(steps), m_status(status), m_bar(bar), m_window(window), m_run(run), m_rules(rules) {}

void ProgramCameraCommand::ShowOutcome(const std::string& text, StatusColour colour) {
    qir::ShowOutcome(m_window, m_status, text, colour);
}

Result ProgramCameraCommand::Run() {
    m_rules.BeginUpdate();
    m_window.EnableSystemClose(false);
    m_run.OnDisableUserElements();
    ResetProgress(m_bar);
    m_window.SetTitle(std::string(LoadString(IDS_DO_NOT_DISCONNECT)));
    m_window.DoMessages();

    const Result r = m_steps.RunUpdate();

    if (r != RESULT_OK) {
        ShowOutcome(UpdateFailedText(r, m_steps.FailureDetails(r, true), "\n"),
                    StatusColour::Failure);
    } else {
        // A held termination signal ends the dialog once the update is over; nobody is there to
        // answer the question then.
        if (m_rules.InterruptSignal() == 0 &&
            m_window.AskOkCancel(std::string(LoadString(IDS_UPDATE_SUCCEEDED)))) {
            // With the status line's message processing off, nothing handles the posted close
            // before this command has cleared the update state.
            m_window.SetStatusNotify(false);
            m_window.PostClose();
        }
        // The outcome stays on the status line after the question.
        const std::string done(LoadString(IDS_UPDATE_SUCCEEDED));
        ShowOutcome(done.substr(0, done.find('\n')), StatusColour::Success);
        ResetProgress(m_bar);
    }
    m_window.SetTitle(DialogTitle());
    m_run.OnEnableUserElements();
    m_window.EnableButton(Button::ProgramCamera, false);
    m_rules.EndUpdate();
    m_window.EnableSystemClose(true);
    return r;
}

} // namespace qir
