#include "packet/PacketSource.h"

#include <algorithm>
#include <memory>

namespace qir {

namespace {

// The buffer a range is read into: large enough that a read costs little more than the copy,
// small enough to stay in the processor's cache while it is summed.
constexpr std::size_t READ_CHUNK = 256 * 1024;

} // namespace

PacketSource::PacketSource(std::span<const std::uint8_t> bytes)
    : m_bytes(bytes), m_qwLength(bytes.size()) {}

PacketSource::PacketSource(std::istream& stream) : m_pStream(&stream) {
    stream.clear();
    if (!stream.seekg(0, std::ios::end)) {
        return;
    }
    const std::streamoff end = stream.tellg();
    if (end > 0) {
        m_qwLength = static_cast<std::uint64_t>(end);
    }
}

PacketSource::PacketSource(InputFile& file) : PacketSource(file.Stream()) {
    m_iFd = file.Descriptor();
}

bool PacketSource::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) const {
    if (!Contains(pos, out.size())) {
        return false;
    }
    if (m_pStream == nullptr) {
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(pos), out.size(), out.begin());
        return true;
    }
    if (m_iFd >= 0)
        return ReadAllAt(m_iFd, pos, out);
    m_pStream->clear();
    if (!m_pStream->seekg(static_cast<std::streamoff>(pos), std::ios::beg)) {
        return false;
    }
    m_pStream->read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return m_pStream->gcount() == static_cast<std::streamsize>(out.size());
}

bool PacketSource::SumRange(std::uint64_t pos, std::uint64_t length, std::uint32_t& sum) const {
    if (!Contains(pos, length)) {
        return false;
    }
    if (m_pStream == nullptr) {
        sum = SumBytes(m_bytes.subspan(pos, length), sum);
        return true;
    }
    const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, READ_CHUNK)));
    std::uint32_t total = sum;
    if (m_iFd >= 0) {
        // One pass with pread: a file shortened meanwhile ends the read early, a failed read.
        for (std::uint64_t at = pos; at < pos + length;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(pos + length - at, READ_CHUNK));
            const std::span<std::uint8_t> bytes(chunk.get(), n);
            if (!ReadAllAt(m_iFd, at, bytes))
                return false;
            total = m_pScan ? m_pScan->SumAndSearch(at, bytes, total) : SumBytes(bytes, total);
            at += n;
        }
        sum = total;
        return true;
    }
    // One seek, then sequential reads into a buffer that stays in the processor's cache.
    m_pStream->clear();
    if (!m_pStream->seekg(static_cast<std::streamoff>(pos), std::ios::beg)) {
        return false;
    }
    while (length > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, READ_CHUNK));
        m_pStream->read(reinterpret_cast<char*>(chunk.get()), static_cast<std::streamsize>(n));
        if (m_pStream->gcount() != static_cast<std::streamsize>(n)) {
            return false;
        }
        total = SumBytes(std::span(chunk.get(), n), total);
        length -= n;
    }
    sum = total;
    return true;
}

} // namespace qir
