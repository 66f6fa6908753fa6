// The simulated camera on both buses: what the camera does on the wire (packets, answers left in
// its endpoint, a full OUT queue) reaches a host the same way through the simulated bus and
// through the libusb adapter over the device emulated at the kernel interface.

#include "camera/CamUpdateFx3.h"
#include "camera/CommandCodes.h"
#include "camera/LibusbPlatform.h"
#include "camera/Telegram.h"
#include "core/TickClock.h"
#include "sim/SimUsbPlatform.h"
#include "tests/support/TestCameras.h"
#include "tests/usb/UsbEmulationFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qir::test {
namespace {

enum class Bus { Simulated, Usbfs };

std::vector<std::uint8_t> Telegram(std::uint16_t code) {
    std::vector<std::uint8_t> t(8, 0); // 5 bytes, sent as 8
    PutU16(t.data(), code);
    PutU16(t.data() + 2, 5);
    t[4] = TelegramSum({t.data(), 4});
    return t;
}

class CameraOnBothBuses : public UsbEmulationFixture, public ::testing::WithParamInterface<Bus> {
protected:
    // The emulated devices' threads read the clock: they go before it.
    ~CameraOnBothBuses() override { m_devices.clear(); }

    void Plug(sim::SimCameraConfig config) {
        if (GetParam() == Bus::Usbfs) {
            m_camera = &PlugCamera(std::move(config));
            return;
        }
        m_shared = std::make_shared<sim::SimCamera>(std::move(config));
        m_camera = m_shared.get();
    }
    std::unique_ptr<UsbPlatform> Platform() {
        if (GetParam() == Bus::Usbfs)
            return std::make_unique<LibusbPlatform>();
        return std::make_unique<sim::SimUsbPlatform>(m_shared);
    }
    // Timeouts long enough in real time for a loaded machine (the sanitizers, the whole suite
    // beside), on either clock.
    std::uint32_t TimeoutMs() const { return GetParam() == Bus::Simulated ? 30000 : 500; }

    bool Send(UsbPlatform& p, std::uint16_t code) {
        auto t = Telegram(code);
        std::uint32_t length = static_cast<std::uint32_t>(t.size());
        UsbPipeStatus status;
        return p.BulkTransfer(BULK_OUT_ENDPOINT, t.data(), length, TimeoutMs(), status);
    }
    // One read of 512 bytes, as a telegram exchange makes it; nullopt when it fails.
    std::optional<std::vector<std::uint8_t>> Read(UsbPlatform& p) {
        std::vector<std::uint8_t> buf(512);
        std::uint32_t length = static_cast<std::uint32_t>(buf.size());
        UsbPipeStatus status;
        if (!p.BulkTransfer(BULK_IN_ENDPOINT, buf.data(), length, TimeoutMs(), status))
            return std::nullopt;
        buf.resize(length);
        return buf;
    }

    ScopedFastClock m_clock{100};
    std::shared_ptr<sim::SimCamera> m_shared;
    sim::SimCamera* m_camera = nullptr;
};

// A camera at high speed that pads its answers to a whole packet ends each with a zero-length
// packet; a 512-byte read takes the full packet, and the next read gets the empty one.
TEST_P(CameraOnBothBuses, ThePaddedAnswersZeroLengthPacketIsTheNextRead) {
    sim::SimCameraConfig config = ProcedureCamera();
    config.speed = sim::UsbSpeed::High;
    config.answerPadding = 512;
    Plug(config);
    auto p = Platform();
    ASSERT_TRUE(p->Open());
    ASSERT_TRUE(Send(*p, CMD_QUERY_BOOTLOADER));
    const auto answer = Read(*p);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->size(), 512u);
    EXPECT_EQ(GetU16(answer->data()), 0x0F84);
    const auto next = Read(*p);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->empty());
    EXPECT_FALSE(Read(*p)) << "nothing more is owed";
}

// An answer nobody read stays in the camera's endpoint through a close and an open.
TEST_P(CameraOnBothBuses, AnAnswerNobodyReadIsThereAfterAReopen) {
    Plug(ProcedureCamera());
    auto p = Platform();
    ASSERT_TRUE(p->Open());
    ASSERT_TRUE(Send(*p, CMD_GET_CAMERA_TYPE));
    p->Close();
    ASSERT_TRUE(p->Open());
    const auto answer = Read(*p);
    ASSERT_TRUE(answer);
    EXPECT_EQ(GetU16(answer->data()), 0x0190);
    EXPECT_EQ(answer->size(), 23u);
}

// A camera busy with an erase takes as many telegrams as its queue holds; the next OUT is NAKed
// until the host gives up.
TEST_P(CameraOnBothBuses, ABusyCameraNaksTheTelegramBeyondItsQueue) {
    sim::SimCameraConfig config = ProcedureCamera();
    config.devices[1].eraseTimeMs = 6000000; // far beyond every timeout here
    config.outQueue = 1;
    Plug(config);
    auto p = Platform();
    ASSERT_TRUE(p->Open());
    ASSERT_TRUE(Send(*p, 0x8203));
    ASSERT_TRUE(Read(*p));
    ASSERT_TRUE(Send(*p, CMD_ERASE_FLASH));
    EXPECT_TRUE(Send(*p, CMD_QUERY_BOOTLOADER)) << "the queue has room for one";
    EXPECT_FALSE(Send(*p, CMD_GET_CAMERA_TYPE));
    EXPECT_EQ(m_camera->TelegramCount(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Buses, CameraOnBothBuses, ::testing::Values(Bus::Simulated, Bus::Usbfs),
                         [](const auto& row) {
                             return std::string(row.param == Bus::Simulated ? "Simulated"
                                                                            : "Usbfs");
                         });

} // namespace
} // namespace qir::test
