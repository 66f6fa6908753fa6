#pragma once
// A progress presenter wired to a real log file, a running line and a bar state, as the
// console front end wires it, with the device names of a small packet.

#include "core/ProgLog.h"
#include "front/ProgressBarState.h"
#include "front/ProgressPresenter.h"
#include "front/RunningLine.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qir::test {

class PresenterFixture : public testing::Test {
protected:
    void SetUp() override {
        m_log = std::make_unique<CProgLog>(m_dir / "qir.programmer.log");
        m_log->SetLogBits(LOG_ERROR | LOG_INFO | LOG_TRACE);
        m_presenter.SetLog(m_log.get());
        m_presenter.SetMessagePump([this] { ++m_pumps; });
        NewEntries();
    }

    void Report(std::uint32_t state, std::uint32_t devId, std::uint32_t num, std::uint32_t maxnum) {
        m_presenter.Progmessage(state, devId, num, maxnum);
    }

    // Log entries written since the last call.
    std::vector<std::string> NewEntries() {
        const std::string text = ReadWholeFile(m_log->FileName());
        std::vector<std::string> all;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            all.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        std::vector<std::string> fresh(all.begin() + static_cast<long>(m_seen), all.end());
        m_seen = all.size();
        return fresh;
    }

    TempDir m_dir;
    std::unique_ptr<CProgLog> m_log;
    RunningLine m_line;
    ProgressBarState m_bar;
    ProgressPresenter m_presenter{m_line, m_bar, [](std::uint32_t devId) {
                                      return std::string(devId == 0 ? "FPGA" : "EEPROM");
                                  }};
    int m_pumps = 0;
    std::size_t m_seen = 0;
};

} // namespace qir::test
