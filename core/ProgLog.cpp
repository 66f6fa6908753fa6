#include "core/ProgLog.h"

#include "core/PrintableText.h"
#include "core/ProductVersion.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qir {
namespace {

std::int64_t SteadyCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

LocalTime SystemLocalTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,          tm.tm_hour,
            tm.tm_min,         tm.tm_sec,     static_cast<int>(ms)};
}

// Opens the log for appending without following a symbolic link. A file that is not a regular
// file owned by this user is not used; the run then goes on without a log.
int OpenLogFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(),
                          O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    // A second name for the file (a hard link placed at the log path) would make the run's
    // entries land in a file elsewhere: such a file is refused like a symbolic link is.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Appends src to the fixed buffer at pos, cutting it where the buffer (minus reserve) ends.
void Append(char* buf, std::size_t cap, std::size_t& pos, std::string_view src) {
    const std::size_t room = pos < cap ? cap - pos : 0;
    const std::size_t n = std::min(room, src.size());
    std::memcpy(buf + pos, src.data(), n);
    pos += n;
}

} // namespace

const LogClock& SystemLogClock() {
    static const LogClock clock{&SteadyCounter, 1'000'000'000, &SystemLocalTime};
    return clock;
}

CProgLog::CProgLog(std::filesystem::path fileName, const LogClock& clock)
    : m_fileName(std::move(fileName)), m_clock(clock) {
    m_lastCounter = m_clock.counter();
    m_fd = OpenLogFile(m_fileName);
    // A log another run of the tool writes now (it holds the lock for its whole run) is left to
    // it: this run keeps its own, named with its process id, so that no two runs' entries mix.
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(m_fd);
        m_fileName.replace_filename(m_fileName.stem().string() + "-" +
                                    std::to_string(::getpid()) + m_fileName.extension().string());
        m_fd = OpenLogFile(m_fileName);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    if (m_fd < 0)
        return;
    const LocalTime t = m_clock.localTime();
    // The banner names the program's version, so that every run in the file can be told apart.
    char banner[160];
    const int n = std::snprintf(banner, sizeof banner,
                                "QIR Programmer logfile started at %02d:%02d:%02d %02d.%02d.%04d"
                                "  %s %s\r\n\r\n",
                                t.hour, t.minute, t.second, t.day, t.month, t.year, kProductName,
                                kProductVersion);
    WriteRaw(banner, static_cast<std::size_t>(n));
    Write(LOG_INFO, "log_bits 0x%x", m_logBits.load());
}

CProgLog::CProgLog(DiscardTag) : m_bDiscard(true), m_logBits(0), m_clock(SystemLogClock()) {}

CProgLog& CProgLog::Discard() {
    static CProgLog discard{DiscardTag{}};
    return discard;
}

CProgLog::~CProgLog() {
    Close();
}

void CProgLog::Close() {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return;
    const LocalTime t = m_clock.localTime();
    char trailer[200];
    int n = std::snprintf(trailer, sizeof trailer,
                          "\r\nLogging ended %02d:%02d.%02d %02d.%02d.%04d\r\n", t.hour, t.minute,
                          t.second, t.day, t.month, t.year);
    std::memset(trailer + n, '-', 77);
    n += 77;
    std::memcpy(trailer + n, "\r\n\r\n", 4);
    n += 4;
    const off_t sizeBefore = ::lseek(m_fd, 0, SEEK_END);
    WriteRaw(trailer, static_cast<std::size_t>(n));
    ::close(m_fd);
    m_fd = -1;
    if (sizeBefore <= static_cast<off_t>(LOG_ROTATE_SIZE))
        return;

    // Cut the file's own name (not its folder) at its last '.', then add the time stamp.
    const LocalTime r = m_clock.localTime();
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "_%04d-%02d-%02d_%02d_%02d_%02d_%03d.log", r.year, r.month,
                  r.day, r.hour, r.minute, r.second, r.millisecond);
    std::string name = m_fileName.filename().string();
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    std::error_code ec;
    // A failed rename leaves the log under its fixed name; the next run appends to it.
    std::filesystem::rename(m_fileName, m_fileName.parent_path() / (name + suffix), ec);
}

void CProgLog::SetLogBits(std::uint32_t bits) {
    if (m_bDiscard)
        return;
    std::lock_guard lock(m_mutex);
    m_logBits = bits;
}

std::uint32_t CProgLog::GetLogBits() const {
    std::lock_guard lock(m_mutex);
    return m_logBits;
}

void CProgLog::Write(std::uint32_t level, const char* fmt, ...) {
    if (!Wants(level))
        return;
    char message[LOG_ENTRY_MAX];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    const std::size_t len = n < 0 ? 0 : std::min<std::size_t>(n, sizeof message - 1);
    WriteEntry(level, std::string_view(message, len));
}

void CProgLog::WriteText(std::uint32_t level, std::string_view message) {
    if (!Wants(level))
        return;
    WriteEntry(level, message.substr(0, LOG_ENTRY_MAX - 1));
}

void CProgLog::WriteEntry(std::uint32_t level, std::string_view message) {
    std::lock_guard lock(m_mutex);
    if (level == LOG_CONSOLE) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return;
    }
    const std::uint32_t effective = level == 0 ? LOG_ERROR : level;
    if ((effective & m_logBits) == 0)
        return; // the mask changed since the filter looked
    m_currentCounter = m_clock.counter();

    // The line and its CR LF fit the fixed buffer; a long message is cut, never overflows.
    char line[LOG_ENTRY_MAX];
    constexpr std::size_t textCap = sizeof line - 2;
    std::size_t pos = 0;
    char prefix[64];
    if (m_logBits & LOG_TIME) {
        const LocalTime t = m_clock.localTime();
        const int n = std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d.%03d ", t.hour, t.minute,
                                    t.second, t.millisecond);
        Append(line, textCap, pos, std::string_view(prefix, static_cast<std::size_t>(n)));
    }
    // Every entry that passed the mask moves the reference point, shown or not.
    const double elapsedMs = static_cast<double>(m_currentCounter - m_lastCounter) /
                             static_cast<double>(m_clock.frequency) * 1000.0;
    m_lastCounter = m_currentCounter;
    if (m_logBits & LOG_DELTA) {
        const auto whole = static_cast<std::int64_t>(elapsedMs);
        const auto thousandths =
            static_cast<int>((elapsedMs - static_cast<double>(whole)) * 1000.0);
        const int n = std::snprintf(prefix, sizeof prefix, "%6d.%03dms ",
                                    static_cast<int>(whole % 1000000), thousandths);
        Append(line, textCap, pos, std::string_view(prefix, static_cast<std::size_t>(n)));
    }
    if (effective & LOG_ERROR)
        Append(line, textCap, pos, "ERROR ");
    const std::size_t messageStart = pos;
    Append(line, textCap, pos, message);
    // Device names and camera texts inside a message must not forge entries or drive a
    // terminal.
    pos = messageStart + ReplaceControlChars(line + messageStart, pos - messageStart, false);

    if (effective & LOG_CONSOLE) {
        std::fwrite(line, 1, pos, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (m_fd >= 0) {
        line[pos++] = '\r';
        line[pos++] = '\n';
        WriteRaw(line, pos);
    }
}

void CProgLog::WriteRaw(const char* data, std::size_t len) {
    // Opened with O_APPEND: each write lands at the current end of the file. An entry that does
    // not go whole (a full disk, a file-size limit) is noted once; the run goes on.
    while (len > 0) {
        const ssize_t n = ::write(m_fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (m_problem.empty())
                m_problem = m_fileName.string() + ": " +
                            (n < 0 ? std::strerror(errno) : "nothing more could be written");
            return;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
}

std::string CProgLog::Problem() const {
    std::lock_guard lock(m_mutex);
    return m_problem;
}

} // namespace qir
