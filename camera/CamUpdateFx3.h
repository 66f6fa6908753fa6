#pragma once
// CCamUpdate_fx3: the camera attached by USB 3 through its Cypress FX3 controller. It owns the
// USB platform (the device object), finds the two bulk pipes that carry the command telegrams,
// implements the telegram exchange, and adds what only an FX3 camera has: opening the camera,
// telling whether the FX3 runs its ROM boot loader, resetting it into that boot loader, loading
// an FX3 image into its RAM and waiting for the camera to come back on the bus.
//
// One thread uses the object at a time. Without a log it writes to the discarding one.

#include "camera/CamUpdate.h"
#include "camera/Fx3BootImage.h"
#include "camera/UsbPlatform.h"
#include "core/ProgLog.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qir {

inline constexpr std::uint16_t CAMERA_APP_PRODUCT_ID = 0x0006;
inline constexpr std::uint16_t FX3_BOOT_VENDOR_ID = 0x04B4;
inline constexpr std::uint16_t FX3_BOOT_PRODUCT_ID = 0x00F3;
// Whether a device with these ids is the FX3's bare ROM boot loader.
constexpr bool IsFx3RomBootLoader(std::uint16_t vendorId, std::uint16_t productId) {
    return vendorId == FX3_BOOT_VENDOR_ID && productId == FX3_BOOT_PRODUCT_ID;
}
inline constexpr std::uint8_t BULK_IN_ENDPOINT = 0x81;
inline constexpr std::uint8_t BULK_OUT_ENDPOINT = 0x01;
inline constexpr std::uint8_t FX3_VENDOR_REQUEST = 0xA0;

// The two bulk pipes of one open of the device; both empty while the interface is closed.
struct CCamPipes {
    std::optional<std::uint8_t> BulkInEpt;
    std::optional<std::uint8_t> BulkOutEpt;
    std::uint32_t inTimeout = 0; // set by every Transfer, kept until the next
    std::uint32_t outTimeout = 0;
    void Clear() {
        BulkInEpt.reset();
        BulkOutEpt.reset();
    }
};

class CCamUpdate_fx3 : public CCamUpdate {
public:
    // Takes ownership of the platform. `log` may be null and can be set later.
    explicit CCamUpdate_fx3(std::unique_ptr<UsbPlatform> device, CProgLog* log = nullptr);
    ~CCamUpdate_fx3() override;
    CCamUpdate_fx3(const CCamUpdate_fx3&) = delete;
    CCamUpdate_fx3& operator=(const CCamUpdate_fx3&) = delete;

    // One command/response exchange. A bulk IN transfer that times out is cancelled on the
    // host only: the camera still finishes the command and its answer waits in the camera's IN
    // endpoint, where the next read finds it; an OUT transfer that timed out may have reached the
    // camera all the same. Transfer therefore remembers the commands whose answers may still
    // come (the stream is out of step), each with its own timeout, and
    //  - drops an answer that carries one of those codes while it waits for another command's
    //    answer (the camera answers in order, so such an answer is never the current one);
    //  - takes an answer with a code it does not wait for as a sign of an extra answer (one left
    //    by an earlier process or camera object, or sent twice): it is dropped and the read
    //    goes on, a few times at most; the result stays a wrong response if the command's own
    //    answer does not follow;
    //  - before it sends a command whose own code is among them, re-synchronises: it sends
    //    CMD_STREAM_SYNC, a query nothing else uses, and reads until that query's answer
    //    arrives, dropping everything before it, for as long as the slowest answer still owed
    //    may take (its own command's timeout, at least, plus a second); then the stream is in
    //    step again. If the answer does not come by then, the command is not sent and fails with
    //    0xA0342005.
    // An exchange made while the stream is in step is exactly the plain exchange on the wire.
    Result Transfer(std::uint8_t* command, std::int32_t commandLength, std::uint8_t* response,
                    std::uint32_t responseLength, std::uint32_t timeout) override;
    // The same exchange, sent from the command's own buffer, with the answer's data copied once,
    // from the receive buffer to their destination.
    Result TransferBlock(CTelegram& command, std::uint32_t responseLength,
                         const AnswerWindow& answer, std::uint32_t timeout) override;
    // Clears both pipes and closes the device; always 0.
    Result CloseInterface() override;
    // Clears the pipes, opens device 0 and finds the pipes: 0, 0x80002001 or 0xA0000013.
    Result ReopenInterface() override;

    void SetLog(CProgLog* log) {
        m_pLog = LogOrDiscard(log);
        if (m_pDevice)
            m_pDevice->SetLog(log);
    }
    CProgLog* GetLog() const { return m_pLog; }

    // Opens device 0 if present; 0 when exactly one device of the camera's set is present,
    // 0x80002001 otherwise. The pipes are not searched here.
    Result OpenCamera();
    // Finds the bulk pipes 0x81/0x01 of the open device: 0 or 0x80002001 (pipes cleared).
    Result FindBulkEndpoints();
    // Whether the device opened last enumerated as the bare FX3 ROM boot loader (04B4:00F3).
    bool RunsRomBootLoader() const;
    // inBoot = 1 without a telegram when the device enumerated as the FX3 ROM boot loader;
    // otherwise QueryBootloader.
    Result IsBootloader(int& inBoot);
    // Restarts the FX3 of a camera running its application into the ROM boot loader.
    Result HoldInBoot();
    // Loads an FX3 boot image ("CY" format) into the ROM boot loader's RAM and starts it.
    Result DownloadFwToRam(const std::filesystem::path& imagePath);
    // The same with an image already read and checked.
    Result DownloadFwToRam(const Fx3BootImage& image);
    // Waits up to 60 s for the camera to enumerate again and finds its pipes.
    Result WaitForEnumeration();

    // Telegram checksum helpers; `length` is in/out. 0 or 0x80342008.
    Result SetTelegramChecksum(std::uint8_t* telegram, std::uint32_t& length);
    Result CheckTelegramChecksum(const std::uint8_t* telegram, std::uint32_t& length);
    void LogPipeStatus(const UsbPipeStatus& status);

    // State for tests and the front end.
    const CCamPipes& Pipes() const { return m_pPipes; }
    // Codes of commands whose answers timed out and may still arrive, oldest first.
    std::vector<std::uint16_t> LateAnswerCodes() const;
    UsbPlatform* Device() { return m_pDevice.get(); }

private:
    bool OpenDevice();  // clears the pipes, then opens device 0 unless it has not left yet
    // Waits until the FX3 ROM boot loader is on the bus, at most `boundMs`; whether it came.
    bool WaitForRomBootLoader(std::uint32_t boundMs);
    void CloseDevice(); // clears the pipes, then closes
    bool BootLoaderProbe();
    // DownloadFwToRam with the image, or with the file read after the probe when it is null.
    Result DownloadToRam(const Fx3BootImage* image, const std::filesystem::path& imagePath);
    // Reads the next answer into `recv`, dropping answers of timed-out commands other than
    // `code`. 0, or the failure of the bulk IN transfer.
    Result ReadAnswer(std::uint16_t code, std::uint8_t* recv, std::uint32_t& received,
                      UsbPipeStatus& status);
    Result InFailure(std::uint16_t code, const UsbPipeStatus& status);
    // Takes note of an answer that may still come for `code`.
    void Owe(std::uint16_t code, std::uint32_t timeout) { m_owed.push_back({code, timeout}); }
    // The exchange behind Transfer and TransferBlock, from the log's start line on: `send` holds
    // `sendLength` bytes ready to go, `result` is the provisional result, `blind` asks for the
    // exchange whose answer is not looked at. `handed` is how many bytes of `recv` belong to the
    // response handed on (0 when none is).
    Result Exchange(std::uint16_t code, std::uint8_t* send, std::uint32_t sendLength, Result result,
                    bool blind, std::uint32_t responseLength, std::uint32_t timeout,
                    std::uint8_t* recv, std::uint32_t& handed);
    Result Resynchronise(std::uint32_t timeout);

    CCamPipes m_pPipes;
    std::unique_ptr<UsbPlatform> m_pDevice;
    CProgLog* m_pLog = &CProgLog::Discard();
    // An answer that may still arrive, with the timeout of the command that asked for it.
    struct OwedAnswer {
        std::uint16_t code;
        std::uint32_t timeout;
    };
    std::vector<OwedAnswer> m_owed;
    // Where the device sat that was told to restart (a reboot, the FX3 reset), until another
    // device is opened: the instance that has not left the bus yet is not the camera coming
    // back. Zeros when no restart is pending or the platform does not know addresses.
    UsbAddress m_leftAddress;
};

} // namespace qir
