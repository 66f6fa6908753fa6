#pragma once
// A CProgManager as a front end sets it up, on the simulated camera: the fast tick clock, a log
// file and the manager's temporary directory inside a private test directory, a text output
// that records every message, a progress receiver that records every report, and a USB
// platform factory that puts the one persistent simulated camera on a new simulated bus for
// every camera object the manager makes. Packets come from the packet builder.

#include "camera/CamUpdateFx3.h"
#include "core/ProgLog.h"
#include "core/TextOut.h"
#include "core/TickClock.h"
#include "engine/ProgEngine.h"
#include "manager/ProgManager.h"
#include "sim/SimCamera.h"
#include "sim/SimUsbPlatform.h"
#include "tests/support/LogEntries.h"
#include "tests/support/TempDir.h"
#include "tools/Fx3Image.h"
#include "tools/PacketBuilder.h"
#include "tools/PacketCombine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qir::test {

// Keeps every message as it was printed, one entry per call.
class RecordingTextOut final : public CTextOut {
public:
    void PrintText(std::string_view text) override { calls.emplace_back(text); }
    void PrintTextA(std::string_view) override {}
    std::string All() const {
        std::string all;
        for (const auto& c : calls)
            all += c;
        return all;
    }
    std::vector<std::string> calls;
};

struct ProgressReport {
    std::uint32_t state, devId, num, maxnum;
};

inline Bytes ReadBytes(const std::filesystem::path& path) {
    const std::string s = ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The devices of the default simulated camera as a packet describes them.
inline constexpr std::uint32_t FX3_CODE = 0x8103;
inline constexpr std::uint32_t FPGA_CODE = 0x8203;
inline constexpr std::uint32_t EEPROM_CODE = 0x8303;

// The erase time (seconds) sets the engine's deadline for an erase; the default leaves the
// simulated erases (at most 3 s) a margin that holds on the fast clock under a slow build.
inline DEVICE_DESC Device(std::string_view name, std::uint32_t code, std::uint32_t devNum,
                          std::uint32_t flags, std::uint32_t endAddr,
                          std::uint32_t eraseTime = 30) {
    DEVICE_DESC d = MakeDevice(name, code, devNum);
    d.Flags = flags;
    d.EndAddr = endAddr;
    d.EraseTime = eraseTime;
    return d;
}

// A format 2.00 packet for the default simulated camera's type with these devices and images.
struct PacketSpec {
    std::vector<DEVICE_DESC> devices;
    std::vector<Bytes> images; // one per device, same order
    std::vector<FirmwareVersion> versions;
    std::optional<CamTypeEntry> camType = CamTypeEntry{0x0120, CamTypeEntry::ANY_SUBTYPE};
};

inline Bytes BuildPacket(const PacketSpec& spec) {
    DeviceBlock block = MakeDeviceBlock(std::span<const DEVICE_DESC>(spec.devices));
    if (spec.camType)
        block.CamTypes[0] = *spec.camType;
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(block);
    for (std::size_t k = 0; k < spec.images.size(); ++k)
        b.AddData(spec.devices[k].DevCode, spec.images[k],
                  k < spec.versions.size() ? spec.versions[k] : FirmwareVersion{});
    return b.Build();
}

// Its first data word is the version record of the FX3 packet's firmware (1.5, variant 1), where
// the simulated camera reads the version of the FX3 image in its flash.
inline Fx3ImageSpec SampleFx3Image() {
    Fx3ImageSpec s;
    Bytes code = FillCounter(1024);
    code[0] = 5;
    code[1] = 1;
    code[2] = 1;
    code[3] = 0;
    s.Sections.push_back({0x40000000u, code});
    s.Sections.push_back({0x40008000u, Bytes{0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4}});
    s.EntryAddress = 0x40000000u;
    return s;
}

// The FX3 packet: its first device is the USB controller with its boot image.
inline PacketSpec Fx3PacketSpec() {
    PacketSpec s;
    s.devices = {Device("FX3", FX3_CODE, 0, UPDATE_FLAG_FLASH, 0x3FFFF)};
    s.images = {BuildFx3Image(SampleFx3Image())};
    s.versions = {FirmwareVersion{5, 1, 1, {}}};
    return s;
}

// An image that carries its version where the simulated camera reads it (its first four bytes:
// minor, major, variant), as a camera's firmware image does.
inline Bytes WithVersionRecord(Bytes image, const FirmwareVersion& v) {
    image.at(0) = v.Minor;
    image.at(1) = v.Major;
    image.at(2) = static_cast<std::uint8_t>(v.Variant);
    image.at(3) = static_cast<std::uint8_t>(v.Variant >> 8);
    return image;
}

// The devices behind the USB controller, programmed in the camera's boot loader as the sample
// camera wants: an FPGA flash that is erased and verified, and an EEPROM that is verified and
// asks for a reboot at the end.
inline PacketSpec OthersPacketSpec() {
    PacketSpec s;
    s.devices = {Device("FPGA", FPGA_CODE, 1,
                        UPDATE_FLAG_FLASH | UPDATE_FLAG_ERASE | UPDATE_FLAG_VERIFY |
                            UPDATE_FLAG_PROG_IN_BOOT,
                        0xFFF),
                 Device("EEPROM", EEPROM_CODE, 2,
                        UPDATE_FLAG_EEPROM | UPDATE_FLAG_VERIFY | UPDATE_FLAG_REBOOT_END |
                            UPDATE_FLAG_PROG_IN_BOOT,
                        0xFF)};
    s.versions = {FirmwareVersion{13, 2, 3, {}}, FirmwareVersion{2, 1, 0, {}}};
    s.images = {WithVersionRecord(FillRandom(4096, 42), s.versions[0]),
                WithVersionRecord(FillCounter(256), s.versions[1])};
    return s;
}

inline Bytes Combined(const PacketSpec& others, const PacketSpec& fx3) {
    return CombinePackets(BuildPacket(others), BuildPacket(fx3));
}

class ManagerOnSim : public ::testing::Test {
protected:
    ManagerOnSim() {
        // The manager's private directory goes inside the test's own directory.
        const char* old = std::getenv("TMPDIR");
        if (old)
            m_oldTmpDir = old;
        ::setenv("TMPDIR", dir.Path().c_str(), 1);

        log.SetLogBits(LOG_ERROR | LOG_INFO | LOG_TRACE);
        manager = std::make_unique<CProgManager>();
        manager->SetLog(&log);
        manager->SetTextOut(&text);
        manager->SetUsbPlatformFactory([this]() -> std::unique_ptr<UsbPlatform> {
            if (!cameraPlugged)
                return std::make_unique<sim::SimUsbPlatform>();
            return std::make_unique<sim::SimUsbPlatform>(camera);
        });
        manager->Init();
        manager->SetProgressCallback(this, &ManagerOnSim::OnProgress);
    }

    ~ManagerOnSim() override {
        manager.reset();
        if (m_oldTmpDir)
            ::setenv("TMPDIR", m_oldTmpDir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    static void OnProgress(void* context, std::uint32_t state, std::uint32_t devId,
                           std::uint32_t num, std::uint32_t maxnum) {
        auto* self = static_cast<ManagerOnSim*>(context);
        self->reports.push_back({state, devId, num, maxnum});
        if (self->onProgress)
            self->onProgress(state, devId, num, maxnum);
    }

    std::filesystem::path Write(const Bytes& bytes, const std::string& name = "camera.ppg") {
        const auto path = dir / name;
        WriteBytes(path, bytes);
        return path;
    }

    std::vector<std::string> Log() const { return LogEntries(log.FileName()); }
    bool Logged(const std::string& line) const {
        for (const auto& l : Log())
            if (l == line)
                return true;
        return false;
    }
    CProgEngine& Engine() { return *manager->GetEngine(); }
    std::vector<std::uint8_t> Memory(std::uint32_t devCode, std::size_t length) const {
        auto m = camera->Memory(static_cast<std::uint16_t>(devCode));
        m.resize(std::min(m.size(), length));
        return m;
    }

    // Fast enough for the reboot and boot waits, slow enough that the erase deadlines (a few
    // seconds past the erase time) stay well above thread start-up under the sanitizers.
    ScopedFastClock clock{100};
    TempDir dir;
    CProgLog log{dir / "qir.programmer.log"};
    RecordingTextOut text;
    std::shared_ptr<sim::SimCamera> camera = std::make_shared<sim::SimCamera>();
    bool cameraPlugged = true;
    std::vector<ProgressReport> reports;
    std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)> onProgress;
    std::unique_ptr<CProgManager> manager;

private:
    std::optional<std::string> m_oldTmpDir;
};

} // namespace qir::test
