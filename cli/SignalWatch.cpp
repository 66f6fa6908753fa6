#include "cli/SignalWatch.h"

#include "manager/PrivateTempDir.h"

#include <csignal>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace qir::cli {

namespace {

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : InterruptSignals())
        sigaddset(&set, s);
    return set;
}

void WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

void SignalWatch::BlockSignals() {
    const sigset_t set = InterruptSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit ends a write with EFBIG, which the log and the record report, instead
    // of ending the run in the middle of camera work.
    std::signal(SIGXFSZ, SIG_IGN);
}

SignalWatch::SignalWatch(std::FILE* out) : m_out(out) {
    const sigset_t set = InterruptSet();
    m_signalFd = signalfd(-1, &set, SFD_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { Watch(); });
}

SignalWatch::~SignalWatch() {
    const std::uint64_t one = 1;
    if (m_wakeFd < 0 || ::write(m_wakeFd, &one, sizeof one) != sizeof one) {
        // Without its wake-up the thread cannot be told to end; it ends with the process.
        m_thread.detach();
        return;
    }
    m_thread.join();
    ::close(m_wakeFd);
    if (m_signalFd >= 0)
        ::close(m_signalFd);
}

void SignalWatch::SetLog(CProgLog* log) {
    std::lock_guard lock(m_mutex);
    m_pLog = LogOrDiscard(log);
}

void SignalWatch::BeginCameraChange() {
    std::lock_guard lock(m_mutex);
    m_rules.BeginCameraChange();
}

void SignalWatch::EndCameraChange() {
    std::lock_guard lock(m_mutex);
    m_rules.EndCameraChange();
}

void SignalWatch::Finish() {
    std::lock_guard lock(m_mutex);
    m_finished = true;
}

void SignalWatch::Watch() {
    if (m_signalFd < 0 || m_wakeFd < 0)
        return; // no descriptors: the signals stay blocked and pending, the run goes on
    for (;;) {
        pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue; // EINTR
        if (fds[1].revents != 0)
            return;
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) != 0 &&
            ::read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            OnSignal(static_cast<int>(info.ssi_signo));
    }
}

void SignalWatch::OnSignal(int signo) {
    std::unique_lock lock(m_mutex);
    const std::string name = SignalName(signo);
    if (m_finished)
        return;
    if (m_rules.OnInterrupt() == InterruptAction::Stop)
        Stop(signo); // keeps the lock: no camera work may start any more
    m_pLog->Write(LOG_INFO, "SignalWatch: %s held, camera is being changed", name.c_str());
    // On a terminal the status line may be half drawn; the text goes on a line of its own.
    const std::string lead = isatty(STDERR_FILENO) == 1 ? "\n" : "";
    WriteAll(STDERR_FILENO,
             lead + "qir-programmer-cli: " + name + ": " + HeldInterruptText() + "\n");
}

void SignalWatch::Stop(int signo) {
    const std::string name = SignalName(signo);
    // The log's lock is taken before standard output's, as the log takes them: no deadlock with
    // the run's thread writing an entry.
    m_pLog->Write(LOG_ERROR, "SignalWatch: %s received, run ended before the camera was changed",
                  name.c_str());
    m_pLog->Close();
    RemoveAllPrivateTempDirs();

    // Nothing of the run is written after this line.
    flockfile(m_out);
    const bool terminal = isatty(fileno(m_out)) == 1;
    std::fprintf(m_out, "%sInterrupted by %s: the run ended before the camera was changed\n",
                 terminal ? "\x1b[0m\n" : "", name.c_str());
    std::fflush(m_out);
    std::_Exit(InterruptExitCode(signo));
}

} // namespace qir::cli
