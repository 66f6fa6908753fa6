#pragma once
// The FX3 boot image file ("CY" format) as the FX3 ROM boot loader loads it: "CY", two bytes of
// image control and type (not examined), then sections of uint32 length in 32-bit words,
// uint32 load address and the data, ended by a section of length 0 followed by the uint32
// entry address and the uint32 image checksum (read, not compared).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace qir {

struct Fx3ImageSection {
    std::uint32_t address = 0;
    std::size_t offset = 0; // of the data in the file
    std::size_t length = 0; // bytes
};

struct Fx3BootImage {
    std::vector<std::uint8_t> bytes; // the whole file
    std::vector<Fx3ImageSection> sections;
    std::uint32_t entryAddress = 0;
    std::uint32_t checksum = 0;
};

// Checks the whole image before anything is sent: the "CY" mark, every section lying inside the
// file and the end record. nullopt when any of it is wrong.
std::optional<Fx3BootImage> ParseFx3BootImage(std::vector<std::uint8_t> bytes);
// Reads and parses the file; nullopt when it is missing, unreadable or not a valid image.
std::optional<Fx3BootImage> ReadFx3BootImage(const std::filesystem::path& path);

} // namespace qir
