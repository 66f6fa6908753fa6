// The telegram exchange of CCamUpdate_fx3 over the two bulk pipes.
#include "camera/CamUpdateFx3.h"

#include "camera/CommandCodes.h"
#include "camera/Telegram.h"
#include "core/ProgLog.h"
#include "core/TickClock.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qir {
namespace {

// How long a re-synchronisation waits beyond the timeout of the slowest answer still owed.
constexpr std::uint32_t RESYNC_GRACE_MS = 1000;
// Unexpected answers dropped in one exchange before the next one is taken as the answer.
constexpr int MAX_EXTRA_ANSWERS = 8;

} // namespace

CCamUpdate_fx3::CCamUpdate_fx3(std::unique_ptr<UsbPlatform> device, CProgLog* log)
    : m_pDevice(std::move(device)), m_pLog(LogOrDiscard(log)) {
    if (m_pDevice)
        m_pDevice->SetLog(log);
}

CCamUpdate_fx3::~CCamUpdate_fx3() {
    m_pPipes.Clear();
    if (m_pDevice)
        m_pDevice->Close();
}

Result CCamUpdate_fx3::SetTelegramChecksum(std::uint8_t* telegram, std::uint32_t& length) {
    const std::int64_t n = std::int64_t{TelegramLength(telegram)} - 1;
    if (n < 0 || n > std::int64_t{length})
        return ERR_TELEGRAM_LENGTH;
    telegram[n] = TelegramSum({telegram, static_cast<std::size_t>(n)});
    length = static_cast<std::uint32_t>(n + 1);
    return RESULT_OK;
}

Result CCamUpdate_fx3::CheckTelegramChecksum(const std::uint8_t* telegram, std::uint32_t& length) {
    const int n = static_cast<int>(TelegramLength(telegram)) - 1;
    // The checksum byte must lie inside the receive buffer.
    if (n < 0 || static_cast<std::uint32_t>(n) > length ||
        n > static_cast<int>(TELEGRAM_BUFFER_SIZE) - 1) {
        m_pLog->Write(LOG_ERROR, "checksum size error is %d expected %d", n,
                      static_cast<int>(length));
        return ERR_TELEGRAM_LENGTH;
    }
    const std::uint8_t sum = TelegramSum({telegram, static_cast<std::size_t>(n)});
    if (sum != telegram[n]) {
        m_pLog->Write(LOG_ERROR, "checksum data error is 0x%x  expected 0x%x", sum, telegram[n]);
        return ERR_TELEGRAM_LENGTH;
    }
    length = static_cast<std::uint32_t>(n + 1);
    return RESULT_OK;
}

void CCamUpdate_fx3::LogPipeStatus(const UsbPipeStatus& status) {
    if (status.osStatus != 0)
        m_pLog->Write(LOG_ERROR, "LogPipeStatus os status 0x%x usb status 0x%x", status.osStatus,
                      status.usbStatus);
}

std::vector<std::uint16_t> CCamUpdate_fx3::LateAnswerCodes() const {
    std::vector<std::uint16_t> codes;
    for (const OwedAnswer& o : m_owed)
        codes.push_back(o.code);
    return codes;
}

Result CCamUpdate_fx3::InFailure(std::uint16_t code, const UsbPipeStatus& status) {
    if (status.usbStatus == USB_STATUS_DEVICE_GONE) {
        // A device that left the bus comes back with empty endpoints: nothing late can arrive.
        m_owed.clear();
        return ERR_DEVICE_GONE;
    }
    // The cancel stays on the host; the camera still finishes the command and its answer will
    // wait in the IN endpoint for a later read.
    m_pDevice->AbortPipe(*m_pPipes.BulkInEpt);
    Owe(code, m_pPipes.inTimeout);
    return ERR_BULK_TRANSFER;
}

Result CCamUpdate_fx3::ReadAnswer(std::uint16_t code, std::uint8_t* recv, std::uint32_t& received,
                                  UsbPipeStatus& status) {
    // The first answer of a code nobody waits for, kept in case the command's own never comes.
    std::vector<std::uint8_t> unexpected;
    int extra = 0;
    // Each owed answer dropped takes one entry off the list, and unexpected ones are counted,
    // so this ends.
    for (;;) {
        received = TELEGRAM_BUFFER_SIZE;
        if (!m_pDevice->BulkTransfer(*m_pPipes.BulkInEpt, recv, received, m_pPipes.inTimeout,
                                     status)) {
            const Result failure = InFailure(code, status);
            if (unexpected.empty() || failure == ERR_DEVICE_GONE)
                return failure;
            // Only the unexpected answer came: it may have been this command's own, damaged.
            received = static_cast<std::uint32_t>(unexpected.size());
            std::memcpy(recv, unexpected.data(), unexpected.size());
            return RESULT_OK;
        }
        if (received < 2)
            return RESULT_OK;
        const std::uint16_t answered = TelegramCode(recv) & RESPONSE_CODE_MASK;
        if (answered == code)
            return RESULT_OK;
        const auto late = std::find_if(m_owed.begin(), m_owed.end(),
                                       [answered](const OwedAnswer& o) { return o.code == answered; });
        if (late != m_owed.end()) {
            m_owed.erase(late);
            m_pLog->Write(LOG_ERROR, "Transfer dropped the late answer 0x%04x before 0x%04x",
                          TelegramCode(recv), code);
            continue;
        }
        // An answer nobody here asked for: the stream is out of step by an extra answer.
        if (extra == MAX_EXTRA_ANSWERS)
            return RESULT_OK;
        if (extra++ == 0)
            unexpected.assign(recv, recv + received);
        m_pLog->Write(LOG_ERROR, "Transfer dropped the unexpected answer 0x%04x before 0x%04x",
                      TelegramCode(recv), code);
    }
}

Result CCamUpdate_fx3::Resynchronise(std::uint32_t timeout) {
    // Every sync query still unanswered is answered before the new one: wait for all of them,
    // and for as long as the slowest answer still owed may take.
    std::size_t syncs = 1;
    std::uint32_t budget = timeout;
    for (const OwedAnswer& o : m_owed) {
        budget = std::max(budget, o.timeout);
        syncs += o.code == CMD_STREAM_SYNC ? 1 : 0;
    }
    budget += RESYNC_GRACE_MS;
    std::erase_if(m_owed, [](const OwedAnswer& o) { return o.code == CMD_STREAM_SYNC; });
    auto stillLate = [&] { m_owed.insert(m_owed.end(), syncs, OwedAnswer{CMD_STREAM_SYNC, timeout}); };

    m_pLog->Write(LOG_ERROR, "Transfer resynchronise with 0x%04x after %d late answers",
                  CMD_STREAM_SYNC, static_cast<int>(m_owed.size() + syncs - 1));
    std::array<std::uint8_t, 8> sync{};
    PutU16(sync.data(), CMD_STREAM_SYNC);
    PutU16(sync.data() + 2, TELEGRAM_MIN_SIZE);
    sync[4] = TelegramSum({sync.data(), 4});
    UsbPipeStatus status;
    std::uint32_t length = static_cast<std::uint32_t>(sync.size());
    if (!m_pDevice->BulkTransfer(*m_pPipes.BulkOutEpt, sync.data(), length, timeout, status)) {
        m_pLog->Write(LOG_ERROR, "BulkOutEpt ERROR");
        LogPipeStatus(status);
        if (status.usbStatus == USB_STATUS_DEVICE_GONE) {
            m_owed.clear();
            return ERR_DEVICE_GONE;
        }
        stillLate(); // a timed-out OUT may have reached the camera all the same
        return ERR_BULK_TRANSFER;
    }
    std::array<std::uint8_t, TELEGRAM_BUFFER_SIZE> recv;
    bool syncAnswered = false;
    const std::uint32_t start = GetTickCount32();
    for (;;) {
        const std::uint32_t spent = TicksSince(start);
        // Once one sync answer is in, a further one owed comes at once or not at all.
        const std::uint32_t wait = syncAnswered ? timeout : budget - std::min(spent, budget);
        std::uint32_t received = TELEGRAM_BUFFER_SIZE;
        if (wait == 0 ||
            !m_pDevice->BulkTransfer(*m_pPipes.BulkInEpt, recv.data(), received, wait, status)) {
            if (wait != 0 && status.usbStatus == USB_STATUS_DEVICE_GONE) {
                m_owed.clear();
                return ERR_DEVICE_GONE;
            }
            m_pDevice->AbortPipe(*m_pPipes.BulkInEpt);
            if (!syncAnswered)
                break;
            // A sync answer came and then nothing more: the camera has said everything it
            // had queued, and the sync queries still owed were never answered. Should one of
            // them turn up after all, its code marks it.
            m_owed.assign(syncs, OwedAnswer{CMD_STREAM_SYNC, timeout});
            return RESULT_OK;
        }
        const std::uint16_t answered =
            received >= 2 ? TelegramCode(recv.data()) & RESPONSE_CODE_MASK : 0;
        if (answered == CMD_STREAM_SYNC) {
            syncAnswered = true;
            if (--syncs == 0) {
                m_owed.clear();
                return RESULT_OK;
            }
            continue;
        }
        if (const auto late = std::find_if(m_owed.begin(), m_owed.end(),
                                           [answered](const OwedAnswer& o) { return o.code == answered; });
            late != m_owed.end())
            m_owed.erase(late);
        m_pLog->Write(LOG_ERROR, "Transfer dropped the late answer 0x%04x before 0x%04x",
                      received >= 2 ? TelegramCode(recv.data()) : 0, CMD_STREAM_SYNC);
    }
    stillLate();
    return ERR_BULK_TRANSFER;
}

Result CCamUpdate_fx3::Transfer(std::uint8_t* command, std::int32_t commandLength,
                                std::uint8_t* response, std::uint32_t responseLength,
                                std::uint32_t timeout) {
    if (!m_pDevice || !m_pPipes.BulkInEpt || !m_pPipes.BulkOutEpt)
        return ERR_PIPES;
    // Taken before the checksum is placed: a length field below 3 puts it over the code.
    const std::uint16_t code = TelegramCode(command);
    if (commandLength < 0)
        return ERR_TELEGRAM_LENGTH;
    std::uint32_t length = static_cast<std::uint32_t>(commandLength);
    const Result sealed = SetTelegramChecksum(command, length);
    // A telegram that would not fit the send buffer is refused rather than overrunning it.
    if (PaddedLength(length) > TELEGRAM_BUFFER_SIZE)
        return ERR_TELEGRAM_LENGTH;

    // The caller's buffer may end with the telegram: it goes out from a buffer of its own.
    const auto sendLength = static_cast<std::uint32_t>(PaddedLength(length));
    std::array<std::uint8_t, TELEGRAM_BUFFER_SIZE> send;
    std::memcpy(send.data(), command, length);
    std::memset(send.data() + length, 0, sendLength - length);

    std::array<std::uint8_t, TELEGRAM_BUFFER_SIZE> recv;
    std::uint32_t handed = 0;
    const Result result =
        Exchange(code, send.data(), sendLength, sealed, response == nullptr && responseLength == 0,
                 responseLength, timeout, recv.data(), handed);
    if (response)
        std::memcpy(response, recv.data(), handed);
    return result;
}

Result CCamUpdate_fx3::TransferBlock(CTelegram& command, std::uint32_t responseLength,
                                     const AnswerWindow& answer, std::uint32_t timeout) {
    std::array<std::uint8_t, TELEGRAM_BUFFER_SIZE> recv;
    std::uint32_t handed = 0;
    Result result = ERR_PIPES;
    if (m_pDevice && m_pPipes.BulkInEpt && m_pPipes.BulkOutEpt) {
        // Sealed and padded by its builder, the telegram goes out from where it was built.
        const auto sendLength = static_cast<std::uint32_t>(PaddedLength(command.length));
        result = sendLength > TELEGRAM_BUFFER_SIZE
                     ? ERR_TELEGRAM_LENGTH
                     : Exchange(TelegramCode(command.data()), command.data(), sendLength, RESULT_OK,
                                false, responseLength, timeout, recv.data(), handed);
    }
    // The data go from the receive buffer straight to their destination.
    answer.Take(recv.data(), handed, result);
    return result;
}

Result CCamUpdate_fx3::Exchange(std::uint16_t code, std::uint8_t* send, std::uint32_t sendLength,
                                Result result, bool blind, std::uint32_t responseLength,
                                std::uint32_t timeout, std::uint8_t* recv, std::uint32_t& handed) {
    const std::uint8_t inEp = *m_pPipes.BulkInEpt;
    const std::uint8_t outEp = *m_pPipes.BulkOutEpt;
    handed = 0;
    // The receive buffer reads as zeros wherever nothing arrived. Only its header and the bytes
    // up to one past the expected response (the furthest a checksum check looks) are ever read,
    // so only those are cleared: the header now, the rest once the response length is known.
    std::memset(recv, 0, TELEGRAM_HEADER_SIZE + 2);

    m_pLog->Write(LOG_TRACE, "start 0x%04x timeout %d len %d", code, static_cast<int>(timeout),
                  static_cast<int>(sendLength));

    m_pPipes.inTimeout = timeout;
    m_pPipes.outTimeout = timeout;

    UsbPipeStatus status;
    std::uint32_t received = TELEGRAM_BUFFER_SIZE;

    // The reboot commands make the camera leave the bus, so their answer may never come.
    if (code == CMD_REBOOT_APPLICATION || code == CMD_REBOOT_BOOTLOADER || blind) {
        if (!m_pDevice->BulkTransfer(outEp, send, sendLength, m_pPipes.outTimeout, status)) {
            m_pLog->Write(LOG_ERROR, "BulkOutEpt ERROR");
            LogPipeStatus(status);
            return RESULT_OK;
        }
        if (code == CMD_REBOOT_APPLICATION || code == CMD_REBOOT_BOOTLOADER)
            m_leftAddress = m_pDevice->Address();
        if (!m_pDevice->BulkTransfer(inEp, recv, received, m_pPipes.inTimeout, status)) {
            m_pLog->Write(LOG_ERROR, "BulkInEpt ERROR");
            LogPipeStatus(status);
        }
        // A camera that restarts comes back with empty endpoints.
        if (code == CMD_REBOOT_APPLICATION || code == CMD_REBOOT_BOOTLOADER)
            m_owed.clear();
        return RESULT_OK;
    }

    std::uint16_t comout = 0;
    // An answer with this command's code may still be on its way for an earlier, timed-out
    // exchange: bring the stream back in step before the command goes out.
    const bool outOfStep = std::any_of(m_owed.begin(), m_owed.end(),
                                       [code](const OwedAnswer& o) { return o.code == code; });
    if (const Result sync = outOfStep ? Resynchronise(timeout) : RESULT_OK; sync != RESULT_OK) {
        result = sync;
    } else if (!m_pDevice->BulkTransfer(outEp, send, sendLength, m_pPipes.outTimeout, status)) {
        m_pLog->Write(LOG_ERROR, "BulkOutEpt ERROR");
        LogPipeStatus(status);
        // A timed-out OUT may have reached the camera, which then answers it.
        if (status.usbStatus == USB_STATUS_DEVICE_GONE)
            m_owed.clear();
        else
            Owe(code, timeout);
        result = ERR_BULK_TRANSFER;
    } else if (const Result in = ReadAnswer(code, recv, received, status); in != RESULT_OK) {
        result = in;
        received = 0;
        std::memset(recv, 0, TELEGRAM_HEADER_SIZE + 2);
    } else {
        const std::uint32_t readable = std::min<std::uint32_t>(
            std::max<std::uint32_t>(responseLength, 9) + 1, TELEGRAM_BUFFER_SIZE);
        // Usually one byte is missing (the one past the response): one fixed store covers it.
        if (received < readable && readable - received <= 8 && received + 8 <= TELEGRAM_BUFFER_SIZE)
            std::memset(recv + received, 0, 8);
        else if (received < readable)
            std::memset(recv + received, 0, readable - received);
        comout = TelegramCode(recv);
        if ((comout & RESPONSE_CODE_MASK) != code) {
            m_pLog->Write(LOG_ERROR, "comin  0x%04x != comout&0xFF3F 0x%04x", code,
                          comout & RESPONSE_CODE_MASK);
            result = ERR_WRONG_RESPONSE;
        }
        if ((comout & RESPONSE_ERROR_BITS) == RESPONSE_ERROR_BITS) {
            result = GetU32(recv + 4);
            if (IsNotSupported(result))
                m_pLog->Write(LOG_ERROR, "com 0x%x FIRMWARE_NOT_SUPPORTED", code);
            else if (IsWarning(result))
                m_pLog->Write(LOG_ERROR, "com 0x%x WARNING 0x%x", code, result);
            else
                m_pLog->Write(LOG_ERROR, "com 0x%x RESPONSE_ERROR_CODE error 0x%x", code, result);
        }
        if (result == RESULT_OK && comout != (code | RESPONSE_OK_BIT)) {
            m_pLog->Write(LOG_ERROR, "Data error com_out 0x%04x should be 0x%04x", comout,
                          code | RESPONSE_OK_BIT);
            result = ERR_NO_SUCCESS_MARK;
        }
        // A bad checksum is only logged; the result stands.
        std::uint32_t size = std::max<std::uint32_t>(responseLength, 9);
        CheckTelegramChecksum(recv, size);
        handed = std::min<std::uint32_t>(
            {size - 1, responseLength, static_cast<std::uint32_t>(TELEGRAM_BUFFER_SIZE)});
    }

    m_pLog->Write(LOG_TRACE, "end   0x%04x data 0x%04x err 0x%x", comout, GetU16(recv + 4), result);
    return result;
}

} // namespace qir
