#pragma once
// The dialog in the test's own process, on the simulated camera of samples/camera.json with the
// fast clock, its log and settings in a private directory. A Driver acts on the dialog while its
// modal loop runs: each step waits for a condition and then runs its action from the event loop
// (so an action that starts an update does not block the driver's timer).

#include "core/TickClock.h"
#include "front/CommandLine.h"
#include "sim/SimCamera.h"
#include "sim/SimCameraJson.h"
#include "sim/SimUsbPlatform.h"
#include "tests/cli/CliRunner.h"
#include "tests/support/LogEntries.h"
#include "tests/support/TempDir.h"
#include "ui/ProgrammerDlg.h"
#include "ui/TextLine.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qir::test {

class Driver : public QObject {
public:
    Driver() {
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start();
    }
    // Runs `action` once `condition` holds and every earlier step has run.
    void When(std::string name, std::function<bool()> condition, std::function<void()> action) {
        m_steps.push_back({std::move(name), std::move(condition), std::move(action)});
    }
    bool Done() const { return m_steps.empty(); }
    std::string Pending() const { return m_steps.empty() ? std::string() : m_steps.front().name; }

private:
    struct Step {
        std::string name;
        std::function<bool()> condition;
        std::function<void()> action;
    };
    void Tick() {
        if (m_steps.empty() || m_busy || !m_steps.front().condition())
            return;
        auto action = std::move(m_steps.front().action);
        m_steps.pop_front();
        m_busy = true;
        QMetaObject::invokeMethod(
            this,
            [this, action] {
                m_busy = false;
                action();
            },
            Qt::QueuedConnection);
    }
    QTimer m_timer;
    std::deque<Step> m_steps;
    bool m_busy = false;
};

// The visible message box with this text, if there is one.
inline QMessageBox* FindBox(const std::string& text = {}) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && (text.empty() || box->text().toStdString() == text))
            return box;
    }
    return nullptr;
}

inline void Answer(QMessageBox* box, QMessageBox::StandardButton button) {
    if (box && box->button(button))
        box->button(button)->click();
}

class DialogFixture : public testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        m_savedTmp = tmp ? tmp : "/tmp";
        setenv("TMPDIR", m_dir.Path().c_str(), 1);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((m_dir / "config").string()));
        sim::SimCameraConfig config;
        std::string error;
        ASSERT_TRUE(
            sim::LoadSimCameraJson(std::string(QIR_SAMPLES_DIR) + "/camera.json", config, error))
            << error;
        m_camera = std::make_shared<sim::SimCamera>(std::move(config));
    }
    void TearDown() override {
        m_dialog.reset();
        m_session.reset();
        setenv("TMPDIR", m_savedTmp.c_str(), 1);
    }

    CProgrammerDlg& MakeDialog(const std::vector<std::string>& args) {
        auto camera = m_camera;
        return MakeDialogOn(ScanCommandLine(args),
                            [camera] { return std::make_unique<sim::SimUsbPlatform>(camera); });
    }
    // A dialog in a session of its own on this USB platform; the one before goes first.
    CProgrammerDlg& MakeDialogOn(CommandLine cmd, UsbPlatformFactory usb) {
        m_dialog.reset();
        m_session = std::make_unique<UpdateSession>(std::move(usb));
        m_dialog = std::make_unique<CProgrammerDlg>(std::move(cmd), *m_session);
        return *m_dialog;
    }
    std::string Packet() { return BuildSamplePacket(m_dir); }

    // The first steps of an update by hand: Load Firmware once the window shows, Program
    // Camera once the packet has loaded.
    void LoadThenProgram(Driver& driver) {
        CProgrammerDlg& dlg = *m_dialog;
        driver.When(
            "prompt", [&dlg] { return dlg.isVisible(); },
            [&dlg] { dlg.ButtonWidget(Button::LoadPacket)->click(); });
        driver.When(
            "loaded", [this] { return Enabled(Button::ProgramCamera); },
            [&dlg] { dlg.ButtonWidget(Button::ProgramCamera)->click(); });
    }

    std::string Status() const { return m_dialog->StatusLine().Text(); }
    bool Enabled(Button b) const { return m_dialog->ButtonWidget(b)->isEnabled(); }
    std::string LogText() const { return ReadWholeFile(m_dir / "qir.programmer.log"); }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + what.size()))
            ++n;
        return n;
    }
    // The EEPROM of the sample packet holds its version record (1.2) and then a counter up to
    // 255 once it is programmed.
    bool EepromProgrammed() const {
        const auto memory = m_camera->Memory(0x8303);
        if (memory.size() < 256 || memory[0] != 2 || memory[1] != 1 || memory[2] != 0 ||
            memory[3] != 0)
            return false;
        for (int i = 4; i < 256; ++i) {
            if (memory[static_cast<std::size_t>(i)] != i)
                return false;
        }
        return true;
    }

    TempDir m_dir;
    std::string m_savedTmp;
    ScopedFastClock m_clock{50};
    std::shared_ptr<sim::SimCamera> m_camera;
    std::unique_ptr<UpdateSession> m_session;
    std::unique_ptr<CProgrammerDlg> m_dialog;
};

} // namespace qir::test
