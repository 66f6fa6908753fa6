#include "cli/Usage.h"

#include "cli/UsbChoice.h"
#include "core/Settings.h"

namespace qir::cli {

void PrintUsage(std::FILE* out) {
    std::fprintf(
        out, "%s",
        "Usage: qir-programmer-cli -F <packet.ppg> [-P] [-V] [-M] [-L<mask>] [-T<n>]\n"
        "       qir-programmer-cli --help\n"
        "\n"
        "Loads a combined firmware packet file, checks it against the attached camera and, when\n"
        "asked, programs the camera and verifies it. The outcome is the exit code.\n"
        "\n"
        "Options (letters in either case; only an argument that begins with '-' is an option):\n"
        "  -F<file>, -F <file>  packet file to load: the rest of the argument or, when that is\n"
        "                       empty, the whole next argument (dashes included); '\"' characters\n"
        "                       are removed; at most 259 characters\n"
        "  -P                   program the camera after loading\n"
        "  -V                   verify the camera after programming (no effect without -P)\n"
        "  -M                   print the final text at the end\n"
        "  -L<mask>             log mask: decimal, 0x hexadecimal or octal with a leading 0;\n"
        "                       0 or none keeps the default 3 (errors and information)\n"
        "  -T<n>                1: English texts\n"
        "  --help               this text\n"
        "Without -F the tool shows its prompt and exits with 0. A later -F or -L overrides an\n"
        "earlier one.\n"
        "\n"
        "Environment:\n"
        "  QIR_SIM_CAMERA        camera description file (JSON, e.g. samples/camera.json): use "
        "the\n"
        "                        simulated camera instead of the camera on USB\n");
    std::fprintf(
        out,
        "  QIR_SIM_SPEEDUP       with QIR_SIM_CAMERA: run every wait this many times faster than\n"
        "                        real time (2 to %u)\n"
        "  QIR_CAMERA_VID        USB vendor id of the camera (default 0x%04X)\n"
        "  QIR_BOOT_GUARD        guard constant of the reboot-to-boot-loader command (default "
        "0x%08X)\n"
        "  QIR_VALIDATION_GUARD  guard word of the firmware validation command (default 0x%04X)\n"
        "  TMPDIR                directory of the log file qir.programmer.log (default /tmp)\n",
        MAX_SIM_SPEEDUP, DEFAULT_CAMERA_VID, DEFAULT_BOOT_GUARD, DEFAULT_VALIDATION_GUARD);
    std::fprintf(
        out, "%s",
        "\n"
        "Exit codes:\n"
        "  0        success (also without -F)\n"
        "  1..255   failure: the low 8 bits of the result code, or 1 when those are 0; the last\n"
        "           line printed is the whole code: result 0x........\n"
        "  2        also: the camera description named by QIR_SIM_CAMERA cannot be read\n");
}

} // namespace qir::cli
