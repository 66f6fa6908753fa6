#pragma once
// Read access to the bytes of one packet, either held in memory or in an open file stream.
// Every read is checked against the packet's length first, so a reader can never be handed a
// byte from outside the packet.

#include "core/InputFile.h"
#include "packet/ByteSum.h"
#include "packet/SecondPacketScan.h"

#include <cstdint>
#include <istream>
#include <span>

namespace qir {

class PacketSource {
public:
    // The bytes stay owned by the caller and must outlive the source.
    explicit PacketSource(std::span<const std::uint8_t> bytes);
    // The stream stays owned by the caller; its length is measured once here. A stream whose
    // length cannot be found behaves as an empty packet.
    explicit PacketSource(std::istream& stream);
    // A file opened by InputFile, read with pread into one buffer per range (a file shortened
    // meanwhile by another process is a failed read, nothing worse). The file must outlive the
    // source.
    explicit PacketSource(InputFile& file);

    // Searches every chunk a sum reads with pread for a second packet, in the same pass over
    // its bytes (ppgtool's check rides on the reads the consistency check makes anyway). The
    // scan stays owned by the caller; none by default.
    void SetScan(SecondPacketScan* scan) { m_pScan = scan; }

    std::uint64_t Length() const { return m_qwLength; }

    // True when [pos, pos + length) lies inside the packet (no overflow for any arguments).
    bool Contains(std::uint64_t pos, std::uint64_t length) const {
        return pos <= m_qwLength && length <= m_qwLength - pos;
    }

    // Fills out with the bytes at pos. All or nothing: false when any of them lies outside the
    // packet or the stream fails.
    bool ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) const;

    // Adds every byte of [pos, pos + length) to sum (modulo 2^32). False when the range is not
    // inside the packet or cannot be read; sum is then unchanged.
    bool SumRange(std::uint64_t pos, std::uint64_t length, std::uint32_t& sum) const;

private:
    std::span<const std::uint8_t> m_bytes;
    std::istream* m_pStream = nullptr;
    int m_iFd = -1;
    SecondPacketScan* m_pScan = nullptr;
    std::uint64_t m_qwLength = 0;
};

} // namespace qir
