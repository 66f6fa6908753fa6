// The simulated camera's command set: what it does with each telegram and how it answers.
#include "sim/SimCamera.h"

#include "camera/CommandCodes.h"
#include "camera/Telegram.h"
#include "core/Settings.h"
#include "core/TickClock.h"

#include <algorithm>
#include <array>

namespace qir::sim {
namespace {

// BlockWrite treats a flash write of exactly four bytes starting here as the stored checksum: it
// sets storedChecksum and marks the image complete instead of writing memory.
constexpr std::uint32_t STORED_CHECKSUM_ADDRESS = 0xFFFFFFFCu;
// VersionPage counts and lists only DevNums below this; with ten entries a page, that is pages 0
// to 9.
constexpr std::uint32_t VERSION_LIST_POSITIONS = 100; // DevNum 100 and above are not listed
// A restarting camera leaves once its answer has gone out; one whose answer nobody reads leaves
// this long after it was ready (long against how soon a host reads, whatever its load).
constexpr std::uint32_t LEAVE_AT_THE_LATEST_MS = 1000;

// The all-zero 12-byte payload of commands whose answer carries no data.
std::array<std::uint8_t, 12> Zeros12() {
    return {};
}

} // namespace

// What the firmware reports for a device: the described version while the memory holds the
// factory image, the version record the image carries once it is programmed (or the described
// one, for a device whose image carries none), nothing while it is erased or half written.
std::array<std::uint8_t, 4> SimCamera::ReportedVersion(const DeviceState& d) const {
    // Byte order in the list: minor, major, then the variant low byte first. Variant 0x0102 gives
    // {minor, major, 0x02, 0x01}.
    const std::array<std::uint8_t, 4> described = {
        d.config.minor, d.config.major, static_cast<std::uint8_t>(d.config.variant),
        static_cast<std::uint8_t>(d.config.variant >> 8)};
    const bool fx3 = d.config.devCode == m_config.fx3DevCode;
    // While the FX3 runs the image in its RAM, that image's version is reported whatever state its
    // flash is in.
    if (fx3 && m_fx3RunsRam)
        return RamImageVersion(d, described);
    // Factory lasts until the first erase or write of this memory.
    if (d.image == ImageState::Factory)
        return described;
    // An erased or partly written image, or one that fails its validity check, reports all zeros.
    // The FX3 is judged by Fx3FlashValid and every other device by ImageValid.
    if (fx3 ? !Fx3FlashValid() : !ImageValid(d))
        return {};
    const auto& at = d.config.versionAddress;
    // A device whose image carries no version record keeps reporting its configured version after
    // programming.
    if (!at)
        return described;
    std::array<std::uint8_t, 4> record{};
    // The four bytes are read only when they lie wholly inside the memory; the 64-bit sum keeps a
    // record near the top of the address space from wrapping. Otherwise the record stays zero.
    if (*at >= d.config.baseAddress &&
        std::uint64_t{*at} - d.config.baseAddress + 4 <= d.memory.Size())
        d.memory.Read(*at - d.config.baseAddress, record);
    return record;
}

// Answer layout: the code with RESPONSE_OK_BIT, the u16 total length at byte 2, the payload after
// the header, and a final TelegramSum over every byte before it. A 12-byte payload gives a length
// of TELEGRAM_HEADER_SIZE + 13. The answer may go out responseDelayMs after the current tick.
SimCamera::Response SimCamera::Ok(std::uint16_t code, std::span<const std::uint8_t> payload) const {
    Response r;
    const std::size_t length = TELEGRAM_HEADER_SIZE + payload.size() + 1;
    r.bytes.assign(length, 0);
    PutU16(r.bytes.data(), static_cast<std::uint16_t>(code | RESPONSE_OK_BIT));
    PutU16(r.bytes.data() + 2, static_cast<std::uint16_t>(length));
    std::copy(payload.begin(), payload.end(), r.bytes.begin() + TELEGRAM_HEADER_SIZE);
    r.bytes.back() = TelegramSum({r.bytes.data(), length - 1});
    r.ready = m_now + m_config.responseDelayMs;
    return r;
}

// The four-byte error number becomes the payload. The checksum is recomputed because overwriting
// the code with the error bits invalidates the one Ok computed.
SimCamera::Response SimCamera::Error(std::uint16_t code, std::uint32_t error) const {
    std::array<std::uint8_t, 4> payload{};
    PutU32(payload.data(), error);
    Response r = Ok(code, payload);
    PutU16(r.bytes.data(), static_cast<std::uint16_t>(code | RESPONSE_ERROR_BITS));
    r.bytes.back() = TelegramSum({r.bytes.data(), r.bytes.size() - 1});
    return r;
}

// m_selected is an index into m_devices, so this pointer stays valid only while the vector is not
// resized.
SimCamera::DeviceState* SimCamera::SelectedDevice() {
    return m_selected ? &m_devices[*m_selected] : nullptr;
}

// Returns the first device with this DevCode, or null.
SimCamera::DeviceState* SimCamera::FindDevice(std::uint16_t devCode) {
    for (auto& d : m_devices)
        if (d.config.devCode == devCode)
            return &d;
    return nullptr;
}

const SimCamera::DeviceState* SimCamera::FindDevice(std::uint16_t devCode) const {
    for (const auto& d : m_devices)
        if (d.config.devCode == devCode)
            return &d;
    return nullptr;
}

namespace {

// Offset of [start, end] in a memory of `size` bytes at `base`, if the range lies inside it.
std::optional<std::size_t> RangeOffset(std::uint32_t base, std::size_t size, std::uint32_t start,
                                       std::uint32_t end) {
    // Rejects a reversed range and a start below the base. The 64-bit subtraction keeps a high end
    // from wrapping. Example: base 0x1000 with size 0x100 accepts 0x1000 to 0x10FF at offset 0,
    // but rejects an end of 0x1100.
    if (end < start || start < base)
        return std::nullopt;
    if (std::uint64_t{end} - base >= size)
        return std::nullopt;
    return start - base;
}

} // namespace

// The order of the fault checks matters. NeverComeBack is taken first, so a restart that also
// resets before answering stays off the bus for good as well.
std::optional<SimCamera::Response> SimCamera::ScheduleReboot(Boot boot, std::uint32_t offBusMs,
                                                             Response r) {
    if (TakeFault(SimFaultKind::NeverComeBack, 0, false))
        offBusMs = SIM_FOREVER;
    if (TakeFault(SimFaultKind::ResetBeforeAnswer, 0, false)) {
        // The answer is dropped, so the caller queues nothing and the host never gets a reply.
        LeaveBus(boot, offBusMs); // gone before the answer could go out
        return std::nullopt;
    }
    std::uint32_t late = 0;
    if (auto f = TakeFault(SimFaultKind::LeaveLate, 0, false))
        late = f->delayMs;
    // It leaves once its answer has gone out (late: that much later), or at the latest a
    // moment after the answer was ready when nobody reads it.
    r.leaveAfter = true;
    // The timer counts from now: the time until the answer is ready, plus the fallback, plus any
    // late delay. For an answer ready in 5 ticks with 200 ms late, the camera leaves 1205 ticks
    // from now at the latest if nobody reads. lateMs is kept separately for when the answer is
    // read.
    m_leave.timer = Timer{true, m_now, r.ready - m_now + LEAVE_AT_THE_LATEST_MS + late};
    m_leave.boot = boot;
    m_leave.offBusMs = offBusMs;
    m_leave.lateMs = late;
    return r;
}

// Each call adds its exact share and hands back only whole ticks, keeping the fraction. At 100
// bytes and 5 ms/KiB (0.488 ms), the first two calls return 0 and the third returns 1, leaving
// 0.465.
std::uint32_t SimCamera::RateMs(std::size_t bytes, double msPerKiB) {
    // Fractions of a tick add up over many commands, as the real rate does.
    m_pendingMs += static_cast<double>(bytes) * msPerKiB / 1024.0;
    // The whole part is capped just below SIM_FOREVER so that a huge rate cannot read as forever.
    const double whole = static_cast<double>(static_cast<std::uint64_t>(m_pendingMs));
    m_pendingMs -= whole;
    return static_cast<std::uint32_t>(std::min(whole, double{SIM_FOREVER - 1}));
}

// Only a Partial image becomes Complete; an erased memory that was never written stays Erased.
// With nothing selected, the call does nothing.
void SimCamera::ReleaseSelected() {
    // The firmware takes an image as complete when the host lets go of a device it wrote.
    if (DeviceState* d = SelectedDevice(); d && d->image == ImageState::Partial)
        d->image = ImageState::Complete;
    m_selected.reset();
}

// Refuses with NO_SELECTION when nothing is selected, and with WRONG_MODE when the device is
// restricted to the application or to the camera boot loader and the camera is in another mode.
// Any other access setting is allowed in every mode.
SimCamera::DeviceState* SimCamera::MemoryDevice(std::uint16_t code, Response& refusal) {
    DeviceState* d = SelectedDevice();
    if (!d) {
        refusal = Error(code, SIM_ERR_NO_SELECTION);
        return nullptr;
    }
    const SimMemoryAccess access = d->config.access;
    if ((access == SimMemoryAccess::Application && m_mode != SimMode::Application) ||
        (access == SimMemoryAccess::Bootloader && m_mode != SimMode::CameraBootloader)) {
        refusal = Error(code, SIM_ERR_WRONG_MODE);
        return nullptr;
    }
    return d;
}

// Commands are restricted only in the camera boot loader, and only when a boot-loader command list
// is configured. A device's select code is always known there.
bool SimCamera::KnownInMode(std::uint16_t code) const {
    if (m_mode != SimMode::CameraBootloader || m_config.bootloaderCommands.empty())
        return true;
    for (const auto& d : m_devices)
        if (d.config.devCode == code)
            return true;
    const auto& known = m_config.bootloaderCommands;
    return std::find(known.begin(), known.end(), code) != known.end();
}

// A kind mismatch is refused before any state changes. A sectorSize of 0 erases the whole memory
// as one step.
SimCamera::Response SimCamera::Erase(std::uint16_t code, SimMemoryKind kind) {
    Response refusal;
    DeviceState* d = MemoryDevice(code, refusal);
    if (!d)
        return refusal;
    if (d->config.memory != kind)
        return Error(code, SIM_ERR_WRONG_MEMORY);
    // Sector after sector, each within its typical time times up to the part's maximum factor;
    // the camera answers when the last one is done.
    const std::size_t size = d->memory.Size();
    const std::size_t sector =
        d->config.sectorSize ? d->config.sectorSize : std::max<std::size_t>(size, 1);
    Operation op;
    op.device = static_cast<std::size_t>(d - m_devices.data());
    op.flash = kind == SimMemoryKind::Flash;
    // The step ticks are cumulative from the fixed eraseTimeMs. With eraseTimeMs 10, sectorEraseMs
    // 50, two sectors and a factor of 1, the steps are done at now+60 and now+110, and the command
    // takes 110 ms.
    std::uint64_t t = d->config.eraseTimeMs;
    for (std::size_t at = 0; at < size; at += sector) {
        double factor = 1.0;
        if (d->config.maxEraseFactor > 1.0) {
            // The seed lives on across erases, so erase times vary from one erase to the next but
            // repeat from run to run. Its top 24 bits over 2^24 give a fraction in [0, 1), so the
            // factor lies in [1, maxEraseFactor).
            m_eraseSeed = m_eraseSeed * 1664525u + 1013904223u;
            factor += (d->config.maxEraseFactor - 1.0) * (m_eraseSeed >> 8) / double{1u << 24};
        }
        t += static_cast<std::uint64_t>(d->config.sectorEraseMs * factor);
        t = std::min<std::uint64_t>(t, SIM_FOREVER - 1);
        op.steps.push_back(
            {m_now + static_cast<std::uint32_t>(t), at, std::min(sector, size - at), {}});
    }
    // The stored checksum and the image state are reset when the command is taken, before any
    // sector step applies.
    d->storedChecksum.reset();
    d->image = ImageState::Erased;
    ++m_eraseCount;
    m_lastEraseMs = static_cast<std::uint32_t>(t);
    m_execMs = static_cast<std::uint32_t>(t);
    m_operation = std::move(op);
    return Ok(code, Zeros12());
}

// Telegram layout: start at byte 4, end at 8, data from 12, and a final checksum byte, so count is
// the size minus 13. The minimum of 14 requires at least one data byte. Example: 16 bytes at 0x100
// come in a 29-byte telegram with end 0x10F.
SimCamera::Response SimCamera::BlockWrite(std::uint16_t code, std::span<const std::uint8_t> t,
                                          SimMemoryKind kind) {
    Response refusal;
    DeviceState* d = MemoryDevice(code, refusal);
    if (!d)
        return refusal;
    if (d->config.memory != kind)
        return Error(code, SIM_ERR_WRONG_MEMORY);
    if (t.size() < 14)
        return Error(code, SIM_ERR_TELEGRAM);
    const std::uint32_t start = GetU32(t.data() + 4);
    const std::uint32_t end = GetU32(t.data() + 8);
    const std::size_t count = t.size() - 13;
    if (std::uint64_t{start} + count - 1 != end)
        return Error(code, SIM_ERR_ADDRESS);
    const std::uint8_t* data = t.data() + 12;
    std::array<std::uint8_t, 10> payload{};
    PutU32(payload.data(), start);
    PutU32(payload.data() + 4, end);
    // The checksum slot is handled before the range check. It creates no operation and takes no
    // time.
    if (kind == SimMemoryKind::Flash && start == STORED_CHECKSUM_ADDRESS && count == 4) {
        d->storedChecksum = GetU32(data);
        d->image = ImageState::Complete;
        return Ok(code, payload);
    }
    const auto offset = RangeOffset(d->config.baseAddress, d->memory.Size(), start, end);
    if (!offset)
        return Error(code, SIM_ERR_ADDRESS);
    // Page after page; programming flash only clears bits, so an unerased flash reads back
    // wrong. The camera answers when the last page is done.
    Operation op;
    op.device = static_cast<std::size_t>(d - m_devices.data());
    op.flash = kind == SimMemoryKind::Flash;
    // A pageSize of 0 writes everything in one step. Steps split at page boundaries: with 256-byte
    // pages, 32 bytes at offset 0xF0 become 16 bytes at 0xF0 and 16 bytes at 0x100, done one and
    // two pageProgramMs from now.
    const std::size_t page = d->config.pageSize ? d->config.pageSize : count;
    std::uint64_t took = 0;
    for (std::size_t done = 0; done < count;) {
        const std::size_t at = *offset + done;
        const std::size_t n = std::min(count - done, page - at % page);
        took = std::min<std::uint64_t>(took + d->config.pageProgramMs, SIM_FOREVER - 1);
        op.steps.push_back({m_now + static_cast<std::uint32_t>(took), at, n,
                            std::vector<std::uint8_t>(data + done, data + done + n)});
        done += n;
    }
    // The image stays Partial until the device is released, a checksum is verified, or a checksum
    // is stored.
    d->image = ImageState::Partial;
    m_execMs = static_cast<std::uint32_t>(took);
    m_operation = std::move(op);
    return Ok(code, payload);
}

// The minimum of 13 bytes covers the header, start, end and checksum. Reads above
// TELEGRAM_MAX_BLOCK bytes are refused. The read itself happens at once, and only its duration is
// charged through RateMs.
SimCamera::Response SimCamera::BlockRead(std::uint16_t code, std::span<const std::uint8_t> t,
                                         SimMemoryKind kind) {
    Response refusal;
    DeviceState* d = MemoryDevice(code, refusal);
    if (!d)
        return refusal;
    if (d->config.memory != kind)
        return Error(code, SIM_ERR_WRONG_MEMORY);
    if (t.size() < 13)
        return Error(code, SIM_ERR_TELEGRAM);
    const std::uint32_t start = GetU32(t.data() + 4);
    const std::uint32_t end = GetU32(t.data() + 8);
    if (end < start || end - start >= TELEGRAM_MAX_BLOCK)
        return Error(code, SIM_ERR_ADDRESS);
    const auto offset = RangeOffset(d->config.baseAddress, d->memory.Size(), start, end);
    if (!offset)
        return Error(code, SIM_ERR_ADDRESS);
    const std::size_t count = end - start + 1;
    m_execMs = RateMs(count, d->config.readMsPerKiB);
    // The answer echoes start and end, followed by the bytes read.
    std::vector<std::uint8_t> payload(8 + count);
    PutU32(payload.data(), start);
    PutU32(payload.data() + 4, end);
    d->memory.Read(*offset, {payload.data() + 8, count});
    return Ok(code, payload);
}

// Start, end and the expected sum sit at bytes 4, 8 and 12. No memory-kind check is made here.
SimCamera::Response SimCamera::VerifyChecksum(std::uint16_t code, std::span<const std::uint8_t> t) {
    Response refusal;
    DeviceState* d = MemoryDevice(code, refusal);
    if (!d)
        return refusal;
    if (t.size() < 17)
        return Error(code, SIM_ERR_TELEGRAM);
    const std::uint32_t start = GetU32(t.data() + 4);
    const std::uint32_t end = GetU32(t.data() + 8);
    const std::uint32_t expected = GetU32(t.data() + 12);
    const auto offset = RangeOffset(d->config.baseAddress, d->memory.Size(), start, end);
    if (!offset)
        return Error(code, SIM_ERR_ADDRESS);
    const std::uint32_t sum = d->memory.Sum(*offset, std::size_t{end - start} + 1);
    m_execMs = RateMs(std::size_t{end - start} + 1, d->config.checksumMsPerKiB);
    // The computed sum is recorded and its time charged even on a mismatch, so GET_CHECKSUM then
    // reports the sum that failed.
    m_lastChecksum = ChecksumResult{start, end, sum};
    if (sum != expected)
        return Error(code, SIM_ERR_CHECKSUM);
    d->image = ImageState::Complete; // the firmware has seen the image whole
    std::array<std::uint8_t, 12> payload{};
    PutU32(payload.data(), start);
    PutU32(payload.data() + 4, end);
    PutU32(payload.data() + 8, sum);
    return Ok(code, payload);
}

// total is the highest listed DevNum plus one, not the number of devices: DevNums 0, 3 and 12 give
// 13. Each entry takes 20 bytes at 2 + 20·(n % 10): a name of up to 15 bytes, a zero byte at 15,
// and the version at 16 to 19.
SimCamera::Response SimCamera::VersionPage(std::uint16_t code, unsigned page) const {
    std::uint32_t total = 0;
    for (const auto& d : m_devices)
        if (d.config.devNum < VERSION_LIST_POSITIONS)
            total = std::max(total, d.config.devNum + 1);
    std::array<std::uint8_t, 202> payload{};
    PutU16(payload.data(), static_cast<std::uint16_t>(total));
    for (const auto& d : m_devices) {
        const std::uint32_t n = d.config.devNum;
        if (n >= VERSION_LIST_POSITIONS || n / 10 != page)
            continue;
        std::uint8_t* e = payload.data() + 2 + 20 * (n % 10);
        std::copy_n(d.config.name.begin(), std::min<std::size_t>(d.config.name.size(), 15), e);
        const auto version = ReportedVersion(d);
        std::copy(version.begin(), version.end(), e + 16);
    }
    return Ok(code, payload);
}

// Commands not known in the current mode are refused with the configured not-supported code. Only
// a restart scheduled by ScheduleReboot can return no answer.
std::optional<SimCamera::Response> SimCamera::Execute(std::uint16_t code,
                                                      std::span<const std::uint8_t> t) {
    const std::uint16_t length = static_cast<std::uint16_t>(t.size());
    if (!KnownInMode(code))
        return Error(code, m_config.notSupportedCode);
    switch (code) {
    case CMD_GET_CAMERA_TYPE: {
        std::array<std::uint8_t, 18> p{};
        PutU16(p.data(), m_config.camType);
        PutU16(p.data() + 2, m_config.camSubType);
        PutU32(p.data() + 4, m_config.serialNumber);
        return Ok(code, p);
    }
    case CMD_CAMERA_INFO: {
        std::array<std::uint8_t, 148> p{};
        PutU16(p.data(), m_config.camType);
        PutU16(p.data() + 2, m_config.camSubType);
        PutU32(p.data() + 4, m_config.serialNumber);
        // Info text 1, if configured, goes into up to 39 bytes at offset 8.
        if (auto it = m_config.infoTexts.find(1); it != m_config.infoTexts.end())
            std::copy_n(it->second.begin(), std::min<std::size_t>(it->second.size(), 39),
                        p.begin() + 8);
        return Ok(code, p);
    }
    case CMD_QUERY_BOOTLOADER: {
        std::array<std::uint8_t, 4> p{};
        // Reports 1 only in the camera's own boot loader and 0 in every other mode.
        PutU32(p.data(), m_mode == SimMode::CameraBootloader ? 1u : 0u);
        return Ok(code, p);
    }
    case CMD_GET_FIRMWARE_VERSIONS:
        return VersionPage(code, 0);
    case CMD_GET_FIRMWARE_VERSIONS_PAGE:
        if (length < 6)
            return Error(code, SIM_ERR_TELEGRAM);
        return VersionPage(code, t[4]);
    case CMD_GET_INFO_TEXT: {
        if (length < 9)
            return Error(code, SIM_ERR_TELEGRAM);
        // The configured text for the selector wins; otherwise the first device with a non-empty
        // info text whose DevNum plus 0x20000 equals the selector supplies it.
        const std::uint32_t selector = GetU32(t.data() + 4);
        const std::string* text = nullptr;
        if (auto it = m_config.infoTexts.find(selector); it != m_config.infoTexts.end())
            text = &it->second;
        for (const auto& d : m_devices)
            if (!text && !d.config.infoText.empty() && selector == 0x20000 + d.config.devNum)
                text = &d.config.infoText;
        if (!text)
            return Error(code, SIM_ERR_PARAMETER);
        std::array<std::uint8_t, 40> p{}; // no room for a terminator after 40 characters
        std::copy_n(text->begin(), std::min<std::size_t>(text->size(), p.size()), p.begin());
        return Ok(code, p);
    }
    case CMD_RELEASE_DEVICE:
        ReleaseSelected();
        return Ok(code, Zeros12());
    case CMD_ERASE_FLASH:
        return Erase(code, SimMemoryKind::Flash);
    case CMD_ERASE_EEPROM:
        return Erase(code, SimMemoryKind::EEprom);
    case CMD_WRITE_FLASH:
        return BlockWrite(code, t, SimMemoryKind::Flash);
    case CMD_WRITE_EEPROM:
        return BlockWrite(code, t, SimMemoryKind::EEprom);
    case CMD_READ_FLASH:
        return BlockRead(code, t, SimMemoryKind::Flash);
    case CMD_READ_EEPROM:
        return BlockRead(code, t, SimMemoryKind::EEprom);
    case CMD_VERIFY_CHECKSUM:
        return VerifyChecksum(code, t);
    case CMD_GET_CHECKSUM: {
        Response refusal;
        // A selection is needed, but the answer is the last checksum computed on any device, or
        // zeros when none has been computed yet.
        if (!MemoryDevice(code, refusal))
            return refusal;
        std::array<std::uint8_t, 12> p{};
        if (m_lastChecksum) {
            PutU32(p.data(), m_lastChecksum->start);
            PutU32(p.data() + 4, m_lastChecksum->end);
            PutU32(p.data() + 8, m_lastChecksum->sum);
        }
        return Ok(code, p);
    }
    case CMD_SET_FW_VALIDATION: {
        if (length < 21)
            return Error(code, SIM_ERR_TELEGRAM);
        // The guard word at byte 6 must match, and the status itself is taken from byte 4.
        if (GetU16(t.data() + 6) != ValidationGuardWord())
            return Error(code, SIM_ERR_GUARD);
        m_validationStatus = GetU16(t.data() + 4);
        return Ok(code, std::array<std::uint8_t, 14>{});
    }
    case CMD_REBOOT_APPLICATION: {
        // The restart is counted before fault injection can change its outcome.
        ++m_rebootCount;
        return ScheduleReboot(Boot::FromMemory, m_config.rebootTimeMs, Ok(code, {}));
    }
    case CMD_REBOOT_BOOTLOADER: {
        if (length < 41)
            return Error(code, SIM_ERR_TELEGRAM);
        const std::uint32_t tick = GetU32(t.data() + 32);
        // The word at byte 36 must equal the word at byte 32 XORed with BootGuardConstant.
        if (GetU32(t.data() + 36) != (tick ^ BootGuardConstant()))
            return Error(code, SIM_ERR_GUARD);
        ++m_rebootCount;
        // With this fault the camera restarts from its memory instead of entering its boot loader.
        const Boot back = TakeFault(SimFaultKind::StayInApplication, 0, false) ? Boot::FromMemory
                                                                               : Boot::Bootloader;
        return ScheduleReboot(back, m_config.rebootTimeMs, Ok(code, {}));
    }
    case CMD_FX3_RESET_TO_BOOT: {
        const DeviceState* d = SelectedDevice();
        // This reset needs the FX3 to be selected, and it is not counted in m_rebootCount.
        if (!d || d->config.devCode != m_config.fx3DevCode)
            return Error(code, SIM_ERR_NO_SELECTION);
        return ScheduleReboot(Boot::RomLoader, m_config.fx3ResetTimeMs, Ok(code, Zeros12()));
    }
    default:
        break;
    }
    // A telegram whose code is a device's DevCode selects that device. Selecting a different
    // device first releases the previous one, which completes its partial image.
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].config.devCode != code)
            continue;
        // Reselecting the device already selected is refused only when it has altSelect; otherwise
        // it answers Ok and keeps the selection and its image state.
        if (m_selected == i && m_devices[i].config.altSelect)
            return Error(code, SIM_REFUSED_SELECT);
        if (m_selected != i)
            ReleaseSelected();
        m_selected = i;
        return Ok(code, Zeros12());
    }
    // Reached only by codes that are neither commands nor DevCodes.
    return Error(code, m_config.notSupportedCode);
}

} // namespace qir::sim
