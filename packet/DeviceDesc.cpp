/*
 * Converts an 84-byte device record between its on-file bytes and DEVICE_DESC, and reads and
 * writes its 16-character text fields. Decode and Encode go through one table of fixed offsets in
 * the same order: three 16-byte texts copied byte for byte, then nine 32-bit little-endian
 * numbers. TextOf and SetText work on the decoded Text arrays and handle the zero terminator,
 * while the bytes themselves keep whatever the file held.
 */
#include "packet/DeviceDesc.h"

#include "packet/ByteOrder.h"

#include <algorithm>

namespace qir {

namespace {
// Byte offsets inside the record: the three texts fill bytes 0..47, and the nine numbers follow in
// 4-byte steps from 48 up to 80.
constexpr std::size_t OFF_TEXT1 = 0;
constexpr std::size_t OFF_NAME = 16;
constexpr std::size_t OFF_TEXT2 = 32;
constexpr std::size_t OFF_DEVNUM = 48;
constexpr std::size_t OFF_DEVCODE = 52;
constexpr std::size_t OFF_RESERVED = 56;
constexpr std::size_t OFF_ERASETIME = 60;
constexpr std::size_t OFF_FLAGS = 64;
constexpr std::size_t OFF_OPTIONS = 68;
constexpr std::size_t OFF_STARTADDR = 72;
constexpr std::size_t OFF_ENDADDR = 76;
constexpr std::size_t OFF_BASEADDR = 80;
// These checks tie the table to TEXT_SIZE and SIZE, so changing either without moving the offsets
// stops the build.
static_assert(OFF_NAME == OFF_TEXT1 + DEVICE_DESC::TEXT_SIZE);
static_assert(OFF_DEVNUM == OFF_TEXT2 + DEVICE_DESC::TEXT_SIZE);
static_assert(OFF_BASEADDR + 4 == DEVICE_DESC::SIZE);

void DecodeText(std::span<const std::uint8_t, DEVICE_DESC::SIZE> bytes, std::size_t offset,
                DEVICE_DESC::Text& text) {
    // All 16 bytes are copied unchanged, including the zero byte and anything after it, so a
    // decode followed by an encode gives back the same bytes.
    std::transform(bytes.begin() + offset, bytes.begin() + offset + DEVICE_DESC::TEXT_SIZE,
                   text.begin(), [](std::uint8_t b) { return static_cast<char>(b); });
}

void EncodeText(std::span<std::uint8_t, DEVICE_DESC::SIZE> bytes, std::size_t offset,
                const DEVICE_DESC::Text& text) {
    std::transform(text.begin(), text.end(), bytes.begin() + offset,
                   [](char c) { return static_cast<std::uint8_t>(c); });
}
} // namespace

DEVICE_DESC DEVICE_DESC::Decode(std::span<const std::uint8_t, SIZE> bytes) {
    DEVICE_DESC d;
    DecodeText(bytes, OFF_TEXT1, d.Text1);
    DecodeText(bytes, OFF_NAME, d.Name);
    DecodeText(bytes, OFF_TEXT2, d.Text2);
    d.DevNum = LoadLe32(bytes, OFF_DEVNUM);
    d.DevCode = LoadLe32(bytes, OFF_DEVCODE);
    d.Reserved = LoadLe32(bytes, OFF_RESERVED);
    d.EraseTime = LoadLe32(bytes, OFF_ERASETIME);
    d.Flags = LoadLe32(bytes, OFF_FLAGS);
    d.Options = LoadLe32(bytes, OFF_OPTIONS);
    d.StartAddr = LoadLe32(bytes, OFF_STARTADDR);
    d.EndAddr = LoadLe32(bytes, OFF_ENDADDR);
    d.BaseAddr = LoadLe32(bytes, OFF_BASEADDR);
    return d;
}

void DEVICE_DESC::Encode(std::span<std::uint8_t, SIZE> bytes) const {
    EncodeText(bytes, OFF_TEXT1, Text1);
    EncodeText(bytes, OFF_NAME, Name);
    EncodeText(bytes, OFF_TEXT2, Text2);
    StoreLe32(bytes, OFF_DEVNUM, DevNum);
    StoreLe32(bytes, OFF_DEVCODE, DevCode);
    StoreLe32(bytes, OFF_RESERVED, Reserved);
    StoreLe32(bytes, OFF_ERASETIME, EraseTime);
    StoreLe32(bytes, OFF_FLAGS, Flags);
    StoreLe32(bytes, OFF_OPTIONS, Options);
    StoreLe32(bytes, OFF_STARTADDR, StartAddr);
    StoreLe32(bytes, OFF_ENDADDR, EndAddr);
    StoreLe32(bytes, OFF_BASEADDR, BaseAddr);
}

std::string_view TextOf(const DEVICE_DESC::Text& text) {
    const auto end = std::find(text.begin(), text.end(), '\0');
    // The view is built from data() and a length rather than as a C string, because a field with
    // no zero byte must yield all 16 characters.
    return std::string_view(text.data(), static_cast<std::size_t>(end - text.begin()));
}

void SetText(DEVICE_DESC::Text& text, std::string_view value) {
    // The whole field is cleared first so that no characters of an older, longer value remain. At
    // most 15 characters are copied, so an 18-character value keeps only its first 15, and byte 15
    // stays zero.
    text.fill('\0');
    std::copy_n(value.begin(), std::min(value.size(), text.size() - 1), text.begin());
}

} // namespace qir
