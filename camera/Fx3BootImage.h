#pragma once
// The FX3 boot image file ("CY" format) as the FX3 ROM boot loader loads it: "CY", a byte of
// image control and one of image type, then sections of uint32 length in 32-bit words, uint32
// load address and the data, ended by a section of length 0 followed by the uint32 entry
// address and the uint32 image checksum (the sum of every section's little-endian data words).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qir {

// The image type byte of an executable image, the only type the FX3 starts.
inline constexpr std::uint8_t FX3_IMAGE_TYPE_EXECUTABLE = 0xB0;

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

// Checks the layout before anything is sent: the "CY" mark, every section lying inside the file
// and the end record. nullopt when any of it is wrong. The type, the entry address and the
// checksum are not looked at here (CheckFx3BootImage does).
std::optional<Fx3BootImage> ParseFx3BootImage(std::vector<std::uint8_t> bytes);
// Reads and parses the file; nullopt when it is missing, unreadable or not a valid image.
std::optional<Fx3BootImage> ReadFx3BootImage(const std::filesystem::path& path);

// Whether the FX3 can start the image once it is in its RAM: the layout as ParseFx3BootImage
// takes it, an executable image (control bit 0 clear, type 0xB0), an entry address inside a
// loaded section and the stored checksum equal to the sum of the data words. nullopt when all
// holds, else a short reason for the log ("checksum 0x... stored, the data sums to 0x...").
std::optional<std::string> CheckFx3BootImage(std::span<const std::uint8_t> bytes);

// The sum of every section's 32-bit little-endian data words, modulo 2^32.
std::uint32_t Fx3DataChecksum(const Fx3BootImage& image);

} // namespace qir
