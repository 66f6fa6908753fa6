// Set-up and teardown of CProgManager, and the small operations it passes on to the engine.
#include "manager/ProgManager.h"

#include "camera/CamUpdateFx3.h"
#include "core/ProgLog.h"
#include "engine/ProgEngine.h"
#include "manager/SettingsKeyPath.h"

#include <new>

namespace qir {

CProgManager::CProgManager() = default;

CProgManager::~CProgManager() {
    // The engine must not keep a reference to the camera object that goes first.
    DeleteCamera();
    // The engine is reset here while the camera is already gone, so it cannot reach a deleted
    // camera.
    m_pEngine.reset();
}

void CProgManager::SetLog(CProgLog* log) {
    // A null log becomes the discarding log. An engine made later gets the log in Init.
    m_pLog = LogOrDiscard(log);
    if (m_pEngine)
        m_pEngine->SetLog(m_pLog);
    if (m_pCam)
        m_pCam->SetLog(m_pLog);
}

void CProgManager::SetTextOut(CTextOut* textOut) {
    m_pTextOut = textOut ? textOut : &m_textNone;
}

Result CProgManager::Init() {
    // Each call replaces the engine, dropping its loaded devices and camera reference.
    m_pEngine.reset(new (std::nothrow) CProgEngine());
    if (!m_pEngine)
        return ERR_NO_MEMORY;
    // The default key path is set only when none has been set before.
    if (GetSettingsKeyPath().empty())
        SetSettingsKeyPath(std::string(SETTINGS_KEY_BASE) + "Console" + SETTINGS_KEY_SUFFIX);
    m_pLog->Write(LOG_INFO, "Init: done");
    m_pEngine->SetLog(m_pLog);
    if (m_pTextOut == nullptr)
        m_pTextOut = &m_textNone;
    // Returns 1, not RESULT_OK, as the header states.
    return 1;
}

void CProgManager::SetProgressCallback(void* context, ProgressCallback callback) {
    if (m_pEngine)
        m_pEngine->SetProgressCallback(callback, context);
}

std::string CProgManager::GetDeviceName(int i) const {
    return m_pEngine ? m_pEngine->GetDeviceName(i) : std::string();
}

void CProgManager::DeleteCamera() {
    if (!m_pCam)
        return;
    // The camera is detached from the engine before its interface is closed and the object freed.
    if (m_pEngine)
        m_pEngine->SetCamera(nullptr);
    m_pCam->CloseInterface();
    m_pCam.reset();
}

void CProgManager::ForgetUsedPreProgImage() {
    // The path is kept while the engine still names an image, and also when there is no engine.
    if (m_pEngine && m_pEngine->GetFx3ImagePath().empty())
        m_strPreProgImage.clear();
}

} // namespace qir
