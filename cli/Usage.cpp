/*
 * Prints the console's usage texts to a given stream. PrintUsageSummary writes the synopsis and a
 * hint to use --help. PrintUsage writes the same synopsis, then the options, environment and
 * exit-code sections. Each block passes through Translate as one catalogue entry. In the
 * environment block, placeholders are filled with FillIn after translation, so translators keep
 * {1} to {4} and the numbers come from the code. Write errors from fputs are ignored.
 */
#include "cli/Usage.h"

#include "front/UsbChoice.h"
#include "core/Format.h"
#include "core/Settings.h"
#include "core/StringTable.h"

namespace qir::cli {

namespace {
// The synopsis, shared by both printers so the short and long forms always show the same command
// lines. The text is kept untranslated here and translated each time it is printed.
constexpr const char* USAGE_LINES = QIR_TEXT(
    "Usage: qir-programmer-cli -F <packet.ppg> [-P [-V]] [-M] [--json] [-L<mask>] [-T<n>]\n"
    "       qir-programmer-cli --verify -F <packet.ppg> [--json] [-L<mask>] [-T<n>]\n"
    "       qir-programmer-cli --report [--json] [-L<mask>] [-T<n>]\n"
    "       (each with --record <file> to append a record of the run)\n"
    "       qir-programmer-cli --all -F <packet.ppg> [-P [-V]] | --all --verify ... | --all --report\n"
    "       qir-programmer-cli --list [--json]\n"
    "       (each with --port BUS-PORT[.PORT...] to work on the camera on that USB port)\n"
    "       qir-programmer-cli --help | --version\n");
} // namespace

// Each block is one text of the catalogue, so that a translation keeps its columns.
void PrintUsageSummary(std::FILE* out) {
    // Translation happens at print time, so the language chosen before this call (for example by
    // -T) applies.
    std::fputs(Translate(USAGE_LINES).c_str(), out);
    // A separate catalogue entry, so the hint can be translated without touching the synopsis.
    std::fputs(Translate("Try 'qir-programmer-cli --help' for more information.\n").c_str(), out);
}

// Prints four blocks in a fixed order: the synopsis, the options and environment, the defaults
// that take values, and the exit codes. Each block is translated on its own.
void PrintUsage(std::FILE* out) {
    std::fputs(Translate(USAGE_LINES).c_str(), out);
    // Static text: the options, the rules for how arguments are read, signal handling and the
    // environment variables that take no default.
    std::fputs(
        Translate(
        "\n"
        "Loads a combined firmware packet file, checks it against the attached camera and, when\n"
        "asked, programs the camera and verifies it. The outcome is the exit code.\n"
        "\n"
        "Options (letters in either case; every argument must be an option, whole):\n"
        "  -F<file>, -F <file>  packet file to load: the rest of the argument or, when that is\n"
        "                       empty, the whole next argument (dashes included); '\"' characters\n"
        "                       are removed; at most 259 characters\n"
        "  -P                   program the camera after loading\n"
        "  -V                   verify the camera after programming (only with -P; without\n"
        "                       programming use --verify)\n"
        "  -M                   accepted for the dialog's command line; the console always ends\n"
        "                       with its verdict line\n"
        "  -L<mask>, -L <mask>  log mask: decimal, 0x hexadecimal or octal with a leading 0;\n"
        "                       0 keeps the default 3 (errors and information)\n"
        "  -T<n>, -T <n>        1: English texts\n"
        "  --report             print the camera's firmware report (no packet); exit 0 when a\n"
        "                       camera answered\n"
        "  --verify             load the packet named with -F and compare every device with it,\n"
        "                       without programming; exit 0 when every device is up-to-date\n"
        "  --list               list every device of the camera's set: USB port, ids, and\n"
        "                       whether it is the application, the boot loader or the FX3 boot\n"
        "                       loader, with the camera's serial number (a device in use by\n"
        "                       another run is left alone)\n"
        "  --port <port>        only the camera on this USB port (BUS-PORT[.PORT...], e.g.\n"
        "                       2-1.4, as lsusb -t and udev show it); the log is then\n"
        "                       qir.programmer-<port>.log, with '_' for '.'\n"
        "  --capture <file>     write every USB transfer into <file> as pcapng (usbmon link\n"
        "                       type), for Wireshark or tshark\n"
        "  --all                every attached camera at once, one worker per camera on its\n"
        "                       port; each line shows the camera, a table ends the run; the\n"
        "                       exit code is the worst camera's\n"
        "  --record <file>      append one JSON line per run to <file> (JSON Lines): camera,\n"
        "                       port, versions before and after, packet with SHA-256, times,\n"
        "                       result; one locked write, safe for parallel runs\n"
        "  --json               print one JSON value on standard output (with -F the run's\n"
        "                       record); the status texts and result line go to stderr\n"
        "  --version            product name and version\n"
        "  --help               this text\n"
        "Without any argument the usage is printed (exit 64); with options but without -F the\n"
        "tool shows its prompt and exits with 0. A later -F or -L overrides an\n"
        "earlier one. The last line printed is the verdict's code: result 0x........\n"
        "\n"
        "Signals: SIGINT, SIGTERM and SIGHUP are held while the camera is being changed (the run\n"
        "goes on to its end and exits with its own result); otherwise they end the run at once,\n"
        "cleanly. SIGPIPE is ignored.\n"
        "\n"
        "Environment:\n"
        "  QIR_SIM_CAMERA        camera description files (JSON, e.g. samples/camera.json), "
        "several\n"
        "                        separated by ':': use simulated cameras instead of USB\n"
        "  QIR_CAMERA_PORT       the USB port of the camera when --port is not given\n"
        "  QIR_USB_CAPTURE       the capture file when --capture is not given\n"
        "  QIR_SIM_REPLAY        a USB capture (pcapng, usbmon): the camera answers as it did\n"
        "                        in the capture; the run ends where it does something else\n")
            .c_str(),
        out);
    // Translates first, then fills {1} to {4} in the listed order. The speed-up limit is written
    // in decimal. The vendor id and validation guard are written as four uppercase hex digits, and
    // the boot guard as eight; a vendor id of 0x1a would read "0x001A". Because the values are
    // formatted in code, a translation cannot change them.
    std::fputs(
        FillIn(
        Translate(
        "  QIR_SIM_SPEEDUP       with QIR_SIM_CAMERA or QIR_SIM_REPLAY: run every wait this\n"
        "                        many times faster than real time (2 to {1})\n"
        "  QIR_CAMERA_VID        USB vendor id of the camera (default {2})\n"
        "  QIR_BOOT_GUARD        guard constant of the reboot-to-boot-loader command (default "
        "{3})\n"
        "  QIR_VALIDATION_GUARD  guard word of the firmware validation command (default {4})\n"
        "  QIR_FIXED_WAITS       1: the camera's original fixed waits instead of waits that end\n"
        "                        when the camera is there\n"
        "  TMPDIR                directory of the log file qir.programmer.log and of the\n"
        "                        temporary files (default /tmp)\n"),
               {std::to_string(MAX_SIM_SPEEDUP), FormatText("0x%04X", DEFAULT_CAMERA_VID),
                FormatText("0x%08X", DEFAULT_BOOT_GUARD),
                FormatText("0x%04X", DEFAULT_VALIDATION_GUARD)})
            .c_str(),
        out);
    // The exit-code table. The signal codes listed are 128 plus the Linux signal numbers: SIGHUP
    // 1, SIGINT 2 and SIGTERM 15.
    std::fputs(
        Translate(
        "\n"
        "Exit codes:\n"
        "  0        success (also without -F)\n"
        "  1        the tool itself failed (memory, a worker thread, a temporary file)\n"
        "  2        no camera, or several cameras and no port chosen\n"
        "  3        the packet is not for this camera (type, version limit, serial, device)\n"
        "  4        the packet file cannot be read or is not a valid packet\n"
        "  5        the camera was lost: it left, did not come back or did not answer\n"
        "  6        a device refused or failed a step, or the camera is not done after it\n"
        "  7        the camera's memory differs from the packet (verify, read-back)\n"
        "           the last line printed is the whole code: result 0x........\n"
        "  64       wrong command line (usage on stderr)\n"
        "  65       with QIR_SIM_REPLAY: the run left the capture or ended before its end\n"
        "  78       the camera description named by QIR_SIM_CAMERA or the capture named by\n"
        "           QIR_SIM_REPLAY cannot be read, or the capture file cannot be created\n"
        "  129      ended by SIGHUP, 130 by SIGINT, 143 by SIGTERM (outside camera changes)\n")
            .c_str(),
        out);
}

} // namespace qir::cli
