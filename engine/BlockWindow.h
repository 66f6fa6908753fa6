#pragma once
// Block arithmetic shared by programming, verify and read-back: a device's image is moved in
// blocks of up to 256 bytes from its window's start offset; a shorter last block is rounded up
// by the device's padding flags. Image offsets map to device addresses by adding BaseAddr.

#include "engine/EngineFlags.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qir {

inline constexpr std::uint32_t BLOCK_SIZE = 256;

// The size of an image buffer for `length` bytes: whole blocks. Above 2^32 - 1 for a length
// that close to 2^32, which no buffer can have.
constexpr std::uint64_t ImageBufferSize(std::uint64_t length) {
    return (length + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE;
}

enum class BlockPadding {
    First, // UPDATE_FLAG_PAD16, else UPDATE_FLAG_PAD256
    Both,  // UPDATE_FLAG_PAD16 and then UPDATE_FLAG_PAD256
};

// Length of the block at `offset` of a window whose last offset is `last` (inclusive). Never more
// than one block: the camera moves at most 256 bytes per command.
inline std::uint16_t BlockLength(std::uint64_t offset, std::uint32_t last, std::uint32_t flags,
                                 BlockPadding padding) {
    if (offset + (BLOCK_SIZE - 1) <= last)
        return BLOCK_SIZE;
    auto length = static_cast<std::uint16_t>(last - offset + 1);
    if (flags & UPDATE_FLAG_PAD16)
        length = static_cast<std::uint16_t>((length & ~0xFu) + 16);
    if ((flags & UPDATE_FLAG_PAD256) &&
        (padding == BlockPadding::Both || !(flags & UPDATE_FLAG_PAD16)))
        length = static_cast<std::uint16_t>((length & ~0xFFu) + 256);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(length, BLOCK_SIZE));
}

// Byte `offset` of an image buffer of `size` bytes; past its end the erased value 0xFF.
inline std::uint8_t ImageByte(const std::uint8_t* image, std::uint32_t size, std::uint64_t offset) {
    return offset < size ? image[offset] : 0xFF;
}

// Copies `length` image bytes from `offset` to `out`, 0xFF for those past the buffer.
inline void CopyImageBlock(const std::uint8_t* image, std::uint32_t size, std::uint64_t offset,
                           std::uint32_t length, std::uint8_t* out) {
    const std::uint64_t inside = offset < size ? std::min<std::uint64_t>(length, size - offset) : 0;
    std::copy_n(image + (inside ? offset : 0), inside, out);
    std::fill(out + inside, out + length, std::uint8_t{0xFF});
}

// 32-bit sum of the image bytes at offsets [from, to), 0xFF for those past the buffer.
inline std::uint32_t ImageSum(const std::uint8_t* image, std::uint32_t size, std::uint64_t from,
                              std::uint64_t to) {
    if (to <= from)
        return 0;
    const std::uint64_t insideEnd = std::min<std::uint64_t>(to, size);
    std::uint32_t sum = 0;
    for (std::uint64_t k = from; k < insideEnd; ++k)
        sum += image[k];
    const std::uint64_t outside = to - std::max(from, insideEnd);
    return sum + static_cast<std::uint32_t>(outside * 0xFF);
}

// Index of the first of `count` bytes that differ between a and b; count when none does.
inline std::uint32_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b,
                                     std::uint32_t count) {
    if (std::memcmp(a, b, count) == 0)
        return count;
    std::uint32_t j = 0;
    while (a[j] == b[j])
        ++j;
    return j;
}

} // namespace qir
