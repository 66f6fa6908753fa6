// Saving and restoring what a simulated camera keeps between two processes, as hardware keeps it
// between two runs of the programmer: memories and what the firmware knows of them, stored
// checksums, the validation status, and, while it has power, the firmware it runs, its
// selection and the answers waiting in its IN endpoint.
//
// File layout (little-endian): "QIRSIMS2", u8 powered, u8 mode, u16 validation status, u32
// device count; per device: u16 DevCode, u8 minor, u8 major, u16 variant, u8 image state, u8 has
// checksum, u32 checksum, u32 memory size, u32 page count, then per written page u32 page index
// and its bytes; then u16 selected device (0xFFFF: none), u32 packet count and per packet u8
// flags (1 last, 2 leave after, 4 lost on read), u16 length and its bytes.
#include "sim/SimCamera.h"

#include "camera/Telegram.h"
#include "core/InputFile.h"
#include "core/TickClock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qir::sim {
namespace {

constexpr char MAGIC[8] = {'Q', 'I', 'R', 'S', 'I', 'M', 'S', '2'};
constexpr std::uint16_t NO_SELECTION = 0xFFFF;
constexpr std::size_t MAX_SAVED_PACKETS = 4096;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads a regular file without blocking on a FIFO or a device node.
bool ReadRegularFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                     std::size_t limit, std::string& error) {
    InputFile file;
    if (!file.Open(path)) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!file.IsRegular()) {
        error = path.string() + " is not a regular file";
        return false;
    }
    if (file.Size() > limit) {
        error = path.string() + " is larger than the described camera's state can be";
        return false;
    }
    out.resize(static_cast<std::size_t>(file.Size()));
    file.Stream().read(reinterpret_cast<char*>(out.data()),
                       static_cast<std::streamsize>(out.size()));
    if (static_cast<std::size_t>(file.Stream().gcount()) != out.size()) {
        error = "cannot read " + path.string();
        return false;
    }
    return true;
}

struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
    bool ok = true;
    const std::uint8_t* Take(std::size_t n) {
        if (!ok || bytes.size() - at < n) {
            ok = false;
            return nullptr;
        }
        const std::uint8_t* p = bytes.data() + at;
        at += n;
        return p;
    }
    std::uint8_t U8() {
        const auto* p = Take(1);
        return p ? *p : 0;
    }
    std::uint16_t U16() {
        const auto* p = Take(2);
        return p ? GetU16(p) : 0;
    }
    std::uint32_t U32() {
        const auto* p = Take(4);
        return p ? GetU32(p) : 0;
    }
};

} // namespace

void SimCamera::SettleForSave() {
    if (!m_powered)
        return;
    // Let the camera's clock run until nothing more happens on its own: operations and queued
    // telegrams finish, restarts complete. A timed power cut is not part of that.
    std::vector<SimFault> cuts;
    for (auto it = m_faults.begin(); it != m_faults.end();)
        if (it->kind == SimFaultKind::PowerCut && it->afterMs) {
            cuts.push_back(*it);
            it = m_faults.erase(it);
        } else {
            ++it;
        }
    for (int round = 0; round < 64; ++round) {
        std::uint64_t latest = 0;
        if (m_busy)
            latest = std::max<std::uint64_t>(latest, m_busyUntil - m_now);
        if (m_leave.timer.active && m_leave.timer.duration != SIM_FOREVER)
            latest = std::max<std::uint64_t>(latest, m_leave.timer.End() - m_now);
        if (m_mode == SimMode::OffBus && m_return.active && m_return.duration != SIM_FOREVER)
            latest = std::max<std::uint64_t>(latest, m_return.End() - m_now);
        if (latest == 0)
            break;
        AdvanceTo(m_now + static_cast<std::uint32_t>(std::min<std::uint64_t>(latest, 1u << 30)));
    }
    for (Packet& p : m_inPackets)
        p.ready = m_now;
    m_faults.insert(m_faults.end(), cuts.begin(), cuts.end());
}

bool SimCamera::SaveState(const std::filesystem::path& path, std::string& error) {
    std::lock_guard lock(m_mutex);
    Advance();
    SettleForSave();
    return SaveStateLocked(path, error);
}

bool SimCamera::SaveStateLocked(const std::filesystem::path& path, std::string& error) {
    std::vector<std::uint8_t> out(std::begin(MAGIC), std::end(MAGIC));
    // A camera that is off the bus for good (hung, unplugged) is found powered off next time.
    const bool powered = m_powered && m_mode != SimMode::OffBus;
    out.push_back(powered ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(powered ? m_mode : SimMode::Application));
    Put16(out, m_validationStatus);
    Put32(out, static_cast<std::uint32_t>(m_devices.size()));
    for (const DeviceState& d : m_devices) {
        Put16(out, d.config.devCode);
        out.push_back(d.config.minor);
        out.push_back(d.config.major);
        Put16(out, d.config.variant);
        out.push_back(static_cast<std::uint8_t>(d.image));
        out.push_back(d.storedChecksum ? 1 : 0);
        Put32(out, d.storedChecksum.value_or(0));
        Put32(out, static_cast<std::uint32_t>(d.memory.Size()));
        Put32(out, static_cast<std::uint32_t>(d.memory.AllocatedPages()));
        for (std::size_t i = 0; i < d.memory.PageCount(); ++i) {
            const SimMemory::Page* page = d.memory.PageAt(i);
            if (!page)
                continue;
            Put32(out, static_cast<std::uint32_t>(i));
            out.insert(out.end(), page->begin(), page->end());
        }
    }
    Put16(out, powered && m_selected ? static_cast<std::uint16_t>(*m_selected) : NO_SELECTION);
    const std::size_t packets = powered ? std::min(m_inPackets.size(), MAX_SAVED_PACKETS) : 0;
    Put32(out, static_cast<std::uint32_t>(packets));
    for (std::size_t i = 0; i < packets; ++i) {
        const Packet& p = m_inPackets[i];
        out.push_back(static_cast<std::uint8_t>((p.last ? 1 : 0) | (p.leaveAfter ? 2 : 0) |
                                                (p.lostOnRead ? 4 : 0)));
        Put16(out, static_cast<std::uint16_t>(p.bytes.size()));
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    }
    // Written beside the target under a name of this process's own and renamed over it, so
    // that a reader, or a process killed at any moment, never leaves half a state.
    std::filesystem::path temp = path;
    temp += ".tmp." + std::to_string(::getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = "cannot write " + temp.string() + ": " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    written = std::fflush(f) == 0 && written;
    written = ::fsync(::fileno(f)) == 0 && written;
    if (std::fclose(f) != 0 || !written) {
        std::remove(temp.c_str());
        error = "cannot write " + temp.string();
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        error = "cannot replace " + path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool SimCamera::LoadState(const std::filesystem::path& path, std::string& error) {
    std::lock_guard lock(m_mutex);
    std::size_t limit = sizeof(MAGIC) + 8 + 6 + MAX_SAVED_PACKETS * (3 + 1024);
    for (const DeviceState& d : m_devices)
        limit += 22 + d.memory.PageCount() * (4 + SimMemory::PAGE_SIZE);
    std::vector<std::uint8_t> bytes;
    if (!ReadRegularFile(path, bytes, limit, error))
        return false;
    const std::string what = "state file " + path.string() + ": ";
    Reader r{bytes};
    const std::uint8_t* magic = r.Take(sizeof(MAGIC));
    if (!magic || std::memcmp(magic, MAGIC, sizeof(MAGIC)) != 0) {
        error = what + "not a simulated camera state";
        return false;
    }
    const std::uint8_t powered = r.U8();
    const std::uint8_t mode = r.U8();
    const std::uint16_t validation = r.U16();
    const std::uint32_t count = r.U32();
    if (!r.ok || powered > 1 || mode > static_cast<std::uint8_t>(SimMode::Fx3RomBootloader)) {
        error = what + "damaged header";
        return false;
    }
    if (count != m_devices.size()) {
        error = what + "holds " + std::to_string(count) + " devices, the description " +
                std::to_string(m_devices.size());
        return false;
    }
    // Restored into copies first, so that a damaged file changes nothing.
    std::vector<DeviceState> devices;
    for (const DeviceState& d : m_devices) {
        DeviceState s{d.config, SimMemory(d.memory.Size()), std::nullopt};
        const std::uint16_t devCode = r.U16();
        s.config.minor = r.U8();
        s.config.major = r.U8();
        s.config.variant = r.U16();
        const std::uint8_t image = r.U8();
        const bool hasChecksum = r.U8() != 0;
        const std::uint32_t checksum = r.U32();
        const std::uint32_t size = r.U32();
        const std::uint32_t pages = r.U32();
        if (!r.ok) {
            error = what + "truncated";
            return false;
        }
        if (devCode != d.config.devCode || size != d.memory.Size()) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "device 0x%04x of %u bytes does not fit the description", devCode, size);
            error = what + text;
            return false;
        }
        if (image > static_cast<std::uint8_t>(ImageState::Complete)) {
            error = what + "damaged image state of device " + d.config.name;
            return false;
        }
        s.image = static_cast<ImageState>(image);
        if (hasChecksum)
            s.storedChecksum = checksum;
        for (std::uint32_t p = 0; p < pages; ++p) {
            const std::uint32_t index = r.U32();
            const std::uint8_t* page = r.Take(SimMemory::PAGE_SIZE);
            if (!page || !s.memory.RestorePage(index, {page, SimMemory::PAGE_SIZE})) {
                error = what + "damaged memory of device " + d.config.name;
                return false;
            }
        }
        devices.push_back(std::move(s));
    }
    const std::uint16_t selected = r.U16();
    const std::uint32_t packets = r.U32();
    if (!r.ok || (selected != NO_SELECTION && selected >= devices.size()) ||
        packets > MAX_SAVED_PACKETS) {
        error = what + "damaged endpoint state";
        return false;
    }
    std::deque<Packet> queued;
    for (std::uint32_t i = 0; i < packets; ++i) {
        const std::uint8_t flags = r.U8();
        const std::uint16_t length = r.U16();
        const std::uint8_t* data = r.Take(length);
        if (!data || length > 1024) {
            error = what + "damaged endpoint state";
            return false;
        }
        Packet p;
        p.bytes.assign(data, data + length);
        p.last = (flags & 1) != 0;
        p.leaveAfter = (flags & 2) != 0;
        p.lostOnRead = (flags & 4) != 0;
        queued.push_back(std::move(p));
    }
    if (r.at != bytes.size()) {
        error = what + "unexpected bytes at the end";
        return false;
    }
    Advance();
    m_devices = std::move(devices);
    m_validationStatus = validation;
    if (powered == 0 || static_cast<SimMode>(mode) == SimMode::OffBus) {
        PowerOn(); // it boots from what its memories hold
        return true;
    }
    // Still powered: it runs what it ran, with its selection and the answers it still owes.
    PowerOn();
    m_mode = static_cast<SimMode>(mode);
    if (selected != NO_SELECTION)
        m_selected = selected;
    for (Packet& p : queued) {
        p.ready = m_now;
        m_inPackets.push_back(std::move(p));
    }
    return true;
}

std::optional<bool> SimCamera::SavedWithPower(const std::filesystem::path& path) {
    InputFile file(path);
    char head[sizeof(MAGIC) + 1];
    if (!file.IsRegular() || !file.Stream().read(head, sizeof head) ||
        std::memcmp(head, MAGIC, sizeof(MAGIC)) != 0)
        return std::nullopt;
    return head[sizeof(MAGIC)] != 0;
}

} // namespace qir::sim
