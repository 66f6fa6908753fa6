#include "core/MappedRange.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace qir {

namespace {

// Where a SIGBUS of this thread returns to while it reads a mapping.
thread_local sigjmp_buf* t_pBusErrorExit = nullptr;
struct sigaction g_previousAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* jump = t_pBusErrorExit) {
        t_pBusErrorExit = nullptr;
        siglongjmp(*jump, 1);
    }
    // Not a read of a mapping: the handler that was there before decides.
    if (g_previousAction.sa_flags & SA_SIGINFO) {
        g_previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previousAction.sa_handler != SIG_DFL && g_previousAction.sa_handler != SIG_IGN) {
        g_previousAction.sa_handler(signal);
        return;
    }
    // The default action: the faulting instruction runs again and ends the program as it
    // would have without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
}

void InstallBusErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previousAction);
    });
}

} // namespace

MappedRange::MappedRange(int fd, std::uint64_t offset, std::uint64_t length) {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (fd < 0 || length == 0 || page <= 0)
        return;
    const auto pageSize = static_cast<std::uint64_t>(page);
    const std::uint64_t start = offset / pageSize * pageSize;
    m_qwSkip = offset - start;
    m_qwMapped = m_qwSkip + length;
    m_qwLength = length;
    void* base = ::mmap(nullptr, m_qwMapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd,
                        static_cast<off_t>(start));
    if (base != MAP_FAILED)
        m_pBase = base;
}

MappedRange::~MappedRange() {
    if (m_pBase != nullptr)
        ::munmap(m_pBase, m_qwMapped);
}

bool MappedRange::Read(Reader read, void* context) const {
    if (m_pBase == nullptr)
        return false;
    InstallBusErrorHandler();
    sigjmp_buf jump;
    sigjmp_buf* const outer = t_pBusErrorExit;
    // The signal mask is saved, so that SIGBUS is not left blocked after the jump.
    if (sigsetjmp(jump, 1) != 0) {
        t_pBusErrorExit = outer;
        return false;
    }
    t_pBusErrorExit = &jump;
    read(std::span(static_cast<const std::uint8_t*>(m_pBase) + m_qwSkip, m_qwLength), context);
    t_pBusErrorExit = outer;
    return true;
}

} // namespace qir
