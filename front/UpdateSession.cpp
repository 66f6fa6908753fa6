/*
 * Builds the updater's parts and wires the manager to the USB platform factory, the log and the
 * progress presenter. ChooseUsb replaces the factory the constructor set. StartLog and
 * ShowProgressOn point the manager and the presenter at the current log. StartManager attaches the
 * presenter as the progress callback after Init, so ShowProgressOn must come first for progress to
 * show.
 */
#include "front/UpdateSession.h"

#include <utility>

namespace qir {

UpdateSession::UpdateSession(UsbPlatformFactory usb) : m_factory(std::move(usb)) {
    m_manager.SetUsbPlatformFactory(m_factory);
}

UpdateSession::~UpdateSession() = default;

bool UpdateSession::ChooseUsb(const std::string& port, const std::string& capture,
                              std::string& error) {
    std::string chosen = port;
    // An empty command-line port falls back to QIR_CAMERA_PORT; if that is unset, chosen stays
    // empty and every port is used.
    if (chosen.empty() && !CameraPortSetting(chosen, error))
        return false;
    if (!ChooseUsbPlatform(m_usb, error, chosen, capture))
        return false;
    m_factory = m_usb.factory;
    m_manager.SetUsbPlatformFactory(m_factory);
    return true;
}

CProgLog& UpdateSession::StartLog(const std::filesystem::path& file, std::uint32_t bits) {
    m_log = std::make_unique<CProgLog>(file);
    if (bits != 0)
        m_log->SetLogBits(bits);
    m_manager.SetLog(m_log.get());
    if (m_presenter)
        m_presenter->SetLog(m_log.get());
    return *m_log;
}

void UpdateSession::EndLog() {
    if (m_log)
        m_log->Close();
}

ProgressPresenter& UpdateSession::ShowProgressOn(CTextOut& line, ProgressBar& bar) {
    m_presenter = std::make_unique<ProgressPresenter>(line, bar, [this](std::uint32_t devId) {
        return m_manager.GetDeviceName(static_cast<int>(devId));
    });
    m_presenter->SetLog(&Log());
    m_manager.SetTextOut(&line);
    return *m_presenter;
}

Result UpdateSession::StartManager() {
    const Result r = m_manager.Init();
    if (m_presenter)
        m_manager.SetProgressCallback(m_presenter.get(), &ProgressPresenter::Receive);
    return r;
}

} // namespace qir
