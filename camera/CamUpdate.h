#pragma once
// CCamUpdate: the abstract camera through which the engine and the manager talk to the camera.
// The transport is three pure virtual operations; every camera command is an ordinary member
// that builds its telegram, hands it to Transfer with the response length it expects and a
// timeout, and returns Transfer's result (a few unpack response fields). The block commands of
// programming, verify and read-back go through TransferBlock instead, a fourth, which a camera
// may make without the copies of the general exchange; by default it is Transfer.

#include "core/ResultCodes.h"

#include <cstdint>

namespace qir {

struct CTelegram;

// Where a block exchange puts its answer: bytes [from, from + size) of the response that
// Transfer would hand on (header included, at most the response length), zero where the camera's
// answer is shorter or missing.
struct AnswerWindow {
    std::uint8_t* out = nullptr; // null: the answer is only checked
    std::uint32_t from = 0;
    std::uint32_t size = 0;
    bool onFailureToo = true; // false: `out` stays untouched unless the exchange succeeds

    // Fills `out` from a response buffer of which the first `handed` bytes came from the camera.
    void Take(const std::uint8_t* response, std::uint32_t handed, Result result) const;
};

class CCamUpdate {
public:
    virtual ~CCamUpdate();

    // One command/response exchange. `command` holds the whole telegram with room for the
    // checksum byte, which Transfer writes; `commandLength` is its length field. `response`
    // (may be null) receives the response telegram without its checksum byte, at most
    // `responseLength` bytes. `timeout` is in milliseconds for each of the two bulk transfers.
    virtual Result Transfer(std::uint8_t* command, std::int32_t commandLength,
                            std::uint8_t* response, std::uint32_t responseLength,
                            std::uint32_t timeout) = 0;
    // Closes the USB device and forgets the pipes.
    virtual Result CloseInterface() = 0;
    // Opens the device again and finds the pipes.
    virtual Result ReopenInterface() = 0;
    // The exchange of one block command: `command` is complete, checksum included, and its
    // buffer is sent as it stands (padding included); the answer goes to `answer`. The result is
    // Transfer's for the same telegram and response length, and so are the bytes on the wire.
    virtual Result TransferBlock(CTelegram& command, std::uint32_t responseLength,
                                 const AnswerWindow& answer, std::uint32_t timeout);

    // Generic command without parameters; with a DevCode it selects that device.
    Result ControlCommand(std::uint16_t code, std::uint32_t timeout);
    // 0 when the camera rejects `code` as not supported (directly, or after the refusal class
    // 0x80001052 by rejecting the follow-up probe 0x0614); 0x80004015 otherwise.
    Result ExpectNotSupported(std::uint16_t code, std::uint32_t timeout);
    Result ReleaseDevice(std::uint32_t timeout);
    Result EraseFlash(std::uint32_t timeout);
    Result EraseEEprom(std::uint32_t timeout);
    // inBoot = 1 when the camera runs its boot loader. Falls back to 0x0111 when 0x0F04 fails:
    // then inBoot is 1 exactly when the fallback fails too, and its result is returned.
    Result QueryBootloader(int& inBoot);
    Result VerifyChecksum(std::uint32_t startAddress, std::uint32_t endAddress,
                          std::uint32_t checksum, std::uint32_t timeout);
    // The three values are 0 unless the exchange succeeded.
    Result GetChecksum(std::uint32_t& first, std::uint32_t& second, std::uint32_t& checksum,
                       std::uint32_t timeout);
    // `count` is 1 to 256; any other count is refused with 0x80342008 before anything is sent.
    // `dataSum`, when given, receives the 32-bit sum of the data bytes (gathered while they are
    // placed into the telegram), also when the exchange fails.
    Result WriteFlash(std::uint32_t address, std::uint16_t count, const std::uint8_t* data,
                      std::uint32_t timeout, std::uint32_t* dataSum = nullptr);
    Result WriteEEprom(std::uint32_t address, std::uint16_t count, const std::uint8_t* data,
                       std::uint32_t timeout, std::uint32_t* dataSum = nullptr);
    // Copies the data bytes into `destination` whatever the result (zeros, or the partial
    // response, on failure).
    Result ReadFlash(std::uint32_t address, std::uint16_t count, std::uint8_t* destination,
                     std::uint32_t timeout);
    // Copies the data bytes only on success; on failure `destination` stays untouched.
    Result ReadEEprom(std::uint32_t address, std::uint16_t count, std::uint8_t* destination,
                      std::uint32_t timeout);
    // Both reboots are blind exchanges: 0 whenever the pipes are set. The camera leaves the bus.
    Result RebootToApplication();
    Result RebootToBootloader();
    Result SetFWValidationStatus(std::uint16_t status, std::uint32_t timeout);

private:
    Result WriteBlock(std::uint16_t code, std::uint32_t address, std::uint16_t count,
                      const std::uint8_t* data, std::uint32_t timeout, std::uint32_t* dataSum);
    Result ReadBlock(std::uint16_t code, std::uint32_t address, std::uint16_t count,
                     std::uint8_t* destination, bool onFailureToo, std::uint32_t timeout);
};

} // namespace qir
