#pragma once
// FX3 boot images, the firmware of the camera's USB controller as its ROM boot loader takes it:
// "CY", an image control byte and an image type byte, then sections of (uint32 length in 32-bit
// words, uint32 load address, data), a section of length 0 whose address is the entry address,
// and a uint32 checksum over the data words.

#include "tools/PacketBuilder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qir {

struct Fx3Section {
    std::uint32_t Address = 0;
    Bytes Data; // padded with zero bytes to a multiple of 4 when written
};

struct Fx3ImageSpec {
    std::uint8_t Control = 0x1C;
    std::uint8_t Type = 0xB0;
    std::vector<Fx3Section> Sections;
    std::uint32_t EntryAddress = 0x40000000u;
    std::optional<std::uint32_t> Checksum; // default: the sum of the data words
};

Bytes BuildFx3Image(const Fx3ImageSpec& spec);
// Length of the file BuildFx3Image(spec) writes.
std::size_t Fx3ImageSize(const Fx3ImageSpec& spec);

// Changes the section data of spec so that the file BuildFx3Image(spec) writes holds bytes at
// offset, and its default checksum covers them. They must all lie in one section's data as
// written, its padding included (the data then grows with zero bytes to take them). Otherwise
// spec stays as it is and the result names the first other record they touch, for example "the
// length and address of sections[1]", or says that they run past the end of the image.
std::optional<std::string> PatchFx3Data(Fx3ImageSpec& spec, std::size_t offset,
                                        std::span<const std::uint8_t> bytes);

} // namespace qir
