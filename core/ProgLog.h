#pragma once
// The run's log file. One instance per program run; every layer keeps a plain pointer to it and
// writes diagnostic entries with a level word. The mask log_bits decides which entries reach the
// file and which prefixes they get.

#include "core/Format.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace qir {

// Level bits of an entry, and mask bits of log_bits (one bit layout for both).
inline constexpr std::uint32_t LOG_ERROR = 0x1;
inline constexpr std::uint32_t LOG_INFO = 0x2;
inline constexpr std::uint32_t LOG_TIME = 0x1000;  // mask only: time of day prefix
inline constexpr std::uint32_t LOG_DELTA = 0x2000; // mask only: time since previous entry
inline constexpr std::uint32_t LOG_TRACE = 0x10000;
inline constexpr std::uint32_t LOG_VERIFY = 0x20000;
inline constexpr std::uint32_t LOG_PUMP = 0x80000;
inline constexpr std::uint32_t LOG_CONSOLE = 0x1000000; // level only: echo on standard output

inline constexpr std::uint32_t LOG_BITS_DEFAULT = LOG_ERROR | LOG_INFO;

// Size at or below which a closed log keeps its fixed name; above it the file is renamed with
// a time stamp so that the next run starts a new one.
inline constexpr std::uint64_t LOG_ROTATE_SIZE = 0x80000;

// One entry, prefixes and message, never grows beyond this many characters.
inline constexpr std::size_t LOG_ENTRY_MAX = 500;

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};

// Time sources of the log: a high-resolution counter and the local time of day. Tests replace
// them to get repeatable prefixes and rename suffixes.
struct LogClock {
    std::int64_t (*counter)();
    std::int64_t frequency; // counter ticks per second
    LocalTime (*localTime)();
};

const LogClock& SystemLogClock();

class CProgLog {
public:
    explicit CProgLog(std::filesystem::path fileName = "qir_programmer.log",
                      const LogClock& clock = SystemLogClock());
    ~CProgLog();
    CProgLog(const CProgLog&) = delete;
    CProgLog& operator=(const CProgLog&) = delete;

    // The log of a part that has not been given one: it keeps nothing, echoes nothing and
    // ignores its mask, so that no part needs to ask whether it has a log.
    static CProgLog& Discard();

    void SetLogBits(std::uint32_t bits);
    std::uint32_t GetLogBits() const;

    // One entry with a checked format.
    void Write(std::uint32_t level, const char* fmt, ...) QIR_PRINTF_FORMAT(3, 4);
    // One entry whose message is taken as it stands.
    void WriteText(std::uint32_t level, std::string_view message);

    // Writes the trailer, closes the file and renames a large one (see the destructor). Safe
    // while other threads write: their later entries are dropped. A second call does nothing.
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    // Why an entry could not be written whole (the first time it happened); empty while every
    // entry was.
    std::string Problem() const;
    const std::filesystem::path& FileName() const { return m_fileName; }

    // Whether an entry of this level would be written. Entries that are not cost nothing: no
    // formatting, no lock, no clock read.
    bool Wants(std::uint32_t level) const {
        if (m_bDiscard)
            return false;
        return level == LOG_CONSOLE ||
               ((level == 0 ? LOG_ERROR : level) & m_logBits.load(std::memory_order_relaxed)) != 0;
    }

private:
    struct DiscardTag {};
    explicit CProgLog(DiscardTag);

    void WriteEntry(std::uint32_t level, std::string_view message);
    void WriteRaw(const char* data, std::size_t len);

    std::filesystem::path m_fileName;
    int m_fd = -1;
    bool m_bDiscard = false;
    // Read without the lock by the filter in front of every entry.
    std::atomic<std::uint32_t> m_logBits{LOG_BITS_DEFAULT};
    const LogClock& m_clock;
    std::int64_t m_lastCounter = 0;
    std::int64_t m_currentCounter = 0;
    mutable std::mutex m_mutex; // entries from worker threads are serialised
    std::string m_problem;
};

// What a part keeps for the log it is given: null means the discarding log.
inline CProgLog* LogOrDiscard(CProgLog* log) {
    return log ? log : &CProgLog::Discard();
}

} // namespace qir
