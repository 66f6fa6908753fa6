#include "engine/ProgEngine.h"

#include "camera/CamUpdate.h"

namespace qir {

// Every device procedure selects its device this way: the select command with the device's
// code, for some devices followed by the not-supported probe, then an optional reconnection.
Result CProgEngine::SelectDevice(int i) {
    const DEVICE_DESC& dev = m_pDevices[i];
    const auto code = static_cast<std::uint16_t>(dev.DevCode);
    Result result = m_pCamera->ControlCommand(code, m_timing.SelectTimeout);
    if (dev.Flags & UPDATE_FLAG_ALT_SELECT)
        result = m_pCamera->ExpectNotSupported(code, m_timing.SelectTimeout);
    if (result != RESULT_OK) {
        Report(DEV_SELECT | PROGSTATE_ERROR, static_cast<std::uint32_t>(i), result, 0);
        return result;
    }
    Report(DEV_SELECT, static_cast<std::uint32_t>(i), 0, 0);
    if (dev.Flags & UPDATE_FLAG_RECONNECT)
        ReconnectCamera(); // its result does not decide the selection
    return RESULT_OK;
}

Result CProgEngine::DeselectDevice(int i, Result own) {
    const Result r = m_pCamera->ReleaseDevice(m_timing.DeselectTimeout);
    if (r != RESULT_OK)
        Report(DEV_DESELECT | PROGSTATE_ERROR, static_cast<std::uint32_t>(i), r, 0);
    else
        Report(DEV_DESELECT, static_cast<std::uint32_t>(i), 0, 0);
    return own != RESULT_OK ? own : r;
}

} // namespace qir
