#pragma once
// An engine driving a CCamUpdate_fx3 on the simulated bus with one simulated camera, under the
// fast tick clock, with a log file in a private temporary directory and a recorder of every
// progress report. EngineTestAccess reaches the engine's state so that a test can place a
// device table, images and timings without a packet file.

#include "camera/CamUpdateFx3.h"
#include "core/ProgLog.h"
#include "core/TickClock.h"
#include "engine/ProgEngine.h"
#include "sim/SimCamera.h"
#include "sim/SimUsbPlatform.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCameras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qir {

class EngineTestAccess {
public:
    static CProgEngine::Timing& Timing(CProgEngine& e) { return e.m_timing; }
    static std::uint32_t& TotalDownloadTime(CProgEngine& e) { return e.total_download_time; }
    static DEVICE_DESC& Device(CProgEngine& e, int i) { return e.m_pDevices[i]; }
    static std::uint32_t& TaskFlags(CProgEngine& e, int i) { return e.m_dwTaskFlags[i]; }
    static std::uint32_t& ImageLen(CProgEngine& e, int i) { return e.m_dwImageLen[i]; }
    static std::uint8_t* Image(CProgEngine& e, int i) { return e.m_pImage[i].get(); }
    static void SetCameras(CProgEngine& e, CCamUpdate* cam, CCamUpdate_fx3* fx3) {
        e.m_pCamera = cam;
        e.m_pCamFx3 = fx3;
    }
    // A buffer of `capacity` bytes (0xFF) holding `image` from offset 0; the length in use is
    // the image's.
    static void SetImage(CProgEngine& e, int i, const std::vector<std::uint8_t>& image,
                         std::uint32_t capacity) {
        e.m_pImage[i] = std::make_unique<std::uint8_t[]>(capacity);
        std::memset(e.m_pImage[i].get(), 0xFF, capacity);
        std::copy_n(image.begin(), std::min<std::size_t>(image.size(), capacity),
                    e.m_pImage[i].get());
        e.m_dwImageSize[i] = capacity;
        e.m_bImageOwned[i] = 1;
        e.m_dwImageLen[i] = static_cast<std::uint32_t>(image.size());
    }
};

namespace test {

struct Progress {
    std::uint32_t state = 0, dev = 0, num = 0, maxnum = 0;
    bool operator==(const Progress&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Progress& p) {
    char text[80];
    std::snprintf(text, sizeof text, "{0x%x, %u, %u, %u}", p.state, p.dev, p.num, p.maxnum);
    return os << text;
}

// Select codes of the test camera's devices.
inline constexpr std::uint16_t FX3_CODE = 0x8103;
inline constexpr std::uint16_t FPGA_CODE = 0x8203;
inline constexpr std::uint16_t EEPROM_CODE = 0x8303;
inline constexpr std::uint32_t MEMORY_SIZE = 0x4000;

// A camera with small memories: the FX3 and an FPGA flash, and an EEPROM. Its erases are short
// against the engine's time limits, which under the fast clock last only milliseconds of real
// time; tests that need long erases set them and slow the clock down.
inline sim::SimCameraConfig SmallCamera() {
    sim::SimCameraConfig c = ProcedureCamera();
    for (auto& d : c.devices) {
        d.size = MEMORY_SIZE;
        d.eraseTimeMs = 50;
    }
    return c;
}

inline DEVICE_DESC MakeDevice(const char* name, std::uint16_t devCode, std::uint32_t flags,
                              std::uint32_t endAddr, std::uint32_t eraseTime = 1) {
    DEVICE_DESC d;
    SetText(d.Name, name);
    d.DevCode = devCode;
    d.Flags = flags;
    d.EraseTime = eraseTime;
    d.StartAddr = 0;
    d.EndAddr = endAddr;
    return d;
}

// A recognisable image: no two neighbouring bytes alike, and no 0xFF.
inline std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t k = 0; k < length; ++k)
        bytes[k] = static_cast<std::uint8_t>((k * 7 + seed + k / 251) % 255);
    return bytes;
}

// An FX3 boot image of exactly `length` bytes (a multiple of 4, at least 28): one section of
// Pattern data and a right checksum, so that the camera boots from an FX3 flash holding it.
inline std::vector<std::uint8_t> Fx3FlashImage(std::size_t length, std::uint8_t seed = 1) {
    const std::size_t data = length - 24;
    std::vector<std::uint8_t> image = {'C', 'Y', 0x1C, 0xB0};
    auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(static_cast<std::uint32_t>(data / 4));
    put(0x40000000u);
    const std::vector<std::uint8_t> bytes = Pattern(data, seed);
    image.insert(image.end(), bytes.begin(), bytes.end());
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < data; k += 4)
        sum += static_cast<std::uint32_t>(bytes[k] | bytes[k + 1] << 8 | bytes[k + 2] << 16 |
                                          bytes[k + 3] << 24);
    put(0);
    put(0x40000000u);
    put(sum);
    return image;
}

inline sim::SimFault Fault(sim::SimFaultKind kind, std::uint16_t code = 0,
                           std::uint32_t errorCode = 0) {
    sim::SimFault f;
    f.kind = kind;
    f.code = code;
    f.errorCode = errorCode;
    return f;
}

class EngineOnSim {
public:
    explicit EngineOnSim(sim::SimCameraConfig config = SmallCamera(), std::uint32_t speedup = 100,
                         std::uint32_t startTick = 0)
        : clock(speedup, startTick), camera(std::make_shared<sim::SimCamera>(std::move(config))) {
        auto platform = std::make_unique<sim::SimUsbPlatform>(camera);
        bus = platform.get();
        log = std::make_unique<CProgLog>(dir / "qir.programmer.log");
        log->SetLogBits(LOG_ERROR | LOG_INFO | LOG_TRACE | LOG_VERIFY);
        cam = std::make_unique<CCamUpdate_fx3>(std::move(platform), log.get());
        EXPECT_EQ(cam->OpenCamera(), RESULT_OK);
        EXPECT_EQ(cam->ReopenInterface(), RESULT_OK);
        engine.SetLog(log.get());
        engine.SetProgressCallback(&EngineOnSim::Record, this);
        EngineTestAccess::SetCameras(engine, cam.get(), cam.get());
    }

    void SetDevices(const std::vector<DEVICE_DESC>& devices) {
        ASSERT_EQ(engine.SetDeviceTable(devices.data(), static_cast<int>(devices.size())),
                  RESULT_OK);
    }
    void SetImage(int i, const std::vector<std::uint8_t>& image, std::uint32_t capacity = 0) {
        if (capacity == 0)
            capacity = static_cast<std::uint32_t>((image.size() + 255) / 256 * 256);
        EngineTestAccess::SetImage(engine, i, image, capacity);
    }
    DEVICE_DESC& Device(int i) { return EngineTestAccess::Device(engine, i); }
    CProgEngine::Timing& Timing() { return EngineTestAccess::Timing(engine); }

    // Device memory of the simulated camera from device address 0 on.
    std::vector<std::uint8_t> Memory(std::uint16_t code, std::size_t length) const {
        auto m = camera->Memory(code);
        m.resize(std::min(m.size(), length));
        return m;
    }

    std::vector<std::uint32_t> States() const {
        std::vector<std::uint32_t> s;
        for (const auto& p : reports)
            s.push_back(p.state);
        return s;
    }
    // The reports without the per-slice ones (erase, pre-programming, camera waits), whose
    // number depends on scheduling.
    std::vector<std::uint32_t> Milestones() const {
        std::vector<std::uint32_t> s;
        for (const auto& p : reports) {
            const std::uint32_t base = p.state & ~(PROGSTATE_BOOT | PROGSTATE_RECONNECT);
            if (p.state == DEV_ERASE || p.state == DEV_PREPROG || base == CAM_REBOOT_WAIT ||
                base == CAM_RECONNECT || p.state == DEV_PROG || p.state == DEV_VERIFY ||
                p.state == DEV_READ)
                continue;
            s.push_back(p.state);
        }
        return s;
    }
    std::size_t Count(std::uint32_t state) const {
        std::size_t n = 0;
        for (const auto& p : reports)
            n += p.state == state;
        return n;
    }
    const Progress* Last(std::uint32_t state) const {
        for (auto it = reports.rbegin(); it != reports.rend(); ++it)
            if (it->state == state)
                return &*it;
        return nullptr;
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const std::string text = ReadWholeFile(log->FileName());
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find("\r\n", pos);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        return lines;
    }
    bool Logged(const std::string& line) const {
        for (const auto& l : LogLines())
            if (l == line)
                return true;
        return false;
    }
    std::vector<std::uint16_t> CodesSince(std::size_t first) const {
        auto codes = camera->ReceivedCodes();
        return {codes.begin() + static_cast<std::ptrdiff_t>(std::min(first, codes.size())),
                codes.end()};
    }

    ScopedFastClock clock;
    TempDir dir;
    std::shared_ptr<sim::SimCamera> camera;
    sim::SimUsbPlatform* bus = nullptr;
    std::unique_ptr<CProgLog> log;
    std::unique_ptr<CCamUpdate_fx3> cam;
    CProgEngine engine;
    std::vector<Progress> reports;
    bool reportedOffThread = false; // a report came from another thread than the test's
    // Runs on every report after it is recorded, as a window message handled there would.
    std::function<void(const Progress&)> onReport;

private:
    static void Record(void* context, std::uint32_t state, std::uint32_t dev, std::uint32_t num,
                       std::uint32_t maxnum) {
        auto* self = static_cast<EngineOnSim*>(context);
        if (std::this_thread::get_id() != self->m_thread)
            self->reportedOffThread = true;
        self->reports.push_back({state, dev, num, maxnum});
        if (self->onReport)
            self->onReport(self->reports.back());
    }
    std::thread::id m_thread = std::this_thread::get_id();
};

} // namespace test
} // namespace qir
