#include "packet/PacketSource.h"

#include "core/MappedRange.h"

#include <algorithm>
#include <memory>

namespace qir {

namespace {

// Below this, a mapping costs more than the copy it saves.
constexpr std::uint64_t MAPPED_SUM_MINIMUM = 1024 * 1024;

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
    if (m_iFd >= 0 && length >= MAPPED_SUM_MINIMUM) {
        const MappedRange mapping(m_iFd, pos, length);
        if (mapping.IsMapped()) {
            std::uint32_t total = sum;
            const auto add = [](std::span<const std::uint8_t> bytes, void* context) {
                auto* running = static_cast<std::uint32_t*>(context);
                *running = SumBytes(bytes, *running);
            };
            // A file shortened meanwhile by another process cannot be read to its end.
            if (!mapping.Read(add, &total)) {
                return false;
            }
            sum = total;
            return true;
        }
    }
    // One seek, then sequential reads into a buffer that stays in the processor's cache.
    constexpr std::size_t CHUNK = 256 * 1024;
    const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, CHUNK)));
    m_pStream->clear();
    if (!m_pStream->seekg(static_cast<std::streamoff>(pos), std::ios::beg)) {
        return false;
    }
    std::uint32_t total = sum;
    while (length > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, CHUNK));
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
