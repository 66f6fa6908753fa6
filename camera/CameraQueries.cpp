/*
 * Builds the request telegrams for the camera-type, firmware-version and info-text queries,
 * decodes their responses from fixed offsets, and pairs the two in one-call exchanges over
 * CCamUpdate::Transfer. Each exchange builds its request and hands Transfer a zero-filled array of
 * that query's response length. It then decodes the array whatever Transfer returned and passes
 * Transfer's result on. Both version-list exchanges share one helper and differ only in the
 * request and the page number.
 */
#include "camera/CameraQueries.h"

#include "camera/CommandCodes.h"

#include <algorithm>
#include <cstring>

namespace qir {

CTelegram BuildGetCamerType() {
    // The bare query has no request field; the page form is one byte longer to carry its page
    // number at offset 4.
    return CTelegram(CMD_GET_CAMERA_TYPE, 5);
}

CTelegram BuildGetFirmwareVersions() {
    return CTelegram(CMD_GET_FIRMWARE_VERSIONS, 5);
}

CTelegram BuildGetFirmwareVersionsPage(std::uint8_t page) {
    CTelegram t(CMD_GET_FIRMWARE_VERSIONS_PAGE, 6);
    t.bytes[4] = page;
    return t;
}

CTelegram BuildGetInfoText(std::uint32_t selector) {
    CTelegram t(CMD_GET_INFO_TEXT, 9);
    // The 32-bit selector fills offsets 4 to 7 of the 9-byte telegram.
    PutU32(t.data() + 4, selector);
    return t;
}

CameraTypeInfo DecodeCamerType(const std::uint8_t* response) {
    CameraTypeInfo info;
    info.camType = GetU16(response + 4);
    info.camSubType = GetU16(response + 6);
    info.serialNumber = GetU32(response + 8);
    return info;
}

FW_VERSION_ENTRY DecodeVersionEntry(const std::uint8_t* bytes) {
    FW_VERSION_ENTRY e{};
    // The 16 name bytes are copied raw, with no terminator check; VersionEntryName stops at the
    // first zero or after 16 bytes.
    std::memcpy(e.name, bytes, sizeof e.name);
    e.minor = bytes[16];
    e.major = bytes[17];
    e.variant = GetU16(bytes + 18);
    return e;
}

std::string VersionEntryName(const FW_VERSION_ENTRY& entry) {
    const char* end = std::find(entry.name, entry.name + sizeof entry.name, '\0');
    return std::string(entry.name, end);
}

FwVersionPage DecodeFirmwareVersionsPage(const std::uint8_t* response, std::uint8_t page) {
    FwVersionPage p;
    p.total = GetU16(response + 4);
    // Both operands are cast to int so the difference can go negative instead of wrapping: total
    // 23 gives 10 slots on page 0, 3 on page 2 and, from -7, 0 on page 3.
    const int remaining = static_cast<int>(p.total) - 10 * static_cast<int>(page);
    p.validSlots = std::clamp(remaining, 0, static_cast<int>(VERSION_LIST_SLOTS));
    // All ten slots are decoded whatever validSlots says; the last ends at 6 + 20 * 10 = 206,
    // inside the 207-byte buffer.
    for (std::size_t i = 0; i < VERSION_LIST_SLOTS; ++i)
        p.entries[i] = DecodeVersionEntry(response + 6 + 20 * i);
    return p;
}

std::string DecodeInfoText(const std::uint8_t* response) {
    const char* text = reinterpret_cast<const char*>(response + 4);
    // Without a terminator the text stops after 40 bytes, at offset 44 of the 45-byte buffer.
    const char* end = std::find(text, text + INFO_TEXT_MAX, '\0');
    return std::string(text, end);
}

Result GetCamerType(CCamUpdate& cam, CameraTypeInfo& info, std::uint32_t timeout) {
    CTelegram q = BuildGetCamerType();
    std::array<std::uint8_t, GET_CAMERA_TYPE_RESPONSE_LENGTH> resp{};
    const Result r = cam.Transfer(q.data(), q.length, resp.data(), resp.size(), timeout);
    info = DecodeCamerType(resp.data());
    return r;
}

namespace {

Result ExchangeVersionList(CCamUpdate& cam, CTelegram q, std::uint8_t pageNumber,
                           FwVersionPage& page, std::uint32_t timeout) {
    std::array<std::uint8_t, VERSION_LIST_RESPONSE_LENGTH> resp{};
    const Result r = cam.Transfer(q.data(), q.length, resp.data(), resp.size(), timeout);
    page = DecodeFirmwareVersionsPage(resp.data(), pageNumber);
    return r;
}

} // namespace

Result GetFirmwareVersions(CCamUpdate& cam, FwVersionPage& page, std::uint32_t timeout) {
    return ExchangeVersionList(cam, BuildGetFirmwareVersions(), 0, page, timeout);
}

Result GetFirmwareVersionsPage(CCamUpdate& cam, std::uint8_t pageNumber, FwVersionPage& page,
                               std::uint32_t timeout) {
    return ExchangeVersionList(cam, BuildGetFirmwareVersionsPage(pageNumber), pageNumber, page,
                               timeout);
}

Result GetInfoText(CCamUpdate& cam, std::uint32_t selector, std::string& text,
                   std::uint32_t timeout) {
    CTelegram q = BuildGetInfoText(selector);
    std::array<std::uint8_t, INFO_TEXT_RESPONSE_LENGTH> resp{};
    const Result r = cam.Transfer(q.data(), q.length, resp.data(), resp.size(), timeout);
    text = DecodeInfoText(resp.data());
    return r;
}

} // namespace qir
