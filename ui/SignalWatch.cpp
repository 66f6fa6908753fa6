/*
 * Routes SIGINT, SIGTERM and SIGHUP through a non-blocking pipe: the handler writes each signal
 * number as one byte, and a socket notifier reads the bytes in the event loop and emits Arrived
 * for each. Only the first watch in the process installs handlers.
 */
#include "ui/SignalWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qir {

namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// One watch per process; the handler reaches it only through this descriptor.
volatile sig_atomic_t g_writeFd = -1;
int g_readFd = -1;

void OnSignal(int signo) {
    // errno is saved and restored because write may change it under the interrupted code.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    if (g_writeFd >= 0) {
        // A full pipe already holds a signal waiting to be read; losing this one is harmless.
        [[maybe_unused]] const ssize_t n = write(g_writeFd, &byte, 1);
    }
    errno = saved;
}

} // namespace

SignalWatch::SignalWatch(QObject* parent) : QObject(parent) {
    int fds[2];
    // A second watch, or one whose pipe cannot be made, stays inactive and installs nothing.
    if (g_writeFd >= 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    m_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Read(); });
    for (int i = 0; i < 3; ++i) {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(kSignals[i], &action, &m_old[i]);
    }
}

SignalWatch::~SignalWatch() {
    if (!m_notifier)
        return;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &m_old[i], nullptr);
    const int writeFd = g_writeFd;
    g_writeFd = -1;
    delete m_notifier;
    m_notifier = nullptr;
    close(writeFd);
    close(g_readFd);
    g_readFd = -1;
}

void SignalWatch::Read() {
    unsigned char byte = 0;
    // The pipe is non-blocking, so this drains every queued byte and stops once it is empty.
    while (read(g_readFd, &byte, 1) == 1)
        emit Arrived(byte);
}

} // namespace qir
