#pragma once
// CProgrammerDlg: the tool's main window. A small dialog with the packet path, a progress bar,
// the status line and three buttons (Load Firmware, Program Camera, Close). It owns the log and
// the programming manager, shows every progress report of the engine, runs the unattended
// sequence that a packet file named on the command line starts, and decides with CloseRules
// whether it may close. The logic it shares with the console lives in front/; this class only
// draws it and feeds it the toolkit's events.
//
// Everything runs on the dialog's thread: the manager's operations block in their handler, and
// the progress reports and the status line keep the window alive by processing pending events
// without waiting. Nothing inside such a report waits for the user: message boxes opened during
// an update are window-modal and return at once.

#include "core/ProgLog.h"
#include "core/ResultCodes.h"
#include "front/CameraLook.h"
#include "front/CommandLine.h"
#include "front/ManagerRunSteps.h"
#include "front/ProgressPresenter.h"
#include "front/UnattendedRun.h"
#include "front/UpdateSession.h"
#include "front/dialog/CloseRules.h"
#include "front/dialog/DialogCommands.h"
#include "front/dialog/UpdateStepLine.h"
#include "front/dialog/WindowPosition.h"
#include "manager/ProgManager.h"

#include <QDialog>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace qir {

class CameraPanel;
class CTextLine;
class ProgressBarCtrl;

class CProgrammerDlg final : public QDialog, private DialogWindow {
    Q_OBJECT
public:
    // The session outlives the dialog: its manager, log and USB platform are the dialog's.
    CProgrammerDlg(CommandLine cmd, UpdateSession& session, QWidget* parent = nullptr);
    // Writes the window position: the window is gone by then.
    ~CProgrammerDlg() override;

    // The dialog from its initialisation to its end; returns the process exit code.
    int RunModal();

    // A termination signal (from SignalWatch).
    void OnInterrupt(int signo);

    // The widgets and state, for tests and the screenshots.
    QPushButton* ButtonWidget(Button button) const;
    QLineEdit* PathField() const { return m_pPath; }
    QProgressBar* ProgressWidget() const { return m_pProgress; }
    CTextLine& StatusLine() const { return *m_pLine; }
    const ProgressBarCtrl& Bar() const { return *m_pBar; }
    CProgManager& Manager() { return m_manager; }
    CameraPanel& Panel() const { return *m_pPanel; }
    QToolButton* PanelToggle() const { return m_pPanelToggle; }
    QLabel* HintLine() const { return m_pHint; }
    QLabel* StepLine() const { return m_pStep; }
    bool PanelOpen() const { return m_bPanelOpen; }
    void SetPanelOpen(bool open);
    Result RunResult() const { return m_dwResult; }
    bool UpdateActive() const { return m_rules.UpdateActive(); }
    bool LoadActive() const { return m_rules.Busy(); }
    const std::filesystem::path& LogFile() const { return m_strLogFile; }
    const WindowPos& Position() const { return m_pos; }
    // Replaces the file-open dialog of Load Firmware; returns the chosen path, empty to cancel.
    void SetFileChooser(std::function<QString()> chooser) { m_chooser = std::move(chooser); }
    // The platform narrowed to one port: with it, a load with several cameras attached asks
    // which one (once; the choice holds for every later load and update).
    void SetPortFactory(PortPlatformFactory factory) { m_portFactory = std::move(factory); }
    using CameraChooserFn =
        std::function<std::optional<std::string>(const std::vector<CameraChoice>&)>;
    // Replaces the chooser window (tests); it returns the chosen port, nothing to cancel.
    void SetCameraChooser(CameraChooserFn chooser) { m_cameraChooser = std::move(chooser); }
    const std::string& ChosenPort() const { return m_chosenPort; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

public slots:
    // QDialog's Escape and Enter paths; both follow the close rules.
    void reject() override;
    void accept() override;

private:
    void OnInitDialog();
    void LayOutControls();
    void SetCaptionsAndWidths();
    // Places the controls for the window's width: the buttons at the right, the path, the bar
    // and the status line taking the rest; the camera panel below.
    void PlaceControls();
    // The window's height for the panel's state; the width stays free above its minimum.
    void FitHeight();
    // The panel after a load (the camera as the load read it), and after an update or verify
    // (the camera asked again).
    void ShowCameraAfterLoad(bool loaded);
    void ShowCameraAfterRun();
    // The cause and next step under the status line; empty hides it.
    void ShowHint(const std::string& text);
    void ShowLoadFailureHint(Result r);
    // The step line: planned from the loaded packet at the first step of an update, moved on by
    // every progress report, hidden when the update ends.
    void OnStepReport(const ProgressEvent& event);
    void EndStepLine();
    void OnLoadPacket();
    // A packet named on the command line without -F (opened from the desktop).
    void OpenPacketFile(const QString& path);
    void LoadPacket(const QString& path);
    // With several cameras and none chosen: asks which; false when the user cancels.
    bool ChooseCameraIfSeveral();
    void OnProgramCamera();
    void OnLoadPacketFileMessage();
    // Every close request ends here; true when the dialog closes.
    bool OnClose();
    void OnOK();
    void OnDestroy();
    void PostNcDestroy();
    void do_messages();
    // Ends the modal run (once).
    void EndDialog();
    // Carries out a close that was deferred or a signal that was held, once nothing runs.
    void CloseIfDue();
    // A message box that returns at once; at most one of them at a time.
    void ShowNonBlockingBox(const QString& text);
    // A message box that waits for its answer; only where no operation runs.
    int ShowBox(const QString& text, int buttons);
    QString ProgramName() const;

    // DialogWindow
    void EnableButton(Button button, bool on) override;
    void EnableSystemClose(bool on) override;
    void ShowPacketPath(const std::string& path) override;
    void FocusButton(Button button) override;
    void SetStatusColour(StatusColour colour) override;
    void DoMessages() override { do_messages(); }
    void SetTitle(const std::string& title) override;
    bool AskOkCancel(const std::string& text) override;
    void SetStatusNotify(bool on) override;
    void PostClose() override;

    const CommandLine m_cmd;
    Result m_dwResult = 0;
    WindowPos m_pos; // m_nWinLeft, m_nWinTop
    bool m_bInitialised = false;
    bool m_bEnded = false;
    CloseRules m_rules;

    QLineEdit* m_pPath = nullptr;
    QProgressBar* m_pProgress = nullptr;
    CTextLine* m_pLine = nullptr;
    QPushButton* m_pLoad = nullptr;
    QPushButton* m_pProgram = nullptr;
    QPushButton* m_pClose = nullptr;
    QToolButton* m_pPanelToggle = nullptr;
    CameraPanel* m_pPanel = nullptr;
    QLabel* m_pHint = nullptr; // the cause of a failure and what to do next, when there is one
    QLabel* m_pStep = nullptr; // "Step 3 of 7: erasing FPGA, about 40 s left" during an update
    UpdateStepLine m_stepLine;
    bool m_bStepLineActive = false;
    UsbPlatformFactory m_usb;
    PortPlatformFactory m_portFactory;
    CameraChooserFn m_cameraChooser;
    std::string m_chosenPort;
    bool m_bPanelOpen = false;
    // The template's geometry in pixels, from the font: margins, the gap before the buttons,
    // the buttons' width and the template's client height.
    int m_nMargin = 0;
    int m_nGap = 0;
    int m_nButtonWidth = 0;
    int m_nBaseHeight = 0;
    QPointer<QMessageBox> m_nonBlockingBox;
    QPointer<QMessageBox> m_waitingBox;
    std::function<QString()> m_chooser;

    std::filesystem::path m_strLogFile;
    UpdateSession& m_session;
    CProgLog* m_pLog = &CProgLog::Discard();
    CProgManager& m_manager;
    ManagerRunSteps m_steps{m_manager};
    std::unique_ptr<ProgressBarCtrl> m_pBar;
    std::unique_ptr<UnattendedRun> m_run;
    std::unique_ptr<ProgramCameraCommand> m_program;
};

} // namespace qir
