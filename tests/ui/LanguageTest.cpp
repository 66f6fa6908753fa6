// The texts under a German locale and with -T1, in the dialog and in the console. The German
// locale is compiled with localedef into this program's private directory (LOCPATH), so the
// test needs no locale installed on the machine.

#include "core/Language.h"
#include "core/ProductVersion.h"
#include "core/StringTable.h"
#include "engine/ProgressStates.h"
#include "front/OutcomeTexts.h"
#include "tests/cli/CliRunner.h"
#include "tests/ui/UiTestEnvironment.h"
#include "ui/ProgrammerDlg.h"
#include "ui/TextLine.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

namespace qir::test {
namespace {

// Every id of the string table.
const std::uint32_t kIds[] = {
    101,  102,  103,  104,  1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009,
    1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023,
    1024, 1025, 1026, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1040, 1041, 1045, 1046,
    1047, 1048, 1049, 1050, 1051, 1052, 1053, 1057, 1058, 1059, 1060, 1061, 1062, 1063,
    1064, 1065, 1066, 1067, 1068, 1069, 1070, 1071, 1072, 1073, 1074, 1075, 1076, 1077,
    1078, 1079, 6000, 6001, 6002, 6003, 6004, 6005, 6006, 6009, 6010, 6012, 6013, 6014,
    6015, 6016, 6020, 6021};

// Texts that read the same in German.
const std::set<std::uint32_t> kSameInGerman = {IDS_BOOTLOADER, IDS_FW_VERSION};

// The dialog's title and captions once it is initialised, then closed at once.
struct Shown {
    // The captions are copied out as std::string while the dialog is alive, because the dialog is
    // gone once ShowDialog returns.
    std::string title, load, program, close, status;
    // The two widths let the German test check that the longer German captions still leave both
    // buttons equally wide.
    int loadWidth = 0, programWidth = 0;
};

// Runs the dialog modally with an empty command line. A 1 ms timer, serviced by RunModal's own
// event loop, waits until the dialog is visible, copies its captions and closes it.
Shown ShowDialog() {
    UpdateSession session(nullptr);
    CProgrammerDlg dlg(ScanCommandLine(std::vector<std::string>{}), session);
    Shown shown;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &dlg, [&] {
        // Returns before the dialog is shown. It also returns on every tick after the first copy,
        // since the title is filled by then, so the widgets are read once.
        if (!dlg.isVisible() || !shown.title.empty())
            return;
        shown.title = dlg.windowTitle().toStdString();
        shown.load = dlg.ButtonWidget(Button::LoadPacket)->text().toStdString();
        shown.program = dlg.ButtonWidget(Button::ProgramCamera)->text().toStdString();
        shown.close = dlg.ButtonWidget(Button::Close)->text().toStdString();
        shown.status = dlg.StatusLine().Text();
        shown.loadWidth = dlg.ButtonWidget(Button::LoadPacket)->width();
        shown.programWidth = dlg.ButtonWidget(Button::ProgramCamera)->width();
        // Closing from inside the poll is the only step here that lets the modal run below end.
        dlg.close();
    });
    // Started before RunModal so that its ticks are delivered by the modal loop.
    poll.start();
    dlg.RunModal();
    return shown;
}

// The loop isolates each id: ClearTranslations makes LoadString return the built-in English text,
// and InitLanguage(false) binds the German catalogue again, so both texts come from the same
// process under the same locale. The first call binds it before the loop.
TEST(Language, GermanCatalogueUnderAGermanLocale) {
    InitLanguage(false);
    for (const std::uint32_t id : kIds) {
        ClearTranslations();
        const std::string english(LoadString(id));
        InitLanguage(false);
        const std::string german(LoadString(id));
        // An empty English text means the id is missing. Asserting stops there, because otherwise
        // an id in kSameInGerman would pass with two empty strings.
        ASSERT_FALSE(english.empty()) << id;
        if (kSameInGerman.count(id))
            EXPECT_EQ(german, english) << id;
        else
            EXPECT_NE(german, english) << id << " is not translated";
    }
    EXPECT_EQ(LoadString(IDS_CLOSE), "Schließen");
    EXPECT_EQ(UpdateFailureDetails(DEV_ERASE_END, "FPGA", ERR_DEVICE_GONE, true),
              "Fehlgeschlagen: Löschen von Gerät FPGA. Die Verbindung zur Kamera ging verloren. "
              "Kamera wieder anschließen und erneut Kamera programmieren drücken.");
    EXPECT_EQ(LoadString(IDS_LOAD_SUCCEEDED),
              "Firmware-Paketdatei erfolgreich geladen.\n< Neue Firmware programmieren mit  \"");

    // Runs after the loop's last InitLanguage(false), so the catalogue is bound and the captions
    // should be German.
    const Shown shown = ShowDialog();
    EXPECT_EQ(shown.title,
              std::string("Firmware-Aktualisierung qir.lumen USB3  ") + kProductVersion);
    EXPECT_EQ(shown.load, "Firmware laden");
    EXPECT_EQ(shown.program, "Kamera programmieren");
    EXPECT_EQ(shown.close, "Schließen");
    // The status line is three spaces and the bracketed prompt, the same text the console prints
    // in ConsoleUsesTheSameCatalogues.
    EXPECT_EQ(shown.status,
              "   < Firmware-Paketdatei wählen mit  \"Firmware laden\"  Schaltfläche >");
    // Equal widths show that the buttons are sized to fit together, not each to its own German
    // caption.
    EXPECT_EQ(shown.loadWidth, shown.programWidth);
}

// Runs under the same German locale as the test above; true (the -T1 mode) must keep English even
// after a catalogue was bound earlier in the process.
TEST(Language, MinusT1KeepsEnglish) {
    InitLanguage(true);
    EXPECT_EQ(LoadString(IDS_CLOSE), "Close");
    const Shown shown = ShowDialog();
    EXPECT_EQ(shown.title, std::string("Firmware Upgrade qir.lumen USB3  ") + kProductVersion);
    EXPECT_EQ(shown.program, "Program Camera");
    // PromptText() supplies the English prompt, so the test need not repeat it; only the three
    // leading spaces are added.
    EXPECT_EQ(shown.status, "   " + PromptText());
}

TEST(Language, ConsoleUsesTheSameCatalogues) {
    TempDir dir;
    // The console finds the catalogue beside its own folder in the build tree.
    const std::vector<std::string> env = {"QIR_LOCALE_DIR=", "LC_ALL=de_DE.UTF-8"};
    // Each RunCli starts a child process with the given environment, so LC_ALL and an empty
    // QIR_LOCALE_DIR apply only to that run.
    const CliRun german = RunCli({"-L0x3"}, dir, env);
    EXPECT_NE(german.Out.find("   < Firmware-Paketdatei wählen mit  \"Firmware laden\"  "
                              "Schaltfläche >"),
              std::string::npos)
        << german.Out;
    // Same German environment; only -T1 differs, and the prompt must stay English.
    const CliRun english = RunCli({"-T1"}, dir, env);
    EXPECT_NE(english.Out.find("   " + PromptText()), std::string::npos) << english.Out;
    // A locale without a catalogue keeps English.
    const CliRun plain = RunCli({"-L0x3"}, dir, {"QIR_LOCALE_DIR=", "LC_ALL=C"});
    // With LC_ALL=C no catalogue matches, so only the start of the English prompt is checked.
    EXPECT_NE(plain.Out.find("   < Select firmware packet file with"), std::string::npos)
        << plain.Out;
}

// The console's own texts: usage, refusals, percentages, hints and verdicts. The log stays
// English.
TEST(Language, TheConsolesOwnTextsAreGermanToo) {
    TempDir dir;
    const std::vector<std::string> env = {"QIR_LOCALE_DIR=", "LC_ALL=de_DE.UTF-8"};
    const CliRun help = RunCli({"--help"}, dir, env);
    // rfind with position 0 is a starts-with test: the usage must open with the German line, not
    // merely contain it.
    EXPECT_EQ(help.Out.rfind("Aufruf: qir-programmer-cli -F <paket.ppg>", 0), 0u) << help.Out;
    EXPECT_NE(help.Out.find("  QIR_CAMERA_VID        USB-Hersteller-ID der Kamera (Standard "
                            "0x2C9A)\n"),
              std::string::npos)
        << help.Out;
    // -T1 turns the help back to English under the same German locale.
    EXPECT_EQ(RunCli({"--help", "-T1"}, dir, env).Out.rfind("Usage: ", 0), 0u);

    const CliRun refused = RunCli({"-F", "x.ppg", "-Q"}, dir, env);
    // An unknown option ends with 64 and a German refusal followed by the German usage on standard
    // error.
    EXPECT_EQ(refused.ExitCode, 64);
    EXPECT_NE(refused.Err.find("qir-programmer-cli: unbekannte Option '-Q'\nAufruf: "),
              std::string::npos)
        << refused.Err;

    // The packet is written into dir; the update and verify runs below both use this path.
    const std::string packet = BuildSamplePacket(dir);
    const CliRun update = RunCli({"-F", packet, "-P", "-V"}, dir, env);
    EXPECT_EQ(update.ExitCode, 0) << update.Out;
    for (const char* german : {"   Vorprogrammierung zu 50 % fertig\n",
                               "   Gerät 0 'FPGA' zu 10 % gelöscht\n",
                               "   Gerät 0 'FPGA' zu 100 % programmiert\n",
                               "   Gerät 1 'EEPROM' zu 10 % geprüft\n"})
        EXPECT_NE(update.Out.find(german), std::string::npos) << german << update.Out;
    // No English progress line may be left on standard output.
    EXPECT_EQ(update.Out.find("% done"), std::string::npos) << update.Out;
    // The log in dir keeps the English progress line and has none of the German words.
    const std::string log = ReadWholeFile(dir.Path() / "qir.programmer.log");
    EXPECT_NE(log.find("Erasing device 0 'FPGA' 10% done"), std::string::npos);
    EXPECT_EQ(log.find("gelöscht"), std::string::npos);

    // Each run starts from the sample camera's firmware, which the packet updates.
    const CliRun verify = RunCli({"--verify", "-F", packet}, dir, env);
    // Exit code 7 with two devices counted as differing; the code at the end of the line is
    // matched as printed.
    EXPECT_EQ(verify.ExitCode, 7) << verify.Out;
    EXPECT_NE(verify.Out.find("\nPrüfung fehlgeschlagen: 2 Gerät(e) weichen vom Paket ab. "
                              "0xa0114010\n"),
              std::string::npos)
        << verify.Out;

    // No camera sits at port 3-1, so the run ends with 2 and the German hint.
    const CliRun none = RunCli({"-F", packet, "--port", "3-1"}, dir, env);
    EXPECT_EQ(none.ExitCode, 2) << none.Out;
    EXPECT_NE(none.Out.find(" - keine Kamera an Port 3-1: Ist genau eine Kamera angeschlossen"),
              std::string::npos)
        << none.Out;
    const CliRun list = RunCli({"--list"}, dir, env);
    EXPECT_NE(list.Out.find(" Anwendung "), std::string::npos) << list.Out;
}

} // namespace
} // namespace qir::test

// Builds the German locale and sets the environment before QApplication exists, because Qt reads
// the locale when it starts.
int main(int argc, char** argv) {
    qir::test::UiTestEnvironment environment;
    // A German locale of our own, before Qt reads the locale.
    const std::filesystem::path locales = environment.Path() / "locale-defs";
    std::filesystem::create_directories(locales);
    const std::string command = "localedef -i de_DE -f UTF-8 " +
                                qir::test::Quote((locales / "de_DE.UTF-8").string()) +
                                " >/dev/null 2>&1";
    // A nonzero exit from localedef is tolerated if the compiled locale's LC_MESSAGES directory
    // exists anyway; only both together end the program with 1 before any test runs.
    if (std::system(command.c_str()) != 0 &&
        !std::filesystem::exists(locales / "de_DE.UTF-8" / "LC_MESSAGES")) {
        std::fprintf(stderr, "localedef could not make the German locale (package locales)\n");
        return 1;
    }
    // LOCPATH points the C library at the private directory, so de_DE.UTF-8 resolves without a
    // system install.
    setenv("LOCPATH", locales.c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // Unset because gettext gives LANGUAGE precedence over LC_ALL for messages.
    unsetenv("LANGUAGE");
    // The build tree's catalogues serve the in-process dialog; the console tests pass an empty
    // QIR_LOCALE_DIR to their children instead.
    setenv("QIR_LOCALE_DIR", QIR_BUILD_LOCALE_DIR, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Keeps the application alive after ShowDialog closes its dialog, so a later test can show
    // another.
    QApplication::setQuitOnLastWindowClosed(false);
    // Keeps settings the dialog writes inside the private directory.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((environment.Path() / "config").string()));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
