#pragma once
// A file the tool reads that comes from outside: a packet, a camera description, a manifest or
// an image a manifest names. It is opened without blocking, so that a FIFO or a device never
// makes the open wait, and it is readable only when it is a regular file. Anything else (a
// pipe such as /dev/stdin, a device, a directory) opens but reads nothing: its stream is failed
// and empty, so every reader reports its own read error for it rather than waiting forever or
// taking the size of something that has none.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <span>
#include <streambuf>

namespace qir {

class InputFile {
public:
    InputFile() = default;
    explicit InputFile(const std::filesystem::path& path) { Open(path); }
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False when the file cannot be opened at all (missing, no permission).
    bool Open(const std::filesystem::path& path);
    void Close();
    bool IsOpen() const { return m_bOpen; }
    // True for an open regular file, the only kind that reads.
    bool IsRegular() const { return m_pBuffer != nullptr; }
    // Size of a regular file at the open; 0 otherwise.
    std::uint64_t Size() const { return m_qwSize; }
    // Binary stream over the file; failed and empty unless IsRegular().
    std::istream& Stream() { return m_stream; }
    // The open descriptor of a regular file, for reads at a position (ReadAllAt); -1 otherwise.
    // It stays owned here.
    int Descriptor() const { return m_iFd; }

private:
    bool m_bOpen = false;
    std::uint64_t m_qwSize = 0;
    int m_iFd = -1;
    std::unique_ptr<std::streambuf> m_pBuffer;
    std::istream m_stream{nullptr};
};

// All of `out` from position `pos` of fd (pread, resumed after an interruption); false when a
// read fails or the file ends before.
bool ReadAllAt(int fd, std::uint64_t pos, std::span<std::uint8_t> out);

} // namespace qir
