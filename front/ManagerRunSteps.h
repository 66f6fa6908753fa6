/*
 * Adapts a CProgManager to the RunSteps interface by forwarding each step to the referenced
 * manager, which must outlive this object. Only the failure text does more: it turns the manager's
 * last recorded failing step and device into details for the console or the dialog.
 */
#pragma once
// RunSteps carried out by the programming manager.

#include "front/OutcomeTexts.h"
#include "front/RunSteps.h"
#include "manager/ProgManager.h"

namespace qir {

class ManagerRunSteps final : public RunSteps {
public:
    explicit ManagerRunSteps(CProgManager& manager) : m_manager(manager) {}
    Result SplitPacketFile(const std::filesystem::path& path) override {
        return m_manager.SplitPacketFile(path);
    }
    Result RunUpdate() override { return m_manager.RunUpdate(); }
    Result OnVerifyCameraFW() override { return m_manager.OnVerifyCameraFW(); }
    std::string FoundStateText() const override { return m_manager.FoundStateText(); }
    std::string FailureDetails(Result r, bool dialog) const override {
        const RunFailure f = m_manager.LastRunFailure();
        return UpdateFailureDetails(f.step, f.device, r, dialog);
    }

private:
    CProgManager& m_manager;
};

} // namespace qir
