/*
 * Keeps one table of every command code the tool sends together with a readable name. The table is
 * handed out whole and searched linearly by CommandName, which first masks off the response bits
 * and then falls back to a device-selection or unknown label.
 */
#include "camera/CommandNames.h"

namespace qir {
namespace {

constexpr CommandNameEntry kNames[] = {
    {CMD_RELEASE_DEVICE, "release device"},
    {CMD_FX3_RESET_TO_BOOT, "restart FX3 into its ROM boot loader"},
    {CMD_ERASE_FLASH, "erase flash"},
    {CMD_WRITE_FLASH, "write flash"},
    {CMD_READ_FLASH, "read flash"},
    {CMD_ERASE_EEPROM, "erase EEPROM"},
    {CMD_READ_EEPROM, "read EEPROM"},
    {CMD_WRITE_EEPROM, "write EEPROM"},
    {CMD_VERIFY_CHECKSUM, "verify checksum"},
    {CMD_GET_CHECKSUM, "get checksum"},
    {CMD_QUERY_BOOTLOADER, "query boot loader"},
    {CMD_SET_FW_VALIDATION, "set firmware validation"},
    {CMD_REBOOT_APPLICATION, "reboot to application"},
    {CMD_REBOOT_BOOTLOADER, "reboot to boot loader"},
    {CMD_CAMERA_INFO, "camera info"},
    {CMD_PROBE_FOLLOW_UP, "probe follow-up"},
    {CMD_GET_CAMERA_TYPE, "get camera type"},
    {CMD_GET_FIRMWARE_VERSIONS, "get firmware versions"},
    {CMD_GET_FIRMWARE_VERSIONS_PAGE, "get firmware versions page"},
    {CMD_GET_INFO_TEXT, "get info text"},
    {CMD_STREAM_SYNC, "stream sync"},
};

constexpr std::uint16_t DEV_CODE_BIT = 0x8000;

} // namespace

std::span<const CommandNameEntry> CommandNames() {
    return kNames;
}

std::string CommandName(std::uint16_t code) {
    // The mask drops the ok and error bits: a success answer 0x0190 and an error answer 0x01D0
    // both give 0x0110, "get camera type".
    const std::uint16_t command = code & RESPONSE_CODE_MASK;
    for (const CommandNameEntry& e : kNames)
        if (e.code == command)
            return e.name;
    // Checked after the table, so any unlisted code with bit 15 set, such as FX3_DEV_CODE, is a
    // device selection.
    if (command & DEV_CODE_BIT)
        return "select device";
    return "unknown command";
}

} // namespace qir
