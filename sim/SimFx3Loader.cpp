// The FX3 ROM boot loader of the simulated camera: vendor request 0xA0 reads and writes its RAM,
// a write without data jumps to the loaded program, which re-enumerates as the camera.
#include "sim/SimCamera.h"

#include "camera/CamUpdateFx3.h"
#include "core/TickClock.h"

#include <algorithm>

namespace qir::sim {
namespace {

constexpr std::uint32_t RAM_PAGE = 4096;
constexpr std::uint8_t SETUP_DEVICE_TO_HOST = 0x80;

} // namespace

UsbModelStatus SimCamera::Control(std::uint8_t setupType, std::uint8_t bRequest,
                                  std::uint16_t wValue, std::uint16_t wIndex,
                                  std::span<std::uint8_t> data, std::size_t& transferred) {
    std::lock_guard lock(m_mutex);
    Advance();
    transferred = 0;
    m_controls.push_back({setupType, bRequest, wValue, wIndex, data.size(), m_mode});
    if (m_mode == SimMode::OffBus)
        return UsbModelStatus::Gone;
    ++m_requestCount;
    // A power cut is bound to a request only when it names one; otherwise it waits for its
    // telegram or its time.
    const bool cutHere = std::any_of(m_faults.begin(), m_faults.end(), [this](const SimFault& f) {
        return f.kind == SimFaultKind::PowerCut && f.atRequest == m_requestCount && f.count != 0 &&
               !f.afterMs;
    });
    if (m_mode == SimMode::Fx3RomBootloader && cutHere &&
        TakeRequestFault(SimFaultKind::PowerCut)) {
        CutPower();
        return UsbModelStatus::Gone;
    }
    // Only the ROM boot loader knows the vendor request; the camera firmware stalls it.
    if (m_mode != SimMode::Fx3RomBootloader || bRequest != FX3_VENDOR_REQUEST)
        return UsbModelStatus::Stall;
    const std::uint32_t address = (std::uint32_t{wIndex} << 16) | wValue;
    return Fx3Control(setupType, data, address, transferred);
}

UsbModelStatus SimCamera::Fx3Control(std::uint8_t setupType, std::span<std::uint8_t> data,
                                     std::uint32_t address, std::size_t& transferred) {
    if (setupType & SETUP_DEVICE_TO_HOST) {
        const bool probe = address == 0 && data.size() == 1;
        if (probe && TakeRequestFault(SimFaultKind::ProbeFails))
            return UsbModelStatus::Stall;
        for (std::size_t i = 0; i < data.size(); ++i) {
            const std::uint32_t a = address + static_cast<std::uint32_t>(i);
            auto page = m_ram.find(a / RAM_PAGE);
            data[i] = page == m_ram.end() ? 0 : page->second[a % RAM_PAGE];
        }
        if (!probe && !data.empty() && TakeRequestFault(SimFaultKind::ReadBackMismatch))
            data[0] ^= 0xFF;
        transferred = data.size();
        return UsbModelStatus::Ok;
    }
    if (data.empty()) {
        m_entryAddress = address;
        // Starting a larger image takes longer.
        const std::uint64_t kib = (m_ramBytesWritten + 1023) / 1024;
        const std::uint64_t boot =
            std::uint64_t{m_config.fx3BootTimeMs} + kib * m_config.fx3BootTimePerKiBMs;
        const std::uint32_t offBus =
            TakeRequestFault(SimFaultKind::NeverEnumerate)
                ? SIM_FOREVER
                : static_cast<std::uint32_t>(std::min<std::uint64_t>(boot, SIM_FOREVER - 1));
        m_ramBytesWritten = 0;
        // A crashing image resets the FX3, which then boots what its flash holds.
        const Boot next =
            TakeRequestFault(SimFaultKind::JumpCrashes) ? Boot::FromMemory : Boot::RamImage;
        // The loader acknowledges the jump and may stay on the bus a while before it leaves.
        if (m_config.fx3JumpLeaveMs == 0) {
            LeaveBus(next, offBus);
        } else {
            m_leave.timer = Timer{true, m_now, m_config.fx3JumpLeaveMs};
            m_leave.boot = next;
            m_leave.offBusMs = offBus;
        }
        return UsbModelStatus::Ok;
    }
    if (TakeRequestFault(SimFaultKind::Fx3WriteStall))
        return UsbModelStatus::Stall;
    if (TakeRequestFault(SimFaultKind::Fx3WriteTimeout))
        return UsbModelStatus::Timeout;
    m_ramBytesWritten += data.size();
    if (!m_ramImageStart)
        m_ramImageStart = address;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        auto& page = m_ram[a / RAM_PAGE];
        if (page.empty())
            page.assign(RAM_PAGE, 0);
        page[a % RAM_PAGE] = data[i];
    }
    transferred = data.size();
    return UsbModelStatus::Ok;
}

// The FX3 firmware running from RAM reports the version record its image carries. In the boot
// image file the first section's data start at offset 12, and the ROM boot loader puts them at
// the section's address, so the record at file offset `versionAddress` is in RAM there.
std::array<std::uint8_t, 4> SimCamera::RamImageVersion(const DeviceState& d,
                                                      const std::array<std::uint8_t, 4>& described) const {
    constexpr std::uint32_t FIRST_SECTION_DATA = 12;
    const auto& at = d.config.versionAddress;
    if (!at || !m_ramImageStart || *at < d.config.baseAddress + FIRST_SECTION_DATA)
        return described;
    std::array<std::uint8_t, 4> record{};
    const std::uint32_t address = *m_ramImageStart + (*at - d.config.baseAddress - FIRST_SECTION_DATA);
    for (std::size_t i = 0; i < record.size(); ++i) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        const auto page = m_ram.find(a / RAM_PAGE);
        record[i] = page == m_ram.end() ? 0 : page->second[a % RAM_PAGE];
    }
    return record;
}

std::optional<SimFault> SimCamera::TakeRequestFault(SimFaultKind kind) {
    return TakeFault(kind, 0, false);
}

std::vector<std::uint8_t> SimCamera::Fx3Ram(std::uint32_t address, std::size_t length) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> out(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        auto page = m_ram.find(a / RAM_PAGE);
        if (page != m_ram.end())
            out[i] = page->second[a % RAM_PAGE];
    }
    return out;
}

} // namespace qir::sim
