/*
 * Converts the 7280-byte device block between its little-endian file form and the DeviceBlock
 * struct. Decode and Encode walk the same fixed offsets in the same order: eleven 32-bit scalars,
 * sixteen camera-type entries, a reserved area, sixty-four device records, thirty-two version
 * ranges and a final reserved area. The static_asserts tie each offset to the sizes of the areas
 * before it, so a changed size in the header stops the build instead of shifting fields. Reserved
 * bytes are copied unchanged both ways, so decoding and re-encoding a block keeps them.
 */
#include "packet/DeviceBlock.h"

#include "packet/ByteOrder.h"

#include <algorithm>

namespace qir {

namespace {
// Byte offsets of each area within the block; the scalar offsets step by 4 from 0.
constexpr std::size_t OFF_DEVICE_COUNT = 0;
constexpr std::size_t OFF_SERIAL = 4;
constexpr std::size_t OFF_VARIANT = 8;
constexpr std::size_t OFF_REBOOT_WAIT = 12;
constexpr std::size_t OFF_RECONNECT = 16;
constexpr std::size_t OFF_SELECT = 20;
constexpr std::size_t OFF_DESELECT = 24;
constexpr std::size_t OFF_FLASH_WRITE = 28;
constexpr std::size_t OFF_FLASH_READ = 32;
constexpr std::size_t OFF_EEPROM_WRITE = 36;
constexpr std::size_t OFF_EEPROM_READ = 40;
constexpr std::size_t OFF_CAM_TYPES = 44;
constexpr std::size_t OFF_RESERVED1 = 108;
// 620 = 108 + 512 reserved bytes; the static_assert below makes each DEVICE_DESC 84 bytes, since
// 620 + 64 * 84 = 5996.
constexpr std::size_t OFF_DEVICES = 620;
constexpr std::size_t OFF_VERSION_RANGES = 5996;
// 5996 + 32 * 12 = 6380, and 6380 + 900 reserved bytes ends the block at 7280.
constexpr std::size_t OFF_RESERVED2 = 6380;

static_assert(OFF_EEPROM_READ + 4 == OFF_CAM_TYPES);
static_assert(OFF_CAM_TYPES + DeviceBlock::MAX_CAM_TYPES * CamTypeEntry::SIZE == OFF_RESERVED1);
static_assert(OFF_RESERVED1 + std::tuple_size_v<decltype(DeviceBlock::Reserved1)> == OFF_DEVICES);
static_assert(OFF_DEVICES + DeviceBlock::MAX_DEVICES * DEVICE_DESC::SIZE == OFF_VERSION_RANGES);
static_assert(OFF_VERSION_RANGES + DeviceBlock::MAX_VERSION_RANGES * VersionRange::SIZE ==
              OFF_RESERVED2);
static_assert(OFF_RESERVED2 + std::tuple_size_v<decltype(DeviceBlock::Reserved2)> ==
              DeviceBlock::SIZE);

// Fields of a VersionRange, in file order.
constexpr std::size_t RANGE_FIELDS = 6;
static_assert(RANGE_FIELDS * 2 == VersionRange::SIZE);

// Pointers to the six fields in file order, so one loop reads or writes them two bytes apart.
std::array<std::uint16_t*, RANGE_FIELDS> FieldsOf(VersionRange& r) {
    return {&r.UpgradeMin,   &r.UpgradeMax, &r.DowngradeMin,
            &r.DowngradeMax, &r.VariantMin, &r.VariantMax};
}
std::array<const std::uint16_t*, RANGE_FIELDS> FieldsOf(const VersionRange& r) {
    return {&r.UpgradeMin,   &r.UpgradeMax, &r.DowngradeMin,
            &r.DowngradeMax, &r.VariantMin, &r.VariantMax};
}

// The eleven 32-bit fields at the start of the block, in file order.
template <class Block> auto ScalarsOf(Block& b) {
    // Taking the block as a template parameter yields pointers to const for a const block, so
    // Encode and Decode share this one list.
    return std::array{&b.DeviceCount,        &b.SerialNumber,      &b.CameraVariant,
                      &b.RebootWait,         &b.ReconnectTimeout,  &b.SelectTimeout,
                      &b.DeselectTimeout,    &b.FlashWriteTimeout, &b.FlashReadTimeout,
                      &b.EepromWriteTimeout, &b.EepromReadTimeout};
}
static_assert(OFF_DEVICE_COUNT + 11 * 4 == OFF_CAM_TYPES);
static_assert(OFF_SERIAL == 4 && OFF_VARIANT == 8 && OFF_REBOOT_WAIT == 12 && OFF_RECONNECT == 16 &&
              OFF_SELECT == 20 && OFF_DESELECT == 24 && OFF_FLASH_WRITE == 28 &&
              OFF_FLASH_READ == 32 && OFF_EEPROM_WRITE == 36);
} // namespace

DeviceBlock DeviceBlock::Decode(std::span<const std::uint8_t, SIZE> bytes) {
    DeviceBlock b;
    std::size_t offset = OFF_DEVICE_COUNT;
    for (std::uint32_t* field : ScalarsOf(b)) {
        *field = LoadLe32(bytes, offset);
        offset += 4;
    }
    for (std::size_t i = 0; i < MAX_CAM_TYPES; ++i) {
        const std::size_t at = OFF_CAM_TYPES + i * CamTypeEntry::SIZE;
        b.CamTypes[i].CamType = LoadLe16(bytes, at);
        b.CamTypes[i].SubType = LoadLe16(bytes, at + 2);
    }
    std::copy_n(bytes.begin() + OFF_RESERVED1, b.Reserved1.size(), b.Reserved1.begin());
    // All 64 device records are decoded, including those at or beyond DeviceCount, so unused slots
    // survive a round trip.
    for (std::size_t i = 0; i < MAX_DEVICES; ++i) {
        // first<SIZE>() turns the subspan into a fixed-extent span, which DEVICE_DESC::Decode
        // takes.
        b.Devices[i] = DEVICE_DESC::Decode(
            bytes.subspan(OFF_DEVICES + i * DEVICE_DESC::SIZE).first<DEVICE_DESC::SIZE>());
    }
    for (std::size_t i = 0; i < MAX_VERSION_RANGES; ++i) {
        std::size_t at = OFF_VERSION_RANGES + i * VersionRange::SIZE;
        for (std::uint16_t* field : FieldsOf(b.VersionRanges[i])) {
            *field = LoadLe16(bytes, at);
            at += 2;
        }
    }
    std::copy_n(bytes.begin() + OFF_RESERVED2, b.Reserved2.size(), b.Reserved2.begin());
    return b;
}

// Writes the fields in the same order and at the same offsets as Decode reads them.
void DeviceBlock::Encode(std::span<std::uint8_t, SIZE> bytes) const {
    std::size_t offset = OFF_DEVICE_COUNT;
    for (const std::uint32_t* field : ScalarsOf(*this)) {
        StoreLe32(bytes, offset, *field);
        offset += 4;
    }
    for (std::size_t i = 0; i < MAX_CAM_TYPES; ++i) {
        const std::size_t at = OFF_CAM_TYPES + i * CamTypeEntry::SIZE;
        StoreLe16(bytes, at, CamTypes[i].CamType);
        StoreLe16(bytes, at + 2, CamTypes[i].SubType);
    }
    std::copy(Reserved1.begin(), Reserved1.end(), bytes.begin() + OFF_RESERVED1);
    for (std::size_t i = 0; i < MAX_DEVICES; ++i) {
        Devices[i].Encode(
            bytes.subspan(OFF_DEVICES + i * DEVICE_DESC::SIZE).first<DEVICE_DESC::SIZE>());
    }
    for (std::size_t i = 0; i < MAX_VERSION_RANGES; ++i) {
        std::size_t at = OFF_VERSION_RANGES + i * VersionRange::SIZE;
        for (const std::uint16_t* field : FieldsOf(VersionRanges[i])) {
            StoreLe16(bytes, at, *field);
            at += 2;
        }
    }
    std::copy(Reserved2.begin(), Reserved2.end(), bytes.begin() + OFF_RESERVED2);
}

} // namespace qir
