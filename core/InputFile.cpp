/*
 * Opens a file with POSIX calls. Only for a regular file is the descriptor handed to a libstdc++
 * stdio_filebuf, which becomes the stream's buffer; anything else is closed at once and the stream
 * gets badbit. Open always closes the previous file first. ReadAllAt reads at an absolute position
 * with pread, so it does not move the descriptor's offset.
 */
#include "core/InputFile.h"

#include <ext/stdio_filebuf.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qir {

InputFile::~InputFile() {
    m_stream.rdbuf(nullptr);
}

void InputFile::Close() {
    m_stream.rdbuf(nullptr);
    m_pBuffer.reset();
    m_bOpen = false;
    m_qwSize = 0;
    m_iFd = -1;
}

bool InputFile::Open(const std::filesystem::path& path) {
    Close();

    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    // From here Open succeeds even for a file that is not regular, so IsOpen is true while
    // IsRegular stays false.
    m_bOpen = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_stream.setstate(std::ios::badbit);
        return true;
    }
    // Reads of a regular file never wait on another party; clear the flag all the same.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The buffer owns the descriptor from here on and closes it.
    m_pBuffer =
        std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary);
    m_qwSize = static_cast<std::uint64_t>(st.st_size);
    m_iFd = fd;
    m_stream.rdbuf(m_pBuffer.get());
    // Clears a badbit left by an earlier open of a non-regular file, since Close does not reset
    // the stream's state.
    m_stream.clear();
    return true;
}

bool ReadAllAt(int fd, std::uint64_t pos, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(pos + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before out was filled.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace qir
