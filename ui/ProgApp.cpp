#include "ui/ProgApp.h"

#include "camera/UsbPlatform.h"
#include "core/Language.h"
#include "core/ProductVersion.h"
#include "front/CommandLine.h"
#include "front/Interruption.h"
#include "front/UpdateSession.h"
#include "ui/ProgrammerDlg.h"
#include "ui/SignalWatch.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qir {

namespace {

void PrintUsage() {
    std::fputs("Usage: qir-programmer [<packet.ppg>] [-L<mask>] [-T<n>]\n"
               "       qir-programmer -F <packet.ppg> [-P] [-V] [-M] [-L<mask>] [-T<n>]\n"
               "       qir-programmer --help | --version\n"
               "\n"
               "The camera firmware updater's dialog. A packet file named alone (as the file\n"
               "manager opens it) is loaded, and the window stays open for Program Camera. With\n"
               "-F it loads the packet file, programs the camera with -P, verifies it with -V,\n"
               "shows the final text with -M and quits with the result as its exit code. The\n"
               "options are those of qir-programmer-cli (see qir-programmer-cli --help), and\n"
               "Qt's own options (-platform, -style, ...) are understood as well.\n",
               stdout);
}

} // namespace

CProg_App::CProg_App(int& argc, char** argv) : QApplication(argc, argv) {
    // The dialog runs its own modal loop; a closed message box must not end the application.
    setQuitOnLastWindowClosed(false);
}

std::optional<int> CProg_App::AnswerWithoutWindow(const CommandLine& cmd) {
    if (cmd.m_bHelp) {
        PrintUsage();
        return 0;
    }
    if (cmd.m_bVersion) {
        std::printf("qir-programmer (%s) %s\n", kProductName, kProductVersion);
        return 0;
    }
    return std::nullopt;
}

int CProg_App::Run() {
    // Only the arguments Qt has left: its own options (-platform offscreen, -style fusion, ...)
    // are gone by now and are never read as ours.
    const QStringList all = arguments();
    std::vector<std::string> args;
    for (qsizetype i = 1; i < all.size(); ++i)
        args.push_back(all[i].toStdString());
    const CommandLine cmd = ScanCommandLine(args);
    if (const auto answered = AnswerWithoutWindow(cmd))
        return m_nExitCode = *answered;

    InitLanguage(cmd.m_bEnglish);
    // Qt's own texts (the buttons of message boxes, the file dialog) in the same language.
    QTranslator qtTexts;
    if (!cmd.m_bEnglish && qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&qtTexts);

    // Declared before the dialog, which uses its manager, log and USB platform. A station with
    // several cameras names the dialog's camera by its USB port (QIR_CAMERA_PORT).
    UpdateSession session;
    if (std::string error; !session.ChooseUsb({}, {}, error)) {
        std::fprintf(stderr, "qir-programmer: %s\n", error.c_str());
        return m_nExitCode = EXIT_CONFIG;
    }

    SignalWatch signalWatch;
    CProgrammerDlg dlg(cmd, session);
    // Without QIR_CAMERA_PORT, a station with several cameras chooses one in the dialog.
    if (session.Port().empty())
        dlg.SetPortFactory(session.Usb().portFactory);
    connect(&signalWatch, &SignalWatch::Arrived, &dlg,
            [&dlg](int signo) { dlg.OnInterrupt(signo); });
    m_nExitCode = dlg.RunModal();
    if (const std::string replay = ReplayVerdict(session.Usb()); !replay.empty()) {
        std::fprintf(stderr, "qir-programmer: QIR_SIM_REPLAY: %s\n", replay.c_str());
        m_nExitCode = EXIT_REPLAY_DIFFERS;
    }
    return m_nExitCode;
}

} // namespace qir
