#include "packet/PacketSource.h"

#include <algorithm>
#include <array>

namespace qir {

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

bool PacketSource::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) const {
    if (!Contains(pos, out.size())) {
        return false;
    }
    if (m_pStream == nullptr) {
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(pos), out.size(), out.begin());
        return true;
    }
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
    std::array<std::uint8_t, 64 * 1024> chunk;
    std::uint32_t total = sum;
    while (length > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, chunk.size()));
        const std::span<std::uint8_t> part(chunk.data(), n);
        if (!ReadAt(pos, part)) {
            return false;
        }
        total = SumBytes(part, total);
        pos += n;
        length -= n;
    }
    sum = total;
    return true;
}

std::uint32_t SumBytes(std::span<const std::uint8_t> bytes, std::uint32_t start) {
    std::uint32_t sum = start;
    for (const std::uint8_t b : bytes) {
        sum += b;
    }
    return sum;
}

} // namespace qir
