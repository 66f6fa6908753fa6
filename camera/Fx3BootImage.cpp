/*
 * Parses and checks FX3 boot image files. ParseLayout walks the records from offset 4, storing
 * each section's load address, data offset and byte length, and then reads the entry address and
 * checksum after the end record. ParseFx3BootImage and ReadFx3BootImage stop at the layout.
 * CheckFx3BootImage adds the control-bit, type, entry-address and checksum checks. SumDataWords
 * sums only the data words inside sections, and Fx3DataChecksum applies it to a parsed image.
 */
#include "camera/Fx3BootImage.h"

#include "core/Format.h"
#include "core/InputFile.h"

#include "camera/Telegram.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace qir {

namespace {

// Bit 0 of the image control byte marks a data file rather than executable code.
constexpr std::uint8_t FX3_CONTROL_DATA_FILE = 0x01;

// Fills the sections, entry address and checksum of image from bytes; false with the reason in
// fault when the layout is wrong.
bool ParseLayout(std::span<const std::uint8_t> bytes, Fx3BootImage& image, std::string& fault) {
    // Four bytes are required: the mark plus the control and type bytes that CheckFx3BootImage
    // reads only after this passes.
    if (bytes.size() < 4 || bytes[0] != 0x43 || bytes[1] != 0x59) {
        fault = "no \"CY\" mark at the start";
        return false;
    }
    std::size_t pos = 4;
    // The bound is computed in 64 bits, so pos + n cannot wrap even for a word count near 2^32
    // times 4.
    auto has = [&](std::uint64_t n) { return std::uint64_t{pos} + n <= bytes.size(); };
    for (;;) {
        if (!has(4)) {
            fault = "no end record: the data ends after " + std::to_string(image.sections.size()) +
                    " sections";
            return false;
        }
        const std::uint64_t words = GetU32(bytes.data() + pos);
        pos += 4;
        if (words == 0)
            break;
        // A section reaching beyond the end of the file fails the whole download up front.
        if (!has(4 + words * 4)) { // its load address and data
            fault = FormatText("section %zu (%llu words) reaches beyond the end of the data",
                               image.sections.size(), static_cast<unsigned long long>(words));
            return false;
        }
        const std::uint32_t address = GetU32(bytes.data() + pos);
        pos += 4;
        image.sections.push_back({address, pos, static_cast<std::size_t>(words * 4)});
        pos += static_cast<std::size_t>(words * 4);
    }
    // Two separate checks let the fault name the missing field: with only 4 bytes left, the entry
    // address is there but the checksum is not.
    if (!has(4)) {
        fault = "no entry address after the end record";
        return false;
    }
    if (!has(8)) {
        fault = "no checksum after the entry address";
        return false;
    }
    image.entryAddress = GetU32(bytes.data() + pos);
    image.checksum = GetU32(bytes.data() + pos + 4);
    return true;
}

std::uint32_t SumDataWords(std::span<const std::uint8_t> bytes,
                           const std::vector<Fx3ImageSection>& sections) {
    std::uint32_t sum = 0;
    for (const Fx3ImageSection& section : sections)
        for (std::size_t at = 0; at + 4 <= section.length; at += 4)
            sum += GetU32(bytes.data() + section.offset + at);
    return sum;
}

bool InSection(const Fx3ImageSection& section, std::uint32_t address) {
    // The end is computed in 64 bits, so a section reaching the top of the address space does not
    // wrap: address 0x40000000 with length 0x100 holds 0x400000FF but not 0x40000100.
    return address >= section.address &&
           std::uint64_t{address} < std::uint64_t{section.address} + section.length;
}

} // namespace

std::optional<Fx3BootImage> ParseFx3BootImage(std::vector<std::uint8_t> bytes) {
    Fx3BootImage image;
    std::string fault;
    // The fault text is dropped here; only CheckFx3BootImage returns it.
    if (!ParseLayout(bytes, image, fault))
        return std::nullopt;
    image.bytes = std::move(bytes);
    return image;
}

std::optional<Fx3BootImage> ReadFx3BootImage(const std::filesystem::path& path) {
    InputFile file(path);
    std::istream& in = file.Stream();
    if (!file.IsRegular())
        return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // Only bad() fails: reading to the end sets eof and fail as usual.
    if (in.bad())
        return std::nullopt;
    return ParseFx3BootImage(std::move(bytes));
}

std::optional<std::string> CheckFx3BootImage(std::span<const std::uint8_t> bytes) {
    Fx3BootImage image;
    std::string fault;
    if (!ParseLayout(bytes, image, fault))
        return fault;
    // The FX3 starts executable code only; a data file or another type is never jumped into.
    if ((bytes[2] & FX3_CONTROL_DATA_FILE) != 0)
        return FormatText("image control 0x%02x marks a data file, not executable code", bytes[2]);
    if (bytes[3] != FX3_IMAGE_TYPE_EXECUTABLE)
        return FormatText("image type 0x%02x, not 0x%02x (executable)", bytes[3],
                          FX3_IMAGE_TYPE_EXECUTABLE);
    // An image with no sections fails here, as an entry address in none of 0 sections.
    const bool entryLoaded =
        std::any_of(image.sections.begin(), image.sections.end(),
                    [&](const Fx3ImageSection& s) { return InSection(s, image.entryAddress); });
    if (!entryLoaded)
        return FormatText("entry address 0x%08x lies in none of the %zu loaded sections",
                          image.entryAddress, image.sections.size());
    const std::uint32_t sum = SumDataWords(bytes, image.sections);
    if (sum != image.checksum)
        return FormatText("checksum 0x%08x stored, the data sums to 0x%08x", image.checksum, sum);
    return std::nullopt;
}

std::uint32_t Fx3DataChecksum(const Fx3BootImage& image) {
    return SumDataWords(image.bytes, image.sections);
}

} // namespace qir
