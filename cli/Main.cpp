// qir-programmer-cli: the unattended run of the programmer without a window. It loads the
// packet file named with -F, programs (-P) and verifies (-V) the camera, prints the status
// texts as the status line shows them, and exits with the result. Beyond the dialog's command
// line it reports the camera's firmware (--report) and compares the camera with a packet
// without programming it (--verify), also as JSON for line software (--json).

#include "cli/AllCameras.h"
#include "cli/ConsoleArgs.h"
#include "cli/ConsoleStatus.h"
#include "cli/DeviceList.h"
#include "cli/JsonReport.h"
#include "cli/RecordingRunSteps.h"
#include "cli/RunRecord.h"
#include "cli/SignalWatch.h"
#include "cli/Usage.h"
#include "core/Format.h"
#include "core/Language.h"
#include "core/PrintableText.h"
#include "core/ProductVersion.h"
#include "core/ProgLog.h"
#include "core/Settings.h"
#include "core/StringTable.h"
#include "front/Interruption.h"
#include "front/OutcomeTexts.h"
#include "front/ProgressBarState.h"
#include "front/ProgressPresenter.h"
#include "front/RunningLine.h"
#include "front/UnattendedRun.h"
#include "front/UpdateSession.h"
#include "manager/PrivateTempDir.h"
#include "manager/ProgManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qir::cli {

namespace {

// The console around the unattended run: it colours the status line, and the window's close
// command becoming disabled marks the start of camera work, from which on signals are held.
// They stay held to the end of the run, so that a run that has changed the camera always ends
// with its own result line.
class ConsoleRunWindow final : public RunWindow {
public:
    ConsoleRunWindow(ConsoleStatus& console, SignalWatch& signals)
        : m_console(console), m_signals(signals) {}
    void SetStatusColour(StatusColour colour) override { m_console.SetColour(colour); }
    void EnableSystemClose(bool enable) override {
        if (!enable)
            m_signals.BeginCameraChange();
    }
    bool HasButtons() const override { return false; }

private:
    ConsoleStatus& m_console;
    SignalWatch& m_signals;
};

// The first line of a text whose further lines ask for a button the console does not have.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The log cannot say that it cannot be written: stderr does.
void ReportUnusableLog(const CProgLog& log) {
    if (log.IsOpen())
        return;
    const std::filesystem::path dir = log.FileName().parent_path();
    struct stat st {};
    std::string why;
    if (::stat(dir.c_str(), &st) != 0)
        why =
            FillIn(Translate("temporary directory {1}: {2}"), {dir.string(), std::strerror(errno)});
    else if (!S_ISDIR(st.st_mode))
        why = FillIn(Translate("temporary directory {1}: not a directory"), {dir.string()});
    else if (::access(dir.c_str(), W_OK | X_OK) != 0)
        why =
            FillIn(Translate("temporary directory {1}: {2}"), {dir.string(), std::strerror(errno)});
    else
        why =
            FillIn(Translate("{1} is not a regular file of this user"), {log.FileName().string()});
    std::fprintf(stderr, "qir-programmer-cli: %s\n",
                 FillIn(Translate("{1}: running without a log file; set TMPDIR to a writable "
                                  "directory"),
                        {PrintableText(why)})
                     .c_str());
}

struct Verdict {
    Result result = RESULT_OK;
    std::string text; // empty: no verdict line (nothing ran)
    std::string hint; // what to check, joined to the text once it is final
};

Verdict FailureVerdict(std::string text, Result r) {
    return {r, std::move(text), NoCameraHint(r)};
}

// A refused file name (longer than the longest accepted) says so; other load failures show
// their mapped reason.
std::string LoadFailureText(const CommandLine& cmd, Result r) {
    if (cmd.m_bFileNameTooLong)
        return std::string(LoadString(IDS_LOAD_FAILED)) + FILE_NAME_TOO_LONG_TEXT +
               FormatText(" (0x%x)", r);
    return LoadFailedText(r);
}

} // namespace

int Main(int argc, char** argv) {
    SignalWatch::BlockSignals();

    // The language first (-T1 asks for English), then the arguments again with their refusals
    // in that language.
    InitLanguage(ParseConsoleArgs(argc, argv).cmd.m_bEnglish);
    const ConsoleArgs args = ParseConsoleArgs(argc, argv);
    const CommandLine& cmd = args.cmd;
    switch (args.command) {
    case ConsoleCommand::Help:
        PrintUsage(stdout);
        return 0;
    case ConsoleCommand::Version:
        std::printf("qir-programmer-cli (%s) %s\n", kProductName, kProductVersion);
        return 0;
    default:
        break;
    }
    if (!args.error.empty()) {
        std::fprintf(stderr, "qir-programmer-cli: %s\n", PrintableText(args.error).c_str());
        PrintUsageSummary(stderr);
        return EXIT_USAGE;
    }
    if (!args.notice.empty())
        std::fprintf(stderr, "qir-programmer-cli: %s\n", args.notice.c_str());

    // With --json standard output carries the JSON object alone; the status texts, the verdict
    // and the result line go to stderr. The status line and the bar outlive the session, whose
    // manager writes to them until it ends.
    std::FILE* const out = args.json ? stderr : stdout;
    ConsoleStatus console(out, isatty(fileno(out)) == 1);
    RunningLine line;
    line.SetNotifyHook([&console](const std::string& text) { console.OnStatus(text); });
    ProgressBarState bar;
    bar.SetChangeHook([&console](const ProgressBarState& b) { console.OnBar(b); });

    // The camera on one USB port: --port, else QIR_CAMERA_PORT (as the dialog takes it).
    UpdateSession session;
    if (std::string error; !session.ChooseUsb(args.port, args.capture, error)) {
        std::fprintf(stderr, "qir-programmer-cli: %s\n", PrintableText(error).c_str());
        return EXIT_CONFIG;
    }
    const std::string& port = session.Port();
    UsbChoice& usb = session.Usb();
    // The devices of the set as they are now (the port's only, with a port).
    auto listDevices = [&usb] { return usb.factory()->ListDevices(); };
    if (args.all) {
        // One worker per camera, each a run of its own on the camera's port; this process only
        // shows their lines. The workers keep the simulated cameras' states.
        usb.simSessions.clear();
        std::vector<std::string> ports;
        for (const UsbDeviceInfo& d : listDevices())
            if (std::find(ports.begin(), ports.end(), d.port) == ports.end())
                ports.push_back(d.port);
        if (ports.empty()) {
            std::printf("%s%s\nresult 0x%08x\n", Translate("No camera is attached").c_str(),
                        NoCameraHint(ERR_PIPES).c_str(), ERR_PIPES);
            return ProcessExitCode(ERR_PIPES);
        }
        std::vector<std::string> rest;
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) != "--all")
                rest.emplace_back(argv[i]);
        return RunOnAllCameras(rest, ports, stdout);
    }
    if (args.command == ConsoleCommand::List) {
        // A look at each device for its serial number; listing changes no camera's state.
        usb.simSessions.clear();
        const auto devices = listDevices();
        std::vector<DeviceLook> looks;
        for (const UsbDeviceInfo& d : devices)
            looks.push_back(LookAtDevice(usb.portFactory(d.port), d));
        if (args.json)
            std::printf("%s\n", DeviceListJson(devices, looks).c_str());
        else
            std::fputs(DeviceListText(devices, looks).c_str(), stdout);
        return 0;
    }

    SignalWatch signals(out);
    RemoveStalePrivateTempDirs(UserTempDirectory());

    // Runs on several ports at once keep a log each.
    std::string logName = "qir.programmer.log";
    if (!port.empty()) {
        std::string tag = port;
        std::replace(tag.begin(), tag.end(), '.', '_');
        logName = "qir.programmer-" + tag + ".log";
    }
    CProgLog& log = session.StartLog(UserTempDirectory() / logName, cmd.m_nLogBits);
    ReportUnusableLog(log);
    signals.SetLog(&log);

    ResetProgress(bar);

    CProgManager& manager = session.Manager();
    // Every text is printed as it comes: the pauses for a reader of the dialog's status line
    // only delay the run, unless the fixed waits are asked for.
    manager.SetStatusPauses(FixedWaits());
    session.ShowProgressOn(line, bar).SetPercentHook(
        [&console](const std::string& text) { console.OnPercent(text); });
    session.StartManager();

    // The run's record (--record, and --json of a run with -F): the camera as found before the
    // run changed it, the packet file, and the times.
    RunRecord record;
    record.start = std::chrono::system_clock::now();
    record.logPath = log.FileName().string();
    record.command = args.command == ConsoleCommand::Report   ? "report"
                     : args.command == ConsoleCommand::Verify ? "verify"
                     : (cmd.m_nCmdFlags & CMD_FLAG_PROGRAM)   ? "update"
                                                              : "load";
    const bool recording = !args.record.empty() ||
                           (args.json && args.command == ConsoleCommand::Run);
    if (recording) {
        record.port = port;
        if (record.port.empty()) {
            if (const auto devices = listDevices(); devices.size() == 1)
                record.port = devices.front().port;
        }
        if (cmd.m_bFileGiven && !cmd.m_strCmdPacketFile.empty())
            DescribePacket(record, cmd.m_strCmdPacketFile);
    }
    RecordingRunSteps steps(manager, record);
    ConsoleRunWindow window(console, signals);
    UnattendedRun run(steps, line, bar, window);
    run.SetLog(&log);

    Verdict verdict;
    std::string json;
    switch (args.command) {
    case ConsoleCommand::Report: {
        log.Write(LOG_INFO, "main: camera report");
        Result r = manager.OpenCameraOnly();
        CameraReport report;
        if (r == RESULT_OK)
            r = manager.GetCameraReport(report);
        if (r == RESULT_OK && !args.json)
            manager.OnGetCameraFW();
        if (r == RESULT_OK) {
            record.before = report;
            record.after = report;
        }
        console.Finish();
        json = ReportJson(r, r == RESULT_OK ? &report : nullptr);
        verdict = r == RESULT_OK ? Verdict{r, Translate("Camera report done"), {}}
                                 : FailureVerdict(FillIn(Translate("Camera report failed. {1}"),
                                                         {FormatText("0x%x", r)}),
                                                  r);
        break;
    }
    case ConsoleCommand::Verify: {
        run.Announce(cmd);
        std::vector<VerifyOutcome> outcomes;
        Result r = cmd.m_bFileNameTooLong ? ERR_FILE_OPEN : RESULT_OK;
        bool loaded = false;
        if (r == RESULT_OK) {
            r = run.LoadPacketFile(cmd.m_strCmdPacketFile);
            loaded = r == RESULT_OK;
        }
        if (loaded) {
            // The verify run pre-programs the FX3 and may reboot the camera.
            signals.BeginCameraChange();
            r = manager.OnVerifyCameraFW(&outcomes);
        }
        console.Finish();
        json = VerifyJson(r, cmd.m_strCmdPacketFile, loaded, outcomes);
        if (!loaded) {
            verdict = FailureVerdict(LoadFailureText(cmd, r), r);
        } else if (r == RESULT_OK) {
            verdict = {r, Translate("Verify done: the firmware of every device is up-to-date"), {}};
        } else {
            int differing = 0;
            for (const VerifyOutcome& o : outcomes)
                differing += o.result != RESULT_OK ? 1 : 0;
            verdict = FailureVerdict(
                FillIn(Translate("Verify failed: {1} device(s) differ from the packet. {2}"),
                       {std::to_string(differing), FormatText("0x%x", r)}),
                r);
        }
        break;
    }
    default: {
        RunOutcome outcome;
        if (run.Announce(cmd))
            outcome = run.Run(cmd);
        console.Finish();
        if (!outcome.ran)
            verdict = {RESULT_OK, std::string(), {}};
        else if (!outcome.loaded)
            verdict = FailureVerdict(LoadFailureText(cmd, outcome.result), outcome.result);
        else if (outcome.result != RESULT_OK)
            verdict = FailureVerdict(UpdateFailedText(outcome.result, outcome.details, " "),
                                     outcome.result);
        else if (cmd.m_nCmdFlags & CMD_FLAG_PROGRAM)
            verdict = {RESULT_OK, FirstLine(std::string(LoadString(IDS_UPDATE_SUCCEEDED))), {}};
        else
            verdict = {RESULT_OK,
                       FirstLine(LoadSucceededText()) + Translate(" Nothing was programmed."),
                       {}};
        break;
    }
    }

    // More than one camera and no port: say which ports there are to choose from. A chosen
    // port without a camera: say which port was looked at.
    if (!verdict.hint.empty() &&
        (verdict.result & MASK_CAMERA_ERROR) == (ERR_PIPES & MASK_CAMERA_ERROR)) {
        if (port.empty()) {
            if (std::string hint = ChooseOneHint(listDevices()); !hint.empty())
                verdict.hint = std::move(hint);
        } else if (listDevices().empty()) {
            verdict.hint = NoCameraHint(verdict.result, port);
        }
    }
    verdict.text += verdict.hint;

    // The camera as the run left it, and the record of the run.
    if (recording && args.command != ConsoleCommand::Report) {
        CameraReport after;
        if (manager.GetCamera() && manager.GetCameraReport(after) == RESULT_OK)
            record.after = after;
    }
    record.end = std::chrono::system_clock::now();
    record.result = verdict.result;
    record.resultText = verdict.text;
    if (recording && args.command == ConsoleCommand::Run)
        json = RunRecordJson(record);
    if (!args.record.empty()) {
        // A record that cannot be written is said; the run's own result stands.
        std::string why;
        if (!AppendRecordLine(args.record, RunRecordJson(record), why)) {
            std::fprintf(stderr, "qir-programmer-cli: --record: %s\n", PrintableText(why).c_str());
            log.Write(LOG_ERROR, "main: record not written: %s", why.c_str());
            verdict.text += FillIn(Translate(" The record could not be written: {1}."), {why});
        }
    }

    // A log that could not be written whole is said; the run's result stands.
    if (const std::string problem = log.Problem(); !problem.empty()) {
        std::fprintf(stderr, "qir-programmer-cli: %s\n",
                     FillIn(Translate("the log is incomplete: {1}"), {PrintableText(problem)})
                         .c_str());
        verdict.text += FillIn(Translate(" The log is incomplete: {1}."), {problem});
    }

    // From here on the run's result is the outcome, whatever signal arrives.
    signals.Finish();
    // A capture that could not be written to its end says so; the run's result stands.
    if (usb.capture && !usb.capture->Problem().empty())
        std::fprintf(stderr, "qir-programmer-cli: USB capture: %s\n",
                     PrintableText(usb.capture->Problem()).c_str());
    // A replayed capture that the run left, or did not play to its end, outweighs the result:
    // the run was not the one captured.
    int exitCode = ProcessExitCode(verdict.result);
    if (const std::string replay = ReplayVerdict(usb); !replay.empty()) {
        std::fprintf(stderr, "qir-programmer-cli: QIR_SIM_REPLAY: %s\n",
                     PrintableText(replay).c_str());
        log.Write(LOG_ERROR, "replay: %s", replay.c_str());
        exitCode = EXIT_REPLAY_DIFFERS;
    }
    log.Write(LOG_INFO, "main: result 0x%08x exit code %d", verdict.result, exitCode);
    // The run's result and outcome text are its log's last entry, whatever the mask, so that
    // the log alone tells how the run ended.
    log.SetLogBits(log.GetLogBits() | LOG_ERROR | LOG_INFO);
    log.Write(verdict.result == RESULT_OK ? LOG_INFO : LOG_ERROR, "Run result 0x%08x: %s",
              verdict.result, verdict.text.empty() ? "no packet file named" : verdict.text.c_str());
    session.EndLog();
    if (args.json) {
        std::printf("%s\n", json.c_str());
        std::fflush(stdout);
    }
    if (!verdict.text.empty())
        std::fprintf(out, "%s\n", PrintableText(verdict.text).c_str());
    std::fprintf(out, "result 0x%08x\n", verdict.result);
    std::fflush(out);
    return exitCode;
}

} // namespace qir::cli

int main(int argc, char** argv) {
    return qir::cli::Main(argc, argv);
}
