/*
 * Turns an FX3 image spec into the bytes of a boot image, gives that image's length without
 * building it, and edits a spec so that the built image holds given bytes at a file offset.
 * BuildFx3Image writes the four-byte header, then for each section a word count and address
 * followed by its data padded to four bytes, then the end record and the checksum. Fx3ImageSize
 * and PatchFx3Data repeat the same layout arithmetic, so the three must change together or patch
 * offsets will stop matching the built file.
 */
#include "tools/Fx3Image.h"

#include "packet/ByteOrder.h"

#include <algorithm>

namespace qir {

namespace {
void AppendLe32(Bytes& out, std::uint32_t value) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    StoreLe32(out, at, value);
}

std::size_t PaddedSize(const Bytes& data) {
    // Rounds up to whole 32-bit words: 5 bytes give 8, 8 stay 8, and an empty section stays 0.
    return (data.size() + 3) / 4 * 4;
}

constexpr std::size_t HEADER_SIZE = 4;         // "CY", control, type
constexpr std::size_t SECTION_HEADER_SIZE = 8; // length in words, load address
constexpr std::size_t END_RECORD_SIZE = 8;     // length 0, entry address
constexpr std::size_t CHECKSUM_SIZE = 4;
} // namespace

Bytes BuildFx3Image(const Fx3ImageSpec& spec) {
    Bytes out{'C', 'Y', spec.Control, spec.Type};
    std::uint32_t sum = 0;
    for (const Fx3Section& section : spec.Sections) {
        // Pads a copy so the spec keeps its unpadded data, and the last partial word is summed
        // with zero bytes in its unused positions.
        Bytes data = section.Data;
        data.resize(PaddedSize(data), 0);
        AppendLe32(out, static_cast<std::uint32_t>(data.size() / 4));
        AppendLe32(out, section.Address);
        for (std::size_t i = 0; i < data.size(); i += 4) {
            // The sum is a uint32, so it wraps modulo 2^32 over all data words of all sections.
            sum += LoadLe32(data, i);
        }
        out.insert(out.end(), data.begin(), data.end());
    }
    AppendLe32(out, 0);
    AppendLe32(out, spec.EntryAddress);
    // A checksum set in the spec is written as it stands, even when it differs from the computed
    // sum.
    AppendLe32(out, spec.Checksum.value_or(sum));
    return out;
}

std::size_t Fx3ImageSize(const Fx3ImageSpec& spec) {
    std::size_t size = HEADER_SIZE + END_RECORD_SIZE + CHECKSUM_SIZE;
    for (const Fx3Section& section : spec.Sections) {
        size += SECTION_HEADER_SIZE + PaddedSize(section.Data);
    }
    return size;
}

std::optional<std::string> PatchFx3Data(Fx3ImageSpec& spec, std::size_t offset,
                                        std::span<const std::uint8_t> bytes) {
    const std::size_t size = Fx3ImageSize(spec);
    // Tests offset first so that size - offset cannot wrap: with size 32, offset 30 and 3 bytes, 2
    // < 3 is refused, and offset 33 is refused before subtracting.
    if (offset > size || size - offset < bytes.size()) {
        return "past the end of the image";
    }
    // An empty range inside the image touches nothing, so it succeeds without changing the spec,
    // even at offset == size.
    if (bytes.empty()) {
        return std::nullopt;
    }
    const std::size_t end = offset + bytes.size();
    const auto touches = [&](std::size_t begin, std::size_t length) {
        // Half-open overlap of [offset, end) with [begin, begin + length).
        return offset < begin + length && begin < end;
    };
    if (touches(0, HEADER_SIZE)) {
        return "the header (\"CY\", control and type)";
    }
    std::size_t pos = HEADER_SIZE;
    for (std::size_t i = 0; i < spec.Sections.size(); ++i) {
        if (touches(pos, SECTION_HEADER_SIZE)) {
            return "the length and address of sections[" + std::to_string(i) + "]";
        }
        pos += SECTION_HEADER_SIZE;
        Bytes& data = spec.Sections[i].Data;
        const std::size_t padded = PaddedSize(data);
        // The whole range must sit inside one section's padded data; a range crossing into the
        // next header fails here and is reported at the next record.
        if (offset >= pos && end <= pos + padded) {
            const std::size_t at = offset - pos;
            // Growth stays within the padding (at + size <= padded), so the image length and every
            // later offset stay the same: data of 5 bytes at pos 12, a patch at 18 of 2 bytes
            // gives at 6 and data of 8 bytes.
            if (data.size() < at + bytes.size()) {
                data.resize(at + bytes.size(), 0);
            }
            std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
            return std::nullopt;
        }
        pos += padded;
    }
    if (touches(pos, END_RECORD_SIZE)) {
        return "the end record (length 0 and entry address)";
    }
    // After the bound check, the only bytes left past the end record are the checksum.
    return "the checksum";
}

} // namespace qir
