#pragma once
// A read-only mapping of part of an open regular file, to read a large file without copying
// it. Another process may shorten the file while it is mapped; touching a page past the new
// end then raises SIGBUS, which would end the whole program. Read() turns that signal into a
// failed read of the calling thread.

#include <cstdint>
#include <span>

namespace qir {

class MappedRange {
public:
    // Maps [offset, offset + length) of fd; IsMapped() is false when the system refuses.
    MappedRange(int fd, std::uint64_t offset, std::uint64_t length);
    ~MappedRange();
    MappedRange(const MappedRange&) = delete;
    MappedRange& operator=(const MappedRange&) = delete;

    bool IsMapped() const { return m_pBase != nullptr; }

    // Calls read(bytes, context) over the mapped bytes. False when a page could not be read;
    // read is then left at that page. read must own nothing that needs destroying, since it
    // is left without unwinding.
    using Reader = void (*)(std::span<const std::uint8_t> bytes, void* context);
    bool Read(Reader read, void* context) const;

private:
    void* m_pBase = nullptr;
    std::uint64_t m_qwMapped = 0; // bytes mapped, from the page the range starts in
    std::uint64_t m_qwSkip = 0;   // bytes of that page before the range
    std::uint64_t m_qwLength = 0;
};

} // namespace qir
