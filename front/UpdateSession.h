#pragma once
// One run of the updater as both front ends build it: the camera's USB port and the USB
// platform, the run's log, the manager, and the progress presenter between the manager and the
// front end's status line and bar. The parts are built in that order; the manager goes first,
// so its camera objects are gone before the bus and the clock they use, and no part outlives
// the log it writes to. Until the log is started every part writes to the discarding one.

#include "camera/UsbPlatform.h"
#include "core/ProgLog.h"
#include "core/TextOut.h"
#include "front/ProgressBar.h"
#include "front/ProgressPresenter.h"
#include "front/UsbChoice.h"
#include "manager/ProgManager.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace qir {

class UpdateSession {
public:
    // A session whose USB platform is chosen from the environment (ChooseUsb).
    UpdateSession() = default;
    // A session on a USB platform the caller made (an embedding host, a test).
    explicit UpdateSession(UsbPlatformFactory usb);
    ~UpdateSession();
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // The camera's port: `port` (the command line's), else QIR_CAMERA_PORT, else every port;
    // then the USB platform QIR_SIM_CAMERA, QIR_SIM_REPLAY or libusb gives, narrowed to that
    // port, with every transfer written to `capture` (else QIR_USB_CAPTURE) when one is named.
    // False with a message in `error` for a port setting that is no USB port or a platform that
    // cannot be used.
    bool ChooseUsb(const std::string& port, const std::string& capture, std::string& error);

    // The run's log at `file` with the mask `bits` (0: the default one). Every part the session
    // holds writes to it from now on.
    CProgLog& StartLog(const std::filesystem::path& file, std::uint32_t bits);
    // Writes the log's trailer and closes it; later entries are dropped, so the entry written
    // last before stays the log's last. The parts keep the closed log until the session ends.
    void EndLog();

    // The presenter that shows the manager's progress on `line` and `bar`; the manager writes
    // its status texts to `line` too.
    ProgressPresenter& ShowProgressOn(CTextOut& line, ProgressBar& bar);
    // Starts the manager with the options the front end has set on it, its progress going to
    // the presenter.
    Result StartManager();

    const std::string& Port() const { return m_usb.port; }
    const UsbPlatformFactory& Factory() const { return m_factory; }
    UsbChoice& Usb() { return m_usb; }
    CProgLog& Log() { return m_log ? *m_log : CProgLog::Discard(); }
    CProgManager& Manager() { return m_manager; }

private:
    UsbChoice m_usb;
    UsbPlatformFactory m_factory;
    std::unique_ptr<CProgLog> m_log;
    // Before the manager: the manager's last reports, as it ends, still find it.
    std::unique_ptr<ProgressPresenter> m_presenter;
    CProgManager m_manager;
};

} // namespace qir
