// qir-programmer-cli: the unattended run of the programmer without a window. It loads the
// packet file named with -F, programs (-P) and verifies (-V) the camera, prints the status
// texts as the status line shows them, and exits with the result.

#include "cli/ConsoleStatus.h"
#include "cli/Usage.h"
#include "cli/UsbChoice.h"
#include "core/ProgLog.h"
#include "core/StringTable.h"
#include "front/CommandLine.h"
#include "front/ManagerRunSteps.h"
#include "front/ProgressBarState.h"
#include "front/ProgressPresenter.h"
#include "front/RunningLine.h"
#include "front/UnattendedRun.h"
#include "manager/ProgManager.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

std::filesystem::path TempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return (dir && *dir) ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

} // namespace

int main(int argc, char** argv) {
    using namespace qir;

    const CommandLine cmd = ScanCommandLine(argc, argv);
    if (cmd.m_bHelp) {
        cli::PrintUsage(stdout);
        return 0;
    }
    if (cmd.m_bEnglish)
        ClearTranslations();

    // Declared first, so that the manager's camera objects are gone before the bus and the
    // clock they use.
    cli::UsbChoice usb;
    std::string error;
    if (!cli::ChooseUsbPlatform(usb, error)) {
        std::fprintf(stderr, "qir-programmer-cli: %s\n", error.c_str());
        return 2;
    }

    CProgLog log(TempDirectory() / "qir.programmer.log");
    if (cmd.m_nLogBits != 0)
        log.SetLogBits(cmd.m_nLogBits);

    cli::ConsoleStatus console(stdout, isatty(STDOUT_FILENO) == 1);
    RunningLine line;
    line.SetNotifyHook([&console](const std::string& text) { console.OnStatus(text); });
    ProgressBarState bar;
    bar.SetChangeHook([&console](const ProgressBarState& b) { console.OnBar(b); });
    ResetProgress(bar);

    CProgManager manager;
    manager.SetLog(&log);
    manager.SetTextOut(&line);
    manager.SetUsbPlatformFactory(usb.factory);
    manager.Init();
    ProgressPresenter presenter(line, bar, [&manager](std::uint32_t devId) {
        return manager.GetDeviceName(static_cast<int>(devId));
    });
    presenter.SetLog(&log);
    manager.SetProgressCallback(&presenter, &ProgressPresenter::Receive);

    ManagerRunSteps steps(manager);
    cli::ConsoleWindow window(console);
    UnattendedRun run(steps, line, bar, window);
    run.SetLog(&log);

    RunOutcome outcome;
    if (run.Announce(cmd))
        outcome = run.Run(cmd);
    console.Finish();

    if (cmd.m_bCmdMessageBox && outcome.ran)
        std::printf("%s\n", outcome.text.c_str());
    // The run's result is its log's last entry, whatever the mask, so that the log alone tells
    // how the run ended.
    log.SetLogBits(log.GetLogBits() | LOG_ERROR | LOG_INFO);
    const std::string ending = outcome.ran ? outcome.text : std::string("no packet file named");
    log.Write(outcome.result == RESULT_OK ? LOG_INFO : LOG_ERROR, "Run result 0x%08x: %s",
              outcome.result, ending.c_str());
    manager.SetLog(nullptr);
    std::printf("result 0x%08x\n", outcome.result);
    std::fflush(stdout);
    return ProcessExitCode(outcome.result);
}
