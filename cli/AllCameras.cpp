/*
 * Runs this program once per camera port as child processes and merges their output. Each worker
 * is the same executable started with the caller's arguments plus --port, with its standard output
 * and error on one pipe. The poll loop reads every pipe, splits the bytes into lines, prefixes
 * each line with the port and, once seen, the serial number, and reaps a worker when its pipe
 * ends. Interrupt signals that arrive through a signalfd are sent on to the workers still running,
 * and a table with the worst exit code closes the run.
 */
#include "cli/AllCameras.h"

#include "core/Format.h"
#include "core/StringTable.h"
#include "front/ExitCodes.h"
#include "front/Interruption.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qir::cli {
namespace {

// State of one worker process from its start to its reaping; fd is -1 both before a successful
// spawn and after the pipe has ended, which is how the poll loop tells a running worker.
struct Worker {
    std::string port;
    std::string serial;
    std::string result; // the worker's "result 0x..." code
    pid_t pid = -1;
    int fd = -1; // the worker's standard output and error
    // Output read but not yet ended by a newline, so a line split across two reads is joined here.
    std::string pending;
    // Stays EXIT_SIGNAL_BASE for a worker that never started or whose end status could not be
    // read, so such a camera still counts in the worst exit code.
    int exitCode = EXIT_SIGNAL_BASE;
    std::chrono::steady_clock::time_point start;
    double seconds = 0;
};

bool Spawn(Worker& w, const std::vector<std::string>& args) {
    int pipeFds[2];
    // O_CLOEXEC keeps this pipe out of workers spawned later; a later worker holding this write
    // end would keep the pipe from reaching end of file until it exited too. The dup2 copies in
    // the child carry no such flag and survive the exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    // /proc/self/exe runs this same program whatever path it was started by; --port goes last,
    // after the caller's arguments.
    std::vector<std::string> argv = {"/proc/self/exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--port", w.port});
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    w.start = std::chrono::steady_clock::now();
    const int spawned =
        posix_spawn(&w.pid, "/proc/self/exe", &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        w.pid = -1;
        return false;
    }
    // The parent's write end is closed above, so end of file on this read end means the worker has
    // exited or closed its output.
    w.fd = pipeFds[0];
    return true;
}

// Shows one of the worker's lines with its camera, and takes note of what the line tells.
void Show(Worker& w, const std::string& line, std::FILE* out) {
    // The first serial number seen is kept, while a later result line overwrites an earlier one;
    // after 'SNr.:  4711' the lines of port 2-1.4 show as '[2-1.4 4711] ...'.
    static const std::regex serial(R"(SNr\.:\s+(\d+))");
    static const std::regex result(R"(^result (0x[0-9a-f]{8})$)");
    std::smatch m;
    if (w.serial.empty() && std::regex_search(line, m, serial))
        w.serial = m[1];
    if (std::regex_search(line, m, result))
        w.result = m[1];
    const std::string who = w.serial.empty() ? w.port : w.port + " " + w.serial;
    std::fprintf(out, "[%s] %s\n", who.c_str(), line.c_str());
    // Flushed per line so that the workers' lines interleave as they arrive.
    std::fflush(out);
}

void Drain(Worker& w, std::FILE* out) {
    char buffer[4096];
    // One read per readiness report; whatever else is waiting is picked up on the next round of
    // poll.
    const ssize_t n = ::read(w.fd, buffer, sizeof buffer);
    if (n > 0) {
        w.pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = w.pending.find('\n')) != std::string::npos;) {
            Show(w, w.pending.substr(0, nl), out);
            w.pending.erase(0, nl + 1);
        }
        return;
    }
    // EINTR is not the end; end of file or any other read error is taken as the worker's end.
    if (n < 0 && errno == EINTR)
        return;
    // The worker's end: a last line without its newline, then its exit code.
    if (!w.pending.empty())
        Show(w, w.pending, out);
    w.pending.clear();
    ::close(w.fd);
    w.fd = -1;
    int status = 0;
    if (::waitpid(w.pid, &status, 0) == w.pid)
        w.exitCode = WIFEXITED(status)     ? WEXITSTATUS(status)
                     : WIFSIGNALED(status) ? InterruptExitCode(WTERMSIG(status))
                                           : EXIT_SIGNAL_BASE;
    w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w.start).count();
}

} // namespace

int RunOnAllCameras(const std::vector<std::string>& args, const std::vector<std::string>& ports,
                    std::FILE* out) {
    // A worker that fails to start keeps fd -1, is never polled, and shows in the table with the
    // default exit code and zero time.
    std::vector<Worker> workers(ports.size());
    for (std::size_t k = 0; k < ports.size(); ++k) {
        workers[k].port = ports[k];
        if (!Spawn(workers[k], args))
            std::fprintf(out, "[%s] the worker could not be started: %s\n", ports[k].c_str(),
                         std::strerror(errno));
    }
    // The interrupt signals are blocked (SignalWatch::BlockSignals): read here, passed on.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int s : InterruptSignals())
        sigaddset(&interrupts, s);
    // When signalfd fails (-1), the loop runs without it and signals are not passed on.
    const int signals = signalfd(-1, &interrupts, SFD_CLOEXEC);

    for (;;) {
        // The poll set is rebuilt every round, so a worker whose pipe ended drops out; worker
        // descriptors come first in the same order as owners, and the signal descriptor, when
        // there is one, comes last.
        std::vector<pollfd> fds;
        std::vector<Worker*> owners;
        for (Worker& w : workers)
            if (w.fd >= 0) {
                fds.push_back({w.fd, POLLIN, 0});
                owners.push_back(&w);
            }
        // The loop ends once every pipe has ended, that is, once every started worker has been
        // reaped.
        if (fds.empty())
            break;
        if (signals >= 0)
            fds.push_back({signals, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue; // EINTR
        for (std::size_t k = 0; k < owners.size(); ++k)
            if (fds[k].revents != 0)
                Drain(*owners[k], out);
        // Only workers whose pipe is still open are signalled; the others have been reaped, so
        // their pid no longer names them.
        if (signals >= 0 && fds.back().revents != 0) {
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                for (const Worker& w : workers)
                    if (w.fd >= 0 && w.pid > 0)
                        ::kill(w.pid, static_cast<int>(info.ssi_signo));
        }
    }
    if (signals >= 0)
        ::close(signals);

    // Every camera's outcome, and the worst of them as the exit code.
    int worst = 0;
    // One row per port in the order given, started or not; worst folds each exit code through
    // WorseExitCode, starting from 0.
    std::fprintf(out, "\n%-14s %-12s %-12s %-5s %s\n", Translate("Port").c_str(),
                 Translate("Serial").c_str(), Translate("Result").c_str(),
                 Translate("Exit").c_str(), Translate("Time").c_str());
    for (const Worker& w : workers) {
        worst = WorseExitCode(worst, w.exitCode);
        std::fprintf(out, "%-14s %-12s %-12s %-5d %.1f s\n", w.port.c_str(),
                     w.serial.empty() ? "-" : w.serial.c_str(),
                     w.result.empty() ? "-" : w.result.c_str(), w.exitCode, w.seconds);
    }
    std::fprintf(out, "%s\n",
                 FillIn(Translate("{1} camera(s); exit code {2}"),
                        {std::to_string(workers.size()), std::to_string(worst)})
                     .c_str());
    std::fflush(out);
    return worst;
}

} // namespace qir::cli
