#include "camera/Fx3BootImage.h"

#include "core/InputFile.h"

#include "camera/Telegram.h"

#include <fstream>
#include <iterator>

namespace qir {

std::optional<Fx3BootImage> ParseFx3BootImage(std::vector<std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0x43 || bytes[1] != 0x59)
        return std::nullopt;
    Fx3BootImage image;
    std::size_t pos = 4;
    auto has = [&](std::uint64_t n) { return std::uint64_t{pos} + n <= bytes.size(); };
    for (;;) {
        if (!has(4))
            return std::nullopt;
        const std::uint64_t words = GetU32(bytes.data() + pos);
        pos += 4;
        if (words == 0)
            break;
        if (!has(4))
            return std::nullopt;
        const std::uint32_t address = GetU32(bytes.data() + pos);
        pos += 4;
        // A section reaching beyond the end of the file fails the whole download up front.
        if (!has(words * 4))
            return std::nullopt;
        image.sections.push_back({address, pos, static_cast<std::size_t>(words * 4)});
        pos += static_cast<std::size_t>(words * 4);
    }
    if (!has(8))
        return std::nullopt;
    image.entryAddress = GetU32(bytes.data() + pos);
    image.checksum = GetU32(bytes.data() + pos + 4);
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
    if (in.bad())
        return std::nullopt;
    return ParseFx3BootImage(std::move(bytes));
}

} // namespace qir
