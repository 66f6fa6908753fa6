// The simulated camera's USB face and its time: enumeration, bus presence, power, the bulk pipes
// in packets, the queue of telegrams a busy camera has taken, faults, and what tests read of it.
#include "sim/SimCamera.h"

#include "camera/CamUpdateFx3.h"
#include "camera/Telegram.h"
#include "core/Settings.h"
#include "core/TickClock.h"

#include <algorithm>

namespace qir::sim {
namespace {

// Whether tick `t` has come at tick `now` (ticks wrap; events lie within 2^31 ms).
bool Reached(std::uint32_t t, std::uint32_t now) {
    // The signed difference orders ticks across the wrap: t = 0xFFFFFFF0 and now = 5 give now - t
    // = 21, so t has come; a t more than 2^31 ms ahead would count as past.
    return static_cast<std::int32_t>(now - t) >= 0;
}

} // namespace

bool SimCamera::Timer::Due(std::uint32_t now) const {
    // A timer set to SIM_FOREVER never falls due, however much time passes.
    return active && duration != SIM_FOREVER && Reached(End(), now);
}

SimCamera::SimCamera(SimCameraConfig config)
    : m_config(std::move(config)), m_mode(m_config.startMode) {
    // Each configured device gets its own memory of its configured size; their order here is the
    // index that m_selected and Operation::device use.
    for (const SimDeviceConfig& d : m_config.devices)
        m_devices.push_back({d, SimMemory(d.size), std::nullopt});
    // m_madeAt stays fixed and is the base of every timed power cut (afterMs), while m_now moves
    // on with AdvanceTo.
    m_now = m_madeAt = GetTickCount32();
    m_validationStatus = m_config.validationStatus;
}

void SimCamera::Advance() {
    AdvanceTo(GetTickCount32());
}

// Works through everything that happens on the camera's own clock up to `now`, earliest first:
// flash steps, the end of a busy command (and the next queued telegram), leaving and rejoining
// the bus, a timed power cut.
void SimCamera::AdvanceTo(std::uint32_t now) {
    if (!Reached(m_now, now))
        return; // the model already stands later (a save let it finish its work)
    // One event is handled per round and the candidates are gathered again, since handling one can
    // bring another nearer: a busy end runs queued telegrams that may make the camera busy again,
    // and a leave starts the return timer.
    for (;;) {
        if (!m_powered)
            break;
        enum class Event { None, FlashStep, BusyEnd, Leave, Return, Cut } event = Event::None;
        std::uint32_t best = 0;
        // Candidates are ranked by their distance from m_now, not by raw tick, so the order holds
        // across the wrap; with m_now = 100, a flash step due at 130 and a busy end at 120, the
        // busy end goes first. On a tie the candidate considered first wins.
        auto consider = [&](Event e, std::uint32_t t) {
            if (!Reached(t, now))
                return;
            const std::uint32_t rel = t - m_now;
            if (event == Event::None || rel < best) {
                event = e;
                best = rel;
            }
        };
        if (m_operation && m_operation->next < m_operation->steps.size())
            consider(Event::FlashStep, m_operation->steps[m_operation->next].done);
        if (m_busy)
            consider(Event::BusyEnd, m_busyUntil);
        if (m_leave.timer.active && m_leave.timer.duration != SIM_FOREVER)
            consider(Event::Leave, m_leave.timer.End());
        if (m_mode == SimMode::OffBus && m_return.active && m_return.duration != SIM_FOREVER)
            consider(Event::Return, m_return.End());
        for (const SimFault& f : m_faults)
            if (f.kind == SimFaultKind::PowerCut && f.afterMs && f.count != 0)
                consider(Event::Cut, m_madeAt + *f.afterMs);
        if (event == Event::None)
            break;
        // The model stands at the event's tick before it is handled, so a timer the handler starts
        // (the return after a leave) counts from then.
        m_now += best;
        switch (event) {
        case Event::FlashStep: {
            Operation& op = *m_operation;
            ApplyStep(op, op.steps[op.next]);
            ++op.next;
            break;
        }
        case Event::BusyEnd:
            m_busy = false;
            FinishOperation();
            ExecuteQueued();
            break;
        case Event::Leave:
            LeaveBus(m_leave.boot, m_leave.offBusMs);
            break;
        case Event::Return:
            m_return.active = false;
            Return(m_returnBoot);
            ExecuteQueued();
            break;
        case Event::Cut:
            // Only the first timed cut is removed; the camera is then unpowered and the loop stops
            // at its next round.
            for (auto it = m_faults.begin(); it != m_faults.end(); ++it)
                if (it->kind == SimFaultKind::PowerCut && it->afterMs) {
                    m_faults.erase(it);
                    break;
                }
            CutPower();
            break;
        case Event::None:
            break;
        }
    }
    m_now = now;
}

void SimCamera::ApplyStep(Operation& op, const Step& step) {
    SimMemory& memory = m_devices[op.device].memory;
    if (step.bytes.empty())
        memory.EraseRange(step.offset, step.length);
    else
        memory.Write(step.offset, step.bytes, op.flash);
}

void SimCamera::FinishOperation() {
    if (!m_operation)
        return;
    Operation& op = *m_operation;
    // Every remaining step is applied at once, so memory ends as if the operation had run to its
    // end.
    for (; op.next < op.steps.size(); ++op.next)
        ApplyStep(op, op.steps[op.next]);
    m_operation.reset();
}

void SimCamera::LeaveBus(Boot boot, std::uint32_t offBusMs) {
    // A camera leaving the bus finishes the flash step it is in: its power stays on.
    FinishOperation();
    m_busy = false;
    m_leave = PendingLeave{};
    m_inPackets.clear();
    m_outQueue.clear();
    m_selected.reset();
    // The generation and the mode to come back to with Boot::Same change only when the camera was
    // on the bus, so a second leave while off keeps the mode it first left from.
    if (m_mode != SimMode::OffBus) {
        ++m_generation;
        m_sameMode = m_mode;
    }
    m_mode = SimMode::OffBus;
    if (offBusMs != SIM_FOREVER)
        m_ownMs += offBusMs;
    m_returnBoot = boot;
    m_return = Timer{true, m_now, offBusMs};
}

void SimCamera::CutPower() {
    if (!m_powered)
        return;
    // What the flash has done so far stays; the step in progress and everything in RAM is lost.
    LoseVolatileState();
    if (m_mode != SimMode::OffBus)
        ++m_generation;
    m_mode = SimMode::OffBus;
    m_powered = false;
    if (!m_stateFile.empty()) {
        std::string error;
        (void)SaveStateLocked(m_stateFile, error); // the next process finds the camera as cut
    }
}

// The devices' memories are untouched: only the RAM, the queues, the timers, the FX3's RAM image
// state and the selection are reset.
void SimCamera::LoseVolatileState() {
    m_operation.reset();
    m_busy = false;
    m_leave = PendingLeave{};
    m_return = Timer{};
    m_inPackets.clear();
    m_outQueue.clear();
    m_selected.reset();
    m_ram.clear();
    m_entryAddress.reset();
    m_ramBytesWritten = 0;
    m_ramImageStart.reset();
    m_fx3RunsRam = false;
}

void SimCamera::PowerOn() {
    m_powered = true;
    LoseVolatileState();
    m_mode = BootMode(Boot::FromMemory);
    ++m_generation;
}

SimMode SimCamera::BootMode(Boot boot) const {
    switch (boot) {
    case Boot::Same:
        return m_sameMode;
    case Boot::RomLoader:
        return SimMode::Fx3RomBootloader;
    // A RAM image skips the flash check and comes up as the application when that is valid, else
    // as the camera's boot loader.
    case Boot::RamImage:
        break;
    case Boot::FromMemory:
    case Boot::Bootloader:
        // The FX3 starts what its flash holds, or its ROM boot loader when that is no image.
        if (!Fx3FlashValid())
            return SimMode::Fx3RomBootloader;
        // Boot::Bootloader with a valid FX3 image gives CameraBootloader; Boot::FromMemory with a
        // valid image but an invalid application gives CameraBootloader too.
        if (boot == Boot::Bootloader)
            return SimMode::CameraBootloader;
        break;
    }
    return AppValid() ? SimMode::Application : SimMode::CameraBootloader;
}

bool SimCamera::AppValid() const {
    // When validation is required only a status of 1 lets the application run; application devices
    // missing from the configuration are not checked.
    if (m_config.validationRequired && m_validationStatus != 1)
        return false;
    for (std::uint16_t code : m_config.appDevices) {
        const DeviceState* d = FindDevice(code);
        if (d && !ImageValid(*d))
            return false;
    }
    return true;
}

bool SimCamera::ImageValid(const DeviceState& d) const {
    return d.image == ImageState::Factory || d.image == ImageState::Complete;
}

// The FX3 boot image in the FX3's flash, checked as the ROM boot loader checks it: "CY", an
// executable image of type 0xB0, sections inside the memory, and the checksum (the sum of the
// sections' 32-bit data words) right.
bool SimCamera::Fx3FlashValid() const {
    const DeviceState* d = FindDevice(m_config.fx3DevCode);
    if (!d || d->image == ImageState::Factory)
        return true; // as the camera left the factory (its image is not modelled byte by byte)
    const SimMemory& m = d->memory;
    auto word = [&](std::size_t at) {
        std::uint8_t b[4];
        m.Read(at, b);
        return GetU32(b);
    };
    // 16 bytes is the least an image can take: the 4-byte head, the terminating section's 8 bytes
    // and the 4-byte checksum.
    if (m.Size() < 16)
        return false;
    std::uint8_t head[4];
    m.Read(0, head);
    if (head[0] != 'C' || head[1] != 'Y' || (head[2] & 0x01) != 0 || head[3] != 0xB0)
        return false;
    std::size_t at = 4;
    std::uint32_t sum = 0;
    // Each section starts with an 8-byte header whose first word is its length in 32-bit words; a
    // length of 0 ends the list.
    for (;;) {
        if (at + 8 > m.Size())
            return false;
        // Held in 64 bits so words * 4 cannot wrap: with a 1000-byte memory and the data starting
        // at 12, a length of 300 words needs 1200 of the 988 bytes left and fails.
        const std::uint64_t words = word(at);
        if (words == 0)
            break;
        at += 8;
        if (words * 4 > m.Size() - at)
            return false;
        for (std::uint64_t i = 0; i < words; ++i, at += 4)
            sum += word(at);
    }
    // `at` points at the terminating header; the checksum is the word after it, and the sum wraps
    // at 2^32. With one 2-word section the header lies at 4, data at 12 to 19, the terminator at
    // 20 and the checksum at 28, so 32 bytes are needed.
    if (at + 12 > m.Size())
        return false;
    return word(at + 8) == sum;
}

std::uint16_t SimCamera::MaxPacket() const {
    // The ROM boot loader always runs at high speed, whatever the configured speed, so its packet
    // size follows that.
    return BulkMaxPacketSize(m_mode == SimMode::Fx3RomBootloader ? UsbSpeed::High : m_config.speed);
}

std::optional<UsbEnumeration> SimCamera::Enumeration() const {
    std::lock_guard lock(m_mutex);
    // Each query first brings the model up to the tick clock so timed events that fell due are
    // seen; hence the const_cast in const readers.
    const_cast<SimCamera*>(this)->Advance();
    // A configured vendor id of 0 falls back to CameraVendorId().
    const std::uint16_t vid = m_config.vendorId ? m_config.vendorId : CameraVendorId();
    const std::vector<UsbEndpoint> bulk = {{0x00, UsbTransferType::Control},
                                           {BULK_IN_ENDPOINT, UsbTransferType::Bulk},
                                           {BULK_OUT_ENDPOINT, UsbTransferType::Bulk}};
    switch (m_mode) {
    case SimMode::Application:
        return UsbEnumeration{vid, m_config.productId, bulk, m_config.speed};
    case SimMode::CameraBootloader:
        return UsbEnumeration{vid, m_config.bootloaderProductId, bulk, m_config.speed};
    case SimMode::Fx3RomBootloader:
        // The ROM boot loader is a USB 2 device: it enumerates on the port's high-speed bus.
        return UsbEnumeration{FX3_BOOT_VENDOR_ID,
                              FX3_BOOT_PRODUCT_ID,
                              {{0x00, UsbTransferType::Control}},
                              UsbSpeed::High};
    case SimMode::OffBus:
        break;
    }
    return std::nullopt;
}

std::uint32_t SimCamera::Generation() const {
    std::lock_guard lock(m_mutex);
    const_cast<SimCamera*>(this)->Advance();
    return m_generation;
}

UsbModelStatus SimCamera::BulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
    std::lock_guard lock(m_mutex);
    Advance();
    if (m_mode == SimMode::OffBus)
        return UsbModelStatus::Gone;
    if (m_mode == SimMode::Fx3RomBootloader || endpoint != BULK_OUT_ENDPOINT)
        return UsbModelStatus::Stall;
    // A busy camera takes a few telegrams into its buffers and NAKs the rest until it has room.
    const bool busy = m_busy || m_leave.timer.active || !m_outQueue.empty();
    // A telegram is NAKed only when the camera is busy and the queue is full: with outQueue 2, a
    // busy camera takes two and answers Pending to the third, which is neither counted nor logged.
    if (busy && m_outQueue.size() >= m_config.outQueue)
        return UsbModelStatus::Pending;

    // Only accepted telegrams are counted, so atTelegram faults number the telegrams the camera
    // took.
    ++m_telegramCount;
    m_currentTelegram = m_telegramCount;
    // A telegram shorter than 2 bytes has code 0, which matches only faults without a code.
    const std::uint16_t code = data.size() >= 2 ? GetU16(data.data()) : 0;
    if (m_keepTelegrams)
        m_telegrams.push_back({{data.begin(), data.end()}, code, m_now});
    if (auto cut = TakeFault(SimFaultKind::PowerCut, code, true)) {
        // An immediate cut drops the telegram, though it has been counted and logged.
        if (cut->delayMs == 0) {
            CutPower();
            return UsbModelStatus::Gone;
        }
        // The power goes while the camera works on this telegram.
        SimFault later = *cut;
        later.count = 1;
        // The delayed cut becomes a timed fault measured from m_madeAt: made 5000 ms ago with a
        // delay of 300, afterMs is 5300 and AdvanceTo cuts then; TakeFault skips timed faults, so
        // later telegrams never take this copy.
        later.afterMs = m_now - m_madeAt + cut->delayMs;
        m_faults.push_back(later);
    }
    // A telegram lost in a timeout is still queued and executed: the camera has it though the host
    // is told LostInTimeout.
    const bool lost = TakeFault(SimFaultKind::OutTimeoutDelivered, code, true).has_value();
    m_outQueue.push_back({{data.begin(), data.end()}, m_telegramCount});
    ExecuteQueued();
    return lost ? UsbModelStatus::LostInTimeout : UsbModelStatus::Ok;
}

void SimCamera::ExecuteQueued() {
    // A camera restarting (its reboot answered, not yet gone) works on nothing more.
    while (m_powered && !m_busy && !m_leave.timer.active && !m_outQueue.empty() &&
           (m_mode == SimMode::Application || m_mode == SimMode::CameraBootloader)) {
        // The telegram's own number becomes current again, so faults aimed at a telegram number
        // match the one being executed rather than the last one received.
        Queued q = std::move(m_outQueue.front());
        m_outQueue.pop_front();
        m_currentTelegram = q.index;
        HandleTelegram(q.bytes);
    }
}

void SimCamera::Enqueue(Response r) {
    // The answer goes out in packets of the endpoint's size, padded as the firmware pads it;
    // an answer of whole packets is ended by a zero-length one when the firmware sends it.
    std::vector<std::uint8_t>& bytes = r.bytes;
    if (bytes.size() < m_config.answerPadding)
        bytes.resize(m_config.answerPadding, 0);
    const std::size_t packet = MaxPacket();
    std::size_t at = 0;
    // The do-while makes even an empty answer one empty packet. With 512-byte packets, 600 bytes
    // give 512 and 88; 1024 bytes give two full packets and, with zlp, an empty third.
    do {
        const std::size_t n = std::min(packet, bytes.size() - at);
        Packet p;
        p.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        p.ready = r.ready;
        at += n;
        m_inPackets.push_back(std::move(p));
    } while (at < bytes.size());
    if (!bytes.empty() && bytes.size() % packet == 0 && m_config.zlp)
        m_inPackets.push_back(Packet{{}, r.ready});
    // Only the final packet carries the end mark, the leave and the loss, so they act once the
    // whole answer has been read.
    m_inPackets.back().last = true;
    m_inPackets.back().leaveAfter = r.leaveAfter;
    m_inPackets.back().lostOnRead = r.lostOnRead;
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
    if (m_inPackets.empty() || !Reached(m_inPackets.front().ready, m_now))
        return UsbModelStatus::Pending;
    const std::size_t packetSize = MaxPacket();
    bool lost = false;
    bool leave = false;
    // Packets are gathered into one read until a short packet ends the answer, the buffer is full
    // or the next packet is not yet ready.
    while (!m_inPackets.empty() && Reached(m_inPackets.front().ready, m_now)) {
        Packet& p = m_inPackets.front();
        if (p.bytes.size() > buffer.size() - received) {
            // A packet that does not fit ends a read that already holds data and stays queued;
            // only as the first packet does it overflow: a 100-byte buffer against a 512-byte
            // packet gives Overflow and drops the packet.
            if (received != 0)
                break;
            m_inPackets.pop_front(); // babble: the packet is sent and lost
            return UsbModelStatus::Overflow;
        }
        std::copy(p.bytes.begin(), p.bytes.end(),
                  buffer.begin() + static_cast<std::ptrdiff_t>(received));
        received += p.bytes.size();
        lost = lost || p.lostOnRead;
        leave = leave || p.leaveAfter;
        const bool shortPacket = p.bytes.size() < packetSize;
        m_inPackets.pop_front();
        if (shortPacket || received == buffer.size())
            break;
    }
    // A packet marked to leave after reading acts only while a leave is pending: at once when
    // lateMs is 0, else the leave timer restarts from now for lateMs.
    if (leave && m_leave.timer.active) {
        if (m_leave.lateMs == 0)
            LeaveBus(m_leave.boot, m_leave.offBusMs);
        else
            m_leave.timer = Timer{true, m_now, m_leave.lateMs};
    }
    if (lost) {
        // The bytes are taken off the queue yet reported as none read.
        received = 0;
        return UsbModelStatus::LostInTimeout;
    }
    return UsbModelStatus::Ok;
}

std::optional<std::uint32_t> SimCamera::InReadyAt(std::uint8_t endpoint) const {
    std::lock_guard lock(m_mutex);
    const_cast<SimCamera*>(this)->Advance();
    if (m_mode == SimMode::OffBus || m_mode == SimMode::Fx3RomBootloader ||
        endpoint != BULK_IN_ENDPOINT || m_inPackets.empty())
        return std::nullopt;
    // The tick at which the first queued answer packet may be read; nullopt wherever BulkIn could
    // not deliver it.
    return m_inPackets.front().ready;
}

void SimCamera::ClearHalt(std::uint8_t endpoint) {
    std::lock_guard lock(m_mutex);
    Advance();
    ++m_clearHaltCount;
    // Whether the firmware flushes answers queued on the IN endpoint when its halt is cleared
    // is a property of the firmware.
    if (endpoint == BULK_IN_ENDPOINT && m_config.flushInOnClearHalt)
        m_inPackets.clear();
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
    if (m_mode == SimMode::OffBus) {
        // An absence already under way is made endless: a timed return no longer happens.
        m_return.duration = SIM_FOREVER; // back only when plugged in again
        return;
    }
    LeaveBus(Boot::Same, SIM_FOREVER);
}

void SimCamera::Plug() {
    std::lock_guard lock(m_mutex);
    Advance();
    // An unpowered camera does not come back when plugged in; otherwise it returns with the boot
    // kind noted when it left.
    if (m_mode != SimMode::OffBus || !m_powered)
        return;
    m_return.active = false;
    Return(m_returnBoot);
}

void SimCamera::Return(Boot boot) {
    m_mode = BootMode(boot);
    // Boot::Same keeps whether the FX3 runs a RAM image; any other boot sets it anew.
    if (boot != Boot::Same)
        m_fx3RunsRam = boot == Boot::RamImage;
    // The ROM boot loader takes a new image from its first section on.
    if (m_mode == SimMode::Fx3RomBootloader)
        m_ramImageStart.reset();
    ++m_generation;
}

void SimCamera::PowerCutNow() {
    std::lock_guard lock(m_mutex);
    Advance();
    CutPower();
}

void SimCamera::PowerOnNow() {
    std::lock_guard lock(m_mutex);
    Advance();
    if (!m_powered)
        PowerOn();
}

void SimCamera::SetStateFile(std::filesystem::path path) {
    std::lock_guard lock(m_mutex);
    m_stateFile = std::move(path);
}

std::optional<SimFault> SimCamera::TakeFault(SimFaultKind kind, std::uint16_t code,
                                             bool telegramFault) {
    // Timed faults (with afterMs) are never taken here; AdvanceTo handles them. A negative count
    // is never used up; a positive count falls by one per take and the fault goes at 0. The
    // returned copy keeps the count from before.
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->kind != kind || it->count == 0 || it->afterMs)
            continue;
        // For telegrams a code or telegram number of 0 matches any, and a fault tied to a request
        // number never matches; outside telegrams only atRequest is held against m_requestCount.
        if (telegramFault &&
            ((it->code != 0 && it->code != code) ||
             (it->atTelegram != 0 && it->atTelegram != m_currentTelegram) || it->atRequest != 0))
            continue;
        if (!telegramFault && it->atRequest != 0 && it->atRequest != m_requestCount)
            continue;
        SimFault taken = *it;
        if (it->count > 0 && --it->count == 0)
            m_faults.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::optional<SimFault> SimCamera::TakeTelegramFault(std::span<const SimFaultKind> kinds,
                                                     std::uint16_t code) {
    // The kinds are tried in the order given, so with several armed the first listed wins.
    for (SimFaultKind k : kinds)
        if (auto f = TakeFault(k, code, true))
            return f;
    return std::nullopt;
}

void SimCamera::HandleTelegram(std::span<const std::uint8_t> data) {
    if (data.size() < TELEGRAM_MIN_SIZE)
        return; // not even a header: nothing to answer

    const std::uint16_t code = GetU16(data.data());
    // The length field counts the whole telegram with its checksum as the last byte: 10 bytes of
    // data with length 8 sum bytes 0 to 6 against byte 7, and the 2 bytes after are ignored.
    const std::uint16_t length = GetU16(data.data() + 2);
    m_execMs = 0;
    std::optional<Response> response;
    if (length < TELEGRAM_MIN_SIZE || length > data.size() ||
        TelegramSum(data.first(length - 1u)) != data[length - 1u]) {
        // A malformed telegram gets an error answer without the faults before execution being
        // taken, but that answer still passes the faults after it.
        response = Error(code, SIM_ERR_TELEGRAM);
    } else {
        static constexpr SimFaultKind before[] = {
            SimFaultKind::DropOffBus, SimFaultKind::NoResponse, SimFaultKind::NotSupported,
            SimFaultKind::ErrorCode};
        // These faults replace execution: the camera leaves, stays silent or answers an error,
        // taking no time.
        if (auto f = TakeTelegramFault(before, code)) {
            switch (f->kind) {
            case SimFaultKind::DropOffBus:
                LeaveBus(Boot::Same, f->offBusMs);
                return;
            case SimFaultKind::NoResponse:
                return;
            case SimFaultKind::NotSupported:
                Enqueue(Error(code, m_config.notSupportedCode));
                return;
            default:
                Enqueue(Error(code, f->errorCode));
                return;
            }
        }
        response = Execute(code, data.first(length));
        if (!response)
            return;
    }
    // The busy end and the answer's ready tick both move by the execution time: at m_now 1000 with
    // 250 ms the camera takes nothing new until 1250 and its answer comes 250 ms later.
    if (m_execMs != 0) {
        // The camera answers when the work is done and takes up nothing new before.
        m_busy = true;
        m_busyUntil = m_now + m_execMs;
        m_ownMs += m_execMs;
        response->ready += m_execMs;
    } else {
        FinishOperation();
    }
    Telegram& bytes = response->bytes;
    // The extra answer is queued before the real one, so the host reads it first. Without bytes of
    // its own it is the answer with its code changed, by default flipping 0x0100 (0x0203 becomes
    // 0x0303), keeping bits 0x00C0 of the answer's first word, with the checksum redone. It never
    // sets off the leave.
    if (auto f = TakeFault(SimFaultKind::ExtraAnswer, code, true)) {
        Response extra = *response;
        extra.leaveAfter = false;
        if (!f->bytes.empty()) {
            extra.bytes = f->bytes;
        } else {
            const std::uint16_t other = f->otherCode ? f->otherCode : (code ^ 0x0100);
            PutU16(extra.bytes.data(),
                   static_cast<std::uint16_t>(other | (GetU16(bytes.data()) & 0x00C0)));
            extra.bytes.back() = TelegramSum({extra.bytes.data(), extra.bytes.size() - 1});
        }
        Enqueue(std::move(extra));
    }
    if (auto f = TakeFault(SimFaultKind::CorruptResponse, code, true)) {
        // The offset must lie before the checksum byte; the checksum is redone either way, so only
        // the content is wrong.
        if (f->offset + 1 < bytes.size())
            bytes[f->offset] ^= 0xFF;
        bytes.back() = TelegramSum({bytes.data(), bytes.size() - 1});
    }
    if (TakeFault(SimFaultKind::CorruptChecksum, code, true))
        bytes.back() ^= 0x5A;
    // Later faults override earlier ones: a replaced answer drops the corruptions above.
    if (auto f = TakeFault(SimFaultKind::ReplaceResponse, code, true))
        bytes = f->bytes;
    // A late answer is ready at a tick counted from now, which replaces the execution delay added
    // above.
    if (auto f = TakeFault(SimFaultKind::LateResponse, code, true))
        response->ready = m_now + f->delayMs;
    if (TakeFault(SimFaultKind::InCancelCarriesAnswer, code, true))
        response->lostOnRead = true;
    Enqueue(std::move(*response));
}

SimMode SimCamera::Mode() const {
    std::lock_guard lock(m_mutex);
    const_cast<SimCamera*>(this)->Advance();
    return m_mode;
}

bool SimCamera::Powered() const {
    std::lock_guard lock(m_mutex);
    const_cast<SimCamera*>(this)->Advance();
    return m_powered;
}

std::size_t SimCamera::QueuedAnswerBytes() const {
    std::lock_guard lock(m_mutex);
    const_cast<SimCamera*>(this)->Advance();
    std::size_t n = 0;
    for (const Packet& p : m_inPackets)
        n += p.bytes.size();
    return n;
}

// Telegrams are logged only while KeepTelegramLog is on; TelegramCount counts them all.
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
    const_cast<SimCamera*>(this)->Advance();
    const DeviceState* d = FindDevice(devCode);
    return d ? d->memory.Copy() : std::vector<std::uint8_t>{};
}

bool SimCamera::SetMemory(std::uint16_t devCode, std::uint32_t address,
                          std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    DeviceState* d = FindDevice(devCode);
    // The address is absolute: base 0x1000 and address 0x1010 give offset 16, and a write running
    // past the memory's end is refused.
    if (!d || address < d->config.baseAddress)
        return false;
    const std::uint64_t offset = address - d->config.baseAddress;
    if (offset + bytes.size() > d->memory.Size())
        return false;
    d->memory.Write(static_cast<std::size_t>(offset), bytes, false);
    if (d->image == ImageState::Factory)
        d->image = ImageState::Complete; // the memory is now what the test put there
    return true;
}

bool SimCamera::SetInstalledVersion(std::uint16_t devCode, std::uint8_t minor, std::uint8_t major,
                                    std::uint16_t variant) {
    std::lock_guard lock(m_mutex);
    DeviceState* d = FindDevice(devCode);
    if (!d)
        return false;
    // Only the configured version changes; the memory is left as it is.
    d->config.minor = minor;
    d->config.major = major;
    d->config.variant = variant;
    return true;
}

std::optional<std::array<std::uint8_t, 4>> SimCamera::ReportedVersion(std::uint16_t devCode) const {
    std::lock_guard lock(m_mutex);
    const_cast<SimCamera*>(this)->Advance();
    const DeviceState* d = FindDevice(devCode);
    if (!d)
        return std::nullopt;
    return ReportedVersion(*d);
}

std::optional<std::uint32_t> SimCamera::StoredChecksum(std::uint16_t devCode) const {
    std::lock_guard lock(m_mutex);
    const DeviceState* d = FindDevice(devCode);
    return d ? d->storedChecksum : std::nullopt;
}

std::optional<std::uint16_t> SimCamera::Selected() const {
    std::lock_guard lock(m_mutex);
    const_cast<SimCamera*>(this)->Advance();
    if (!m_selected)
        return std::nullopt;
    return m_devices[*m_selected].config.devCode;
}

std::uint16_t SimCamera::ValidationStatus() const {
    std::lock_guard lock(m_mutex);
    return m_validationStatus;
}

std::uint64_t SimCamera::OwnTimeMs() const {
    std::lock_guard lock(m_mutex);
    return m_ownMs;
}

std::uint32_t SimCamera::RebootCount() const {
    std::lock_guard lock(m_mutex);
    return m_rebootCount;
}

std::uint32_t SimCamera::EraseCount() const {
    std::lock_guard lock(m_mutex);
    return m_eraseCount;
}

std::uint32_t SimCamera::LastEraseMs() const {
    std::lock_guard lock(m_mutex);
    return m_lastEraseMs;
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
