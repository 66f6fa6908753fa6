#pragma once
// The camera queries that the engine and the manager send themselves through Transfer: request
// builders, response lengths and decoders, and one-call forms that do the exchange.
// Decoders read a response buffer as Transfer left it (the telegram without its checksum byte,
// zeros where nothing arrived), so they may be used whatever the exchange's result.

#include "camera/CamUpdate.h"
#include "camera/Telegram.h"

#include <array>
#include <cstdint>
#include <string>

namespace qir {

// Element of the firmware version list (20 bytes on the wire).
struct FW_VERSION_ENTRY {
    char name[16]; // zero-terminated inside the 16 bytes
    std::uint8_t minor;
    std::uint8_t major;
    std::uint16_t variant;
};
static_assert(sizeof(FW_VERSION_ENTRY) == 20);

inline constexpr std::uint32_t GET_CAMERA_TYPE_RESPONSE_LENGTH = 23;
inline constexpr std::uint32_t VERSION_LIST_RESPONSE_LENGTH = 207;
inline constexpr std::uint32_t INFO_TEXT_RESPONSE_LENGTH = 45;
inline constexpr std::size_t VERSION_LIST_SLOTS = 10;
inline constexpr std::size_t INFO_TEXT_MAX = 40;
inline constexpr std::uint32_t CAMERA_QUERY_TIMEOUT = 200;

// Info text selectors.
inline constexpr std::uint32_t INFO_TEXT_CAMERA_NAME = 1;
inline constexpr std::uint32_t INFO_TEXT_FIRST_DEVICE = 0x10000;
inline constexpr std::uint32_t INFO_TEXT_OTHER_DEVICE = 0x10001;
inline constexpr std::uint32_t INFO_TEXT_DEVICE_BASE = 0x20000; // + DevNum

struct CameraTypeInfo {
    std::uint16_t camType = 0;
    std::uint16_t camSubType = 0;
    std::uint32_t serialNumber = 0;
};

// One page of the version list: `total` devices in the camera over all pages, `validSlots`
// entries of this page (min(total - 10 * page, 10), never negative).
struct FwVersionPage {
    std::uint16_t total = 0;
    int validSlots = 0;
    std::array<FW_VERSION_ENTRY, VERSION_LIST_SLOTS> entries{};
};

CTelegram BuildGetCamerType();
CTelegram BuildGetFirmwareVersions();
CTelegram BuildGetFirmwareVersionsPage(std::uint8_t page);
CTelegram BuildGetInfoText(std::uint32_t selector);

CameraTypeInfo DecodeCamerType(const std::uint8_t* response);
FW_VERSION_ENTRY DecodeVersionEntry(const std::uint8_t* bytes);
// The device name of an entry as text (at most 16 characters).
std::string VersionEntryName(const FW_VERSION_ENTRY& entry);
FwVersionPage DecodeFirmwareVersionsPage(const std::uint8_t* response, std::uint8_t page);
// The text from offset 4 up to its terminator, at most 40 bytes.
std::string DecodeInfoText(const std::uint8_t* response);

// Exchanges. Each sends its query and decodes the response buffer whatever the result.
Result GetCamerType(CCamUpdate& cam, CameraTypeInfo& info,
                    std::uint32_t timeout = CAMERA_QUERY_TIMEOUT);
Result GetFirmwareVersions(CCamUpdate& cam, FwVersionPage& page,
                           std::uint32_t timeout = CAMERA_QUERY_TIMEOUT);
Result GetFirmwareVersionsPage(CCamUpdate& cam, std::uint8_t pageNumber, FwVersionPage& page,
                               std::uint32_t timeout = CAMERA_QUERY_TIMEOUT);
Result GetInfoText(CCamUpdate& cam, std::uint32_t selector, std::string& text,
                   std::uint32_t timeout = CAMERA_QUERY_TIMEOUT);

} // namespace qir
