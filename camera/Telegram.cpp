#include "camera/Telegram.h"

#include <algorithm>
#include <cstring>

namespace qir {

std::uint8_t TelegramSum(std::span<const std::uint8_t> bytes) {
    // Summed wide, so that the compiler can vectorise it; modulo 256 at the end is the same.
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return static_cast<std::uint8_t>(sum);
}

CTelegram::CTelegram(std::uint16_t code, std::uint16_t totalLength) : length(totalLength) {
    std::memset(bytes.data(), 0, std::min(PaddedLength(totalLength), bytes.size()));
    PutU16(bytes.data(), code);
    PutU16(bytes.data() + 2, totalLength);
}

void CTelegram::Seal() {
    if (length < 1 || length > bytes.size())
        return;
    bytes[length - 1u] = TelegramSum({bytes.data(), static_cast<std::size_t>(length - 1u)});
}

} // namespace qir
