#pragma once
// A CCamUpdate_fx3 on the simulated bus with one simulated camera, the fast tick clock and a
// log file in a private temporary directory with errors, information and trace enabled.

#include "camera/CamUpdateFx3.h"
#include "core/ProgLog.h"
#include "core/TickClock.h"
#include "sim/SimCamera.h"
#include "sim/SimUsbPlatform.h"
#include "tests/support/LogEntries.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCameras.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qir::test {

class CameraOnSim {
public:
    // `speedup`: how much faster than real time the camera and the host's waits run.
    explicit CameraOnSim(sim::SimCameraConfig config = ProcedureCamera(), bool openAndReopen = true,
                         std::uint32_t speedup = 1000)
        : clock(speedup), camera(std::make_shared<sim::SimCamera>(std::move(config))) {
        auto platform = std::make_unique<sim::SimUsbPlatform>(camera);
        bus = platform.get();
        log = std::make_unique<CProgLog>(dir / "qir.programmer.log");
        log->SetLogBits(LOG_ERROR | LOG_INFO | LOG_TRACE);
        cam = std::make_unique<CCamUpdate_fx3>(std::move(platform), log.get());
        if (openAndReopen) {
            EXPECT_EQ(cam->OpenCamera(), RESULT_OK);
            EXPECT_EQ(cam->ReopenInterface(), RESULT_OK);
        }
    }

    // The log entries written so far (the banner and the mask entry excluded).
    std::vector<std::string> LogLines() const { return LogEntries(log->FileName()); }
    bool Logged(const std::string& line) const {
        for (const auto& l : LogLines())
            if (l == line)
                return true;
        return false;
    }
    std::vector<std::uint8_t> LastTelegram() const {
        auto t = camera->ReceivedTelegrams();
        return t.empty() ? std::vector<std::uint8_t>{} : t.back().raw;
    }

    ScopedFastClock clock;
    TempDir dir;
    std::shared_ptr<sim::SimCamera> camera;
    sim::SimUsbPlatform* bus = nullptr;
    std::unique_ptr<CProgLog> log;
    std::unique_ptr<CCamUpdate_fx3> cam;
};

inline sim::SimFault Fault(sim::SimFaultKind kind, std::uint16_t code = 0,
                           std::uint32_t errorCode = 0) {
    sim::SimFault f;
    f.kind = kind;
    f.code = code;
    f.errorCode = errorCode;
    return f;
}

} // namespace qir::test
