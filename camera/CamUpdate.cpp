/*
 * Implements the command members of CCamUpdate. Each builds a CTelegram with its code and length,
 * puts its parameters at fixed offsets and hands it to the virtual Transfer. Block writes and
 * reads instead seal the telegram themselves and go through TransferBlock. TransferBlock's default
 * routes the answer through AnswerWindow::Take, which copies a slice of the response and
 * zero-fills the rest. Query commands unpack 32-bit words from offsets 4, 8 and 12, and only on
 * success.
 */
#include "camera/CamUpdate.h"

#include "camera/CommandCodes.h"
#include "camera/Telegram.h"
#include "core/Settings.h"
#include "core/TickClock.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qir {
namespace {

constexpr std::uint16_t CONTROL_REQUEST_LENGTH = 13;
constexpr std::uint32_t CONTROL_RESPONSE_LENGTH = 17;
constexpr std::uint32_t WRITE_RESPONSE_LENGTH = 15;
constexpr std::uint32_t READ_RESPONSE_LENGTH = 269;
constexpr std::uint32_t QUERY_TIMEOUT = 200;
// Offset of the first data byte in a read response; ReadBlock copies `count` bytes from here.
constexpr std::uint32_t READ_DATA_OFFSET = 12;

// Shared range check of WriteBlock and ReadBlock, applied before any telegram is built.
bool ValidBlockCount(std::uint16_t count) {
    return count >= 1 && count <= TELEGRAM_MAX_BLOCK;
}

} // namespace

CCamUpdate::~CCamUpdate() = default;

// Copies response bytes [from, from + size) clipped to the first `handed`, then zero-fills the
// rest. Example: from 12, size 256, handed 100 gives 88 camera bytes and 168 zeros; with handed 12
// or less, all 256 are zeros.
void AnswerWindow::Take(const std::uint8_t* response, std::uint32_t handed, Result result) const {
    // With no destination, or a failed exchange when onFailureToo is false, `out` is left exactly
    // as it was.
    if (out == nullptr || (result != RESULT_OK && !onFailureToo))
        return;
    const std::uint32_t end = std::min(handed, from + size);
    // The clip keeps `have` at 0 instead of wrapping when the handed bytes end before `from`.
    const std::uint32_t have = end > from ? end - from : 0;
    std::memcpy(out, response + from, have);
    if (have < size)
        std::memset(out + have, 0, size - have);
}

Result CCamUpdate::TransferBlock(CTelegram& command, std::uint32_t responseLength,
                                 const AnswerWindow& answer, std::uint32_t timeout) {
    // Transfer hands on only what the camera answered; the rest reads as zeros.
    const std::uint32_t handed = std::min<std::uint32_t>(responseLength, TELEGRAM_BUFFER_SIZE);
    std::array<std::uint8_t, TELEGRAM_BUFFER_SIZE> response;
    // Only the first `handed` bytes are cleared, and Take never reads past them.
    std::memset(response.data(), 0, handed);
    const Result r = Transfer(command.data(), command.length,
                              answer.out ? response.data() : nullptr, responseLength, timeout);
    // Take runs on failure too, which is how ReadFlash hands on zeros or a partial response.
    answer.Take(response.data(), handed, r);
    return r;
}

// Sends a bare 13-byte command and discards the response; only the result is returned.
Result CCamUpdate::ControlCommand(std::uint16_t code, std::uint32_t timeout) {
    CTelegram cmd(code, CONTROL_REQUEST_LENGTH);
    std::array<std::uint8_t, CONTROL_RESPONSE_LENGTH> resp{};
    return Transfer(cmd.data(), cmd.length, resp.data(), CONTROL_RESPONSE_LENGTH, timeout);
}

Result CCamUpdate::ExpectNotSupported(std::uint16_t code, std::uint32_t timeout) {
    // Only the bits in MASK_EXPECT_CLASS are compared, so any variant within a class matches.
    const Result r1 = ControlCommand(code, timeout) & MASK_EXPECT_CLASS;
    // This refusal class is settled by the follow-up probe: its rejection as not supported counts
    // as success.
    if (r1 == CAM_REFUSED_PROBE) {
        CTelegram probe(CMD_PROBE_FOLLOW_UP, 7);
        std::array<std::uint8_t, 7> resp{};
        const Result r2 = Transfer(probe.data(), probe.length, resp.data(), resp.size(), timeout) &
                          MASK_EXPECT_CLASS;
        return r2 == FIRMWARE_NOT_SUPPORTED ? RESULT_OK : ERR_NOT_REJECTED;
    }
    return r1 == FIRMWARE_NOT_SUPPORTED ? RESULT_OK : ERR_NOT_REJECTED;
}

Result CCamUpdate::ReleaseDevice(std::uint32_t timeout) {
    return ControlCommand(CMD_RELEASE_DEVICE, timeout);
}

Result CCamUpdate::EraseFlash(std::uint32_t timeout) {
    return ControlCommand(CMD_ERASE_FLASH, timeout);
}

Result CCamUpdate::EraseEEprom(std::uint32_t timeout) {
    return ControlCommand(CMD_ERASE_EEPROM, timeout);
}

Result CCamUpdate::QueryBootloader(int& inBoot) {
    CTelegram query(CMD_QUERY_BOOTLOADER, 5);
    std::array<std::uint8_t, 9> resp{};
    Result r = Transfer(query.data(), query.length, resp.data(), resp.size(), QUERY_TIMEOUT);
    if (r == RESULT_OK) {
        // Bit 0 of the word at offset 4 is the boot loader flag.
        inBoot = static_cast<int>(GetU32(resp.data() + 4) & 1u);
        return RESULT_OK;
    }
    // Fallback: a camera that answers the info command counts as running its application, one that
    // fails counts as in its boot loader.
    CTelegram info(CMD_CAMERA_INFO, 5);
    std::array<std::uint8_t, 153> infoResp{};
    r = Transfer(info.data(), info.length, infoResp.data(), infoResp.size(), QUERY_TIMEOUT);
    inBoot = r != RESULT_OK ? 1 : 0;
    return r;
}

Result CCamUpdate::VerifyChecksum(std::uint32_t startAddress, std::uint32_t endAddress,
                                  std::uint32_t checksum, std::uint32_t timeout) {
    // Sends the range and the expected checksum; no response field is read, so the camera's result
    // decides.
    CTelegram cmd(CMD_VERIFY_CHECKSUM, 17);
    PutU32(cmd.data() + 4, startAddress);
    PutU32(cmd.data() + 8, endAddress);
    PutU32(cmd.data() + 12, checksum);
    std::array<std::uint8_t, 17> resp{};
    return Transfer(cmd.data(), cmd.length, resp.data(), resp.size(), timeout);
}

Result CCamUpdate::GetChecksum(std::uint32_t& first, std::uint32_t& second, std::uint32_t& checksum,
                               std::uint32_t timeout) {
    // Zeroed first so that a failed exchange leaves defined values.
    first = second = checksum = 0;
    CTelegram cmd(CMD_GET_CHECKSUM, 5);
    std::array<std::uint8_t, 17> resp{};
    const Result r = Transfer(cmd.data(), cmd.length, resp.data(), resp.size(), timeout);
    if (r == RESULT_OK) {
        first = GetU32(resp.data() + 4);
        second = GetU32(resp.data() + 8);
        checksum = GetU32(resp.data() + 12);
    }
    return r;
}

Result CCamUpdate::WriteBlock(std::uint16_t code, std::uint32_t address, std::uint16_t count,
                              const std::uint8_t* data, std::uint32_t timeout,
                              std::uint32_t* dataSum) {
    // A larger block would not fit the telegram (nor the camera's block size).
    if (!ValidBlockCount(count) || data == nullptr)
        return ERR_TELEGRAM_LENGTH;
    // The length counts the 12 header bytes, the data and the trailing checksum byte: a count of
    // 256 gives 269.
    CTelegram cmd(code, static_cast<std::uint16_t>(count + 13), PayloadWritten{});
    PutU32(cmd.data() + 4, address);
    // The end address is inclusive: address 0x1000 with a count of 256 gives 0x10FF.
    PutU32(cmd.data() + 8, address + count - 1u);
    // One pass over the data places it, seals the telegram and gives the caller its sum.
    const std::uint32_t sum = CopyAndSum(cmd.data() + 12, data, count);
    // The checksum byte is the low byte of the header sum plus the data sum, so the data is read
    // only once.
    cmd.data()[12 + count] = static_cast<std::uint8_t>(TelegramSumOf<12>(cmd.data()) + sum);
    if (dataSum)
        *dataSum = sum;
    // An empty window: the answer is only checked, and nothing is copied.
    return TransferBlock(cmd, WRITE_RESPONSE_LENGTH, AnswerWindow{}, timeout);
}

Result CCamUpdate::WriteFlash(std::uint32_t address, std::uint16_t count, const std::uint8_t* data,
                              std::uint32_t timeout, std::uint32_t* dataSum) {
    return WriteBlock(CMD_WRITE_FLASH, address, count, data, timeout, dataSum);
}

Result CCamUpdate::WriteEEprom(std::uint32_t address, std::uint16_t count, const std::uint8_t* data,
                               std::uint32_t timeout, std::uint32_t* dataSum) {
    return WriteBlock(CMD_WRITE_EEPROM, address, count, data, timeout, dataSum);
}

Result CCamUpdate::ReadBlock(std::uint16_t code, std::uint32_t address, std::uint16_t count,
                             std::uint8_t* destination, bool onFailureToo, std::uint32_t timeout) {
    if (!ValidBlockCount(count) || destination == nullptr)
        return ERR_TELEGRAM_LENGTH;
    // A read request carries only the two addresses, so its checksum byte sits at offset 12.
    CTelegram cmd(code, CONTROL_REQUEST_LENGTH, PayloadWritten{});
    PutU32(cmd.data() + 4, address);
    PutU32(cmd.data() + 8, address + count - 1u);
    cmd.data()[CONTROL_REQUEST_LENGTH - 1] = TelegramSumOf<CONTROL_REQUEST_LENGTH - 1>(cmd.data());
    // The window takes `count` bytes from READ_DATA_OFFSET of the response.
    return TransferBlock(cmd, READ_RESPONSE_LENGTH,
                         AnswerWindow{destination, READ_DATA_OFFSET, count, onFailureToo}, timeout);
}

Result CCamUpdate::ReadFlash(std::uint32_t address, std::uint16_t count, std::uint8_t* destination,
                             std::uint32_t timeout) {
    // A failed exchange hands zeros (or the partial response) on.
    return ReadBlock(CMD_READ_FLASH, address, count, destination, true, timeout);
}

Result CCamUpdate::ReadEEprom(std::uint32_t address, std::uint16_t count, std::uint8_t* destination,
                              std::uint32_t timeout) {
    return ReadBlock(CMD_READ_EEPROM, address, count, destination, false, timeout);
}

Result CCamUpdate::RebootToApplication() {
    CTelegram cmd(CMD_REBOOT_APPLICATION, 5);
    std::array<std::uint8_t, 272> resp{};
    return Transfer(cmd.data(), cmd.length, resp.data(), resp.size(), QUERY_TIMEOUT);
}

Result CCamUpdate::RebootToBootloader() {
    CTelegram cmd(CMD_REBOOT_BOOTLOADER, 41);
    // One tick reading goes in twice, as it is and XORed with BootGuardConstant, so both words
    // must come from the same value.
    const std::uint32_t tick = GetTickCount32();
    PutU32(cmd.data() + 4, REBOOT_BOOTLOADER_MAGIC);
    PutU32(cmd.data() + 32, tick);
    PutU32(cmd.data() + 36, tick ^ BootGuardConstant());
    std::array<std::uint8_t, 33> resp{};
    return Transfer(cmd.data(), cmd.length, resp.data(), resp.size(), QUERY_TIMEOUT);
}

Result CCamUpdate::SetFWValidationStatus(std::uint16_t status, std::uint32_t timeout) {
    CTelegram cmd(CMD_SET_FW_VALIDATION, 21);
    PutU16(cmd.data() + 4, status);
    PutU16(cmd.data() + 6, ValidationGuardWord());
    std::array<std::uint8_t, 19> resp{};
    return Transfer(cmd.data(), cmd.length, resp.data(), resp.size(), timeout);
}

} // namespace qir
