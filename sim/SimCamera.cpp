// The simulated camera's USB face: enumeration, bus presence, bulk pipes, faults, inspection.
#include "sim/SimCamera.h"

#include "camera/CamUpdateFx3.h"
#include "camera/Telegram.h"
#include "core/Settings.h"
#include "core/TickClock.h"

#include <algorithm>

namespace qir::sim {

bool SimCamera::Timer::Due(std::uint32_t now) const {
    return active && duration != SIM_FOREVER && now - start >= duration;
}

SimCamera::SimCamera(SimCameraConfig config)
    : m_config(std::move(config)), m_mode(m_config.startMode) {
    for (const SimDeviceConfig& d : m_config.devices)
        m_devices.push_back({d, SimMemory(d.size), std::nullopt});
}

void SimCamera::Advance() const {
    const std::uint32_t now = GetTickCount32();
    if (m_leave.timer.Due(now))
        LeaveBus(m_leave.returnMode, m_leave.offBusMs);
    if (m_mode == SimMode::OffBus && m_return.Due(now)) {
        m_return.active = false;
        m_mode = m_returnMode;
        ++m_generation;
    }
}

void SimCamera::LeaveBus(SimMode returnMode, std::uint32_t offBusMs) const {
    m_leave = PendingLeave{};
    m_responses.clear();
    m_selected.reset();
    if (m_mode != SimMode::OffBus)
        ++m_generation;
    m_mode = SimMode::OffBus;
    m_returnMode = returnMode;
    m_return = Timer{true, GetTickCount32(), offBusMs};
}

std::optional<UsbEnumeration> SimCamera::Enumeration() const {
    std::lock_guard lock(m_mutex);
    Advance();
    const std::uint16_t vid = m_config.vendorId ? m_config.vendorId : CameraVendorId();
    const std::vector<UsbEndpoint> bulk = {{0x00, UsbTransferType::Control},
                                           {BULK_IN_ENDPOINT, UsbTransferType::Bulk},
                                           {BULK_OUT_ENDPOINT, UsbTransferType::Bulk}};
    switch (m_mode) {
    case SimMode::Application:
        return UsbEnumeration{vid, m_config.productId, bulk};
    case SimMode::CameraBootloader:
        return UsbEnumeration{vid, m_config.bootloaderProductId, bulk};
    case SimMode::Fx3RomBootloader:
        return UsbEnumeration{
            FX3_BOOT_VENDOR_ID, FX3_BOOT_PRODUCT_ID, {{0x00, UsbTransferType::Control}}};
    case SimMode::OffBus:
        break;
    }
    return std::nullopt;
}

std::uint32_t SimCamera::Generation() const {
    std::lock_guard lock(m_mutex);
    Advance();
    return m_generation;
}

UsbModelStatus SimCamera::BulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
    std::lock_guard lock(m_mutex);
    Advance();
    if (m_mode == SimMode::OffBus)
        return UsbModelStatus::Gone;
    if (m_mode == SimMode::Fx3RomBootloader || endpoint != BULK_OUT_ENDPOINT)
        return UsbModelStatus::Stall;
    HandleTelegram(data);
    return UsbModelStatus::Ok;
}

UsbModelStatus SimCamera::BulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                 std::size_t& received) {
    std::lock_guard lock(m_mutex);
    Advance();
    received = 0;
    if (m_mode == SimMode::OffBus)
        return UsbModelStatus::Gone;
    if (m_mode == SimMode::Fx3RomBootloader || endpoint != BULK_IN_ENDPOINT)
        return UsbModelStatus::Stall;
    if (m_responses.empty())
        return UsbModelStatus::Pending;
    const Response& r = m_responses.front();
    if (r.delay != 0 && GetTickCount32() - r.start < r.delay)
        return UsbModelStatus::Pending;
    received = std::min(buffer.size(), r.bytes.size());
    std::copy_n(r.bytes.begin(), received, buffer.begin());
    const bool leave = r.leaveAfter;
    m_responses.pop_front();
    if (leave && m_leave.timer.active)
        LeaveBus(m_leave.returnMode, m_leave.offBusMs);
    return UsbModelStatus::Ok;
}

std::optional<std::uint32_t> SimCamera::InReadyAt(std::uint8_t endpoint) const {
    std::lock_guard lock(m_mutex);
    Advance();
    if (m_mode == SimMode::OffBus || m_mode == SimMode::Fx3RomBootloader ||
        endpoint != BULK_IN_ENDPOINT || m_responses.empty())
        return std::nullopt;
    return m_responses.front().start + m_responses.front().delay;
}

void SimCamera::ClearHalt(std::uint8_t endpoint) {
    std::lock_guard lock(m_mutex);
    Advance();
    ++m_clearHaltCount;
    // Whether the firmware flushes answers queued on the IN endpoint when its halt is cleared
    // is a property of the firmware; by default it keeps them.
    if (endpoint == BULK_IN_ENDPOINT && m_config.flushInOnClearHalt)
        m_responses.clear();
}

void SimCamera::InjectFault(const SimFault& fault) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back(fault);
}

void SimCamera::ClearFaults() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

void SimCamera::Unplug() {
    std::lock_guard lock(m_mutex);
    Advance();
    const SimMode back = m_mode == SimMode::OffBus ? m_returnMode : m_mode;
    LeaveBus(back, SIM_FOREVER);
}

void SimCamera::Plug() {
    std::lock_guard lock(m_mutex);
    Advance();
    if (m_mode != SimMode::OffBus)
        return;
    m_return.active = false;
    m_mode = m_returnMode;
    ++m_generation;
}

std::optional<SimFault> SimCamera::TakeFault(SimFaultKind kind, std::uint16_t code,
                                             bool telegramFault) const {
    const auto telegramIndex = m_telegramCount;
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->kind != kind || it->count == 0)
            continue;
        if (telegramFault && ((it->code != 0 && it->code != code) ||
                              (it->atTelegram != 0 && it->atTelegram != telegramIndex)))
            continue;
        SimFault taken = *it;
        if (it->count > 0 && --it->count == 0)
            m_faults.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::optional<SimFault> SimCamera::TakeTelegramFault(std::span<const SimFaultKind> kinds,
                                                     std::uint16_t code) const {
    for (SimFaultKind k : kinds)
        if (auto f = TakeFault(k, code, true))
            return f;
    return std::nullopt;
}

void SimCamera::HandleTelegram(std::span<const std::uint8_t> data) {
    ++m_telegramCount;
    if (m_keepTelegrams) {
        SimTelegramRecord record;
        record.raw.assign(data.begin(), data.end());
        record.code = data.size() >= 2 ? GetU16(data.data()) : 0;
        record.tick = GetTickCount32();
        m_telegrams.push_back(std::move(record));
    }
    if (data.size() < TELEGRAM_MIN_SIZE)
        return; // not even a header: nothing to answer

    const std::uint16_t code = GetU16(data.data());
    const std::uint16_t length = GetU16(data.data() + 2);
    std::optional<Response> response;
    if (length < TELEGRAM_MIN_SIZE || length > data.size() ||
        TelegramSum(data.first(length - 1u)) != data[length - 1u]) {
        response = Error(code, SIM_ERR_TELEGRAM);
    } else {
        static constexpr SimFaultKind before[] = {
            SimFaultKind::DropOffBus, SimFaultKind::NoResponse, SimFaultKind::NotSupported,
            SimFaultKind::ErrorCode};
        if (auto f = TakeTelegramFault(before, code)) {
            switch (f->kind) {
            case SimFaultKind::DropOffBus:
                LeaveBus(m_mode, f->offBusMs);
                return;
            case SimFaultKind::NoResponse:
                return;
            case SimFaultKind::NotSupported:
                m_responses.push_back(Error(code, m_config.notSupportedCode));
                return;
            default:
                m_responses.push_back(Error(code, f->errorCode));
                return;
            }
        }
        response = Execute(code, data.first(length));
        if (!response)
            return;
    }
    Telegram& bytes = response->bytes;
    if (auto f = TakeFault(SimFaultKind::WrongCommand, code, true)) {
        const std::uint16_t other = f->otherCode ? f->otherCode : (code ^ 0x0100);
        PutU16(bytes.data(), static_cast<std::uint16_t>(other | (GetU16(bytes.data()) & 0x00C0)));
        bytes.back() = TelegramSum({bytes.data(), bytes.size() - 1});
    }
    if (auto f = TakeFault(SimFaultKind::CorruptResponse, code, true)) {
        if (f->offset + 1 < bytes.size())
            bytes[f->offset] ^= 0xFF;
        bytes.back() = TelegramSum({bytes.data(), bytes.size() - 1});
    }
    if (TakeFault(SimFaultKind::CorruptChecksum, code, true))
        bytes.back() ^= 0x5A;
    if (auto f = TakeFault(SimFaultKind::ReplaceResponse, code, true))
        bytes = f->bytes;
    if (auto f = TakeFault(SimFaultKind::LateResponse, code, true))
        response->delay = f->delayMs;
    m_responses.push_back(std::move(*response));
}

SimMode SimCamera::Mode() const {
    std::lock_guard lock(m_mutex);
    Advance();
    return m_mode;
}

std::vector<SimTelegramRecord> SimCamera::ReceivedTelegrams() const {
    std::lock_guard lock(m_mutex);
    return m_telegrams;
}

std::vector<std::uint16_t> SimCamera::ReceivedCodes() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint16_t> codes;
    for (const auto& t : m_telegrams)
        codes.push_back(t.code);
    return codes;
}

std::uint32_t SimCamera::TelegramCount() const {
    std::lock_guard lock(m_mutex);
    return m_telegramCount;
}

void SimCamera::KeepTelegramLog(bool keep) {
    std::lock_guard lock(m_mutex);
    m_keepTelegrams = keep;
}

std::vector<SimControlRecord> SimCamera::ControlRequests() const {
    std::lock_guard lock(m_mutex);
    return m_controls;
}

std::vector<std::uint8_t> SimCamera::Memory(std::uint16_t devCode) const {
    std::lock_guard lock(m_mutex);
    const DeviceState* d = FindDevice(devCode);
    return d ? d->memory.Copy() : std::vector<std::uint8_t>{};
}

bool SimCamera::SetMemory(std::uint16_t devCode, std::uint32_t address,
                          std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    DeviceState* d = FindDevice(devCode);
    if (!d || address < d->config.baseAddress)
        return false;
    const std::uint64_t offset = address - d->config.baseAddress;
    if (offset + bytes.size() > d->memory.Size())
        return false;
    d->memory.Write(static_cast<std::size_t>(offset), bytes, false);
    return true;
}

bool SimCamera::SetInstalledVersion(std::uint16_t devCode, std::uint8_t minor, std::uint8_t major,
                                    std::uint16_t variant) {
    std::lock_guard lock(m_mutex);
    DeviceState* d = FindDevice(devCode);
    if (!d)
        return false;
    d->config.minor = minor;
    d->config.major = major;
    d->config.variant = variant;
    return true;
}

std::optional<std::uint32_t> SimCamera::StoredChecksum(std::uint16_t devCode) const {
    std::lock_guard lock(m_mutex);
    const DeviceState* d = FindDevice(devCode);
    return d ? d->storedChecksum : std::nullopt;
}

std::optional<std::uint16_t> SimCamera::Selected() const {
    std::lock_guard lock(m_mutex);
    Advance();
    if (!m_selected)
        return std::nullopt;
    return m_devices[*m_selected].config.devCode;
}

std::uint16_t SimCamera::ValidationStatus() const {
    std::lock_guard lock(m_mutex);
    return m_validationStatus;
}

std::uint32_t SimCamera::RebootCount() const {
    std::lock_guard lock(m_mutex);
    return m_rebootCount;
}

std::uint32_t SimCamera::EraseCount() const {
    std::lock_guard lock(m_mutex);
    return m_eraseCount;
}

std::uint32_t SimCamera::ClearHaltCount() const {
    std::lock_guard lock(m_mutex);
    return m_clearHaltCount;
}

std::size_t SimCamera::AllocatedMemoryPages() const {
    std::lock_guard lock(m_mutex);
    std::size_t pages = 0;
    for (const auto& d : m_devices)
        pages += d.memory.AllocatedPages();
    return pages;
}

std::optional<std::uint32_t> SimCamera::Fx3EntryAddress() const {
    std::lock_guard lock(m_mutex);
    return m_entryAddress;
}

} // namespace qir::sim
