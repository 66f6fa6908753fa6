/*
 * Runs a packet load and the command-line run over the RunSteps, status line, progress bar and
 * RunWindow that the constructor binds. LoadPacketFile turns the three buttons off and has the
 * steps split the packet. It then clears the path and bar, shows a Failure or Success outcome and
 * turns the buttons back on to match. Run loads the packet the command line names. When flags are
 * set, it then locks the window around programming and verifying and fills a RunOutcome for the
 * front end to report. Announce shows the first status text.
 */
#include "front/UnattendedRun.h"

#include "core/StringTable.h"

namespace qir {

UnattendedRun::UnattendedRun(RunSteps& steps, CTextOut& status, ProgressBar& bar, RunWindow& window)
    : m_steps(steps), m_status(status), m_bar(bar), m_window(window) {}

// True only when a file was flagged and its text is not empty; otherwise the prompt is shown.
bool UnattendedRun::Announce(const CommandLine& cmd) {
    const bool named = cmd.m_bFileGiven && !cmd.m_strCmdFileText.empty();
    if (named) {
        m_pLog->Write(LOG_INFO, "OnInitDialog: PostMessage Load PacketFile %s",
                      cmd.m_strCmdFileText.c_str());
        // Shown as given, quotes included; they are removed only for loading.
        m_status.PrintText(std::string(LoadString(IDS_START_LOADING)) + cmd.m_strCmdFileText);
    } else {
        m_status.PrintText(PromptText());
    }
    m_pLog->WriteText(LOG_INFO, "OnInitDialog: Dialog initialised");
    return named;
}

void UnattendedRun::OnDisableUserElements() {
    m_pLog->WriteText(LOG_TRACE, "OnDisableUserElements: ProgAll, GetCameraFW, RebootCamera, "
                                 "LoadPacket, ClearStatus, Close");
    m_window.EnableButton(Button::ProgramCamera, false);
    m_window.EnableButton(Button::LoadPacket, false);
    m_window.EnableButton(Button::Close, false);
    // Processes pending messages so the disabled buttons are drawn before Run calls the steps on
    // this same thread.
    m_window.DoMessages();
}

void UnattendedRun::OnEnableUserElements() {
    m_pLog->WriteText(LOG_TRACE, "OnEnableUserElements: ProgAll, GetCameraFW, RebootCamera, "
                                 "LoadPacket, ClearStatus, Close");
    m_window.EnableButton(Button::ProgramCamera, true);
    m_window.EnableButton(Button::LoadPacket, true);
    m_window.EnableButton(Button::Close, true);
}

void UnattendedRun::ShowOutcome(const std::string& text, StatusColour colour) {
    qir::ShowOutcome(m_window, m_status, text, colour);
}

// On failure Program Camera stays off and the other two come back; on success all three come back
// with Program Camera focused.
Result UnattendedRun::LoadPacketFile(const std::filesystem::path& path) {
    m_pLog->WriteText(LOG_INFO, "Load new programmer packet");
    m_window.EnableButton(Button::ProgramCamera, false);
    m_window.EnableButton(Button::LoadPacket, false);
    m_window.EnableButton(Button::Close, false);

    const Result r = m_steps.SplitPacketFile(path);

    // The earlier path is dropped whatever the result, so PacketPath is empty after a failed load
    // even if an earlier load succeeded.
    m_strPacketPath.clear();
    m_window.ShowPacketPath(std::string());
    ResetProgress(m_bar);
    if (r != RESULT_OK) {
        ShowOutcome(LoadFailedText(r), StatusColour::Failure);
        m_window.EnableButton(Button::LoadPacket, true);
        m_window.EnableButton(Button::Close, true);
    } else {
        std::string text = LoadSucceededText();
        const std::string found = m_steps.FoundStateText();
        // The state the camera was found in replaces the prompt: it says what Program Camera
        // will do. The console has no button to prompt for.
        if (!found.empty() || !m_window.HasButtons())
            text = text.substr(0, text.find('\n'));
        // Example: with a success text "A\nB" and a found text "F", the status shows "A\nF". The
        // console with nothing found shows "A", and the dialog shows "A\nB". A text without '\n'
        // is kept whole, since find gives npos.
        if (!found.empty())
            text += "\n" + found;
        ShowOutcome(text, StatusColour::Success);
        m_window.EnableButton(Button::ProgramCamera, true);
        m_window.EnableButton(Button::LoadPacket, true);
        m_window.EnableButton(Button::Close, true);
        m_window.FocusButton(Button::ProgramCamera);
        // Set only here, so PacketPath names a file only after it loaded.
        m_strPacketPath = path;
    }
    // A failed file's name stays in view beside its failure; Program Camera stays off.
    m_window.ShowPacketPath(path.string());
    return r;
}

// With no packet file on the command line, ran stays false and only Load Packet is enabled.
RunOutcome UnattendedRun::Run(const CommandLine& cmd) {
    RunOutcome outcome;
    if (cmd.m_strCmdPacketFile.empty()) {
        m_window.EnableButton(Button::LoadPacket, true);
        return outcome;
    }
    outcome.ran = true;

    Result r = RESULT_OK;
    // A name flagged as too long never reaches LoadPacketFile; its failure is shown here with
    // ERR_FILE_OPEN in hex.
    if (cmd.m_bFileNameTooLong) {
        // Refused before anything is opened: a name this long is not a packet file we load.
        r = ERR_FILE_OPEN;
        m_pLog->Write(LOG_ERROR, "LoadPacketFile: file name of %zu characters refused",
                      cmd.m_strCmdFileText.size());
        ShowOutcome(std::string(LoadString(IDS_LOAD_FAILED)) + FILE_NAME_TOO_LONG_TEXT +
                        FormatText(" (0x%x)", r),
                    StatusColour::Failure);
    } else {
        r = LoadPacketFile(cmd.m_strCmdPacketFile);
    }

    // loaded stays false, so the caller can tell a load failure from one in programming or
    // verifying.
    if (r != RESULT_OK) {
        outcome.text =
            std::string(LoadString(IDS_VALIDATE_PACKET)) + std::string(LoadString(IDS_FAILED));
    } else {
        outcome.loaded = true;
        ResetProgress(m_bar);
        // With no flags the run ends after the load and text stays empty. Otherwise the close
        // command and the buttons stay off until both steps are done.
        if (cmd.m_nCmdFlags != 0) {
            m_window.EnableSystemClose(false);
            OnDisableUserElements();
            if (cmd.m_nCmdFlags & CMD_FLAG_PROGRAM) {
                r = m_steps.RunUpdate();
                // Verify runs only after a requested and successful programming step. Flags
                // holding only CMD_FLAG_VERIFY run no step and report success.
                if (r == RESULT_OK && (cmd.m_nCmdFlags & CMD_FLAG_VERIFY))
                    r = m_steps.OnVerifyCameraFW();
            }
            // HasButtons goes in as the dialog flag, so the details can leave out texts that ask
            // for a button.
            if (r != RESULT_OK)
                outcome.details = m_steps.FailureDetails(r, m_window.HasButtons());
            outcome.text = r != RESULT_OK ? UpdateFailedText(r, outcome.details, "\n")
                                          : std::string(LoadString(IDS_UPDATE_SUCCEEDED));
            OnEnableUserElements();
            m_window.EnableSystemClose(true);
        }
    }
    outcome.result = r;
    // The colour follows the final code alone, whichever step produced it.
    outcome.meaning = r == RESULT_OK ? StatusColour::Success : StatusColour::Failure;
    // Load Packet ends enabled on every path, including the too-long name, where nothing else
    // turned it on.
    m_window.EnableButton(Button::LoadPacket, true);
    return outcome;
}

} // namespace qir
