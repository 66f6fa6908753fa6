#pragma once
// The run's steps as the manager carries them out, noting for the run's record what the camera
// was found running and what it held right after the packet's load, before anything changed it.

#include "cli/RunRecord.h"
#include "front/ManagerRunSteps.h"

namespace qir::cli {

class RecordingRunSteps final : public RunSteps {
public:
    RecordingRunSteps(CProgManager& manager, RunRecord& record)
        : m_manager(manager), m_steps(manager), m_record(record) {}

    Result SplitPacketFile(const std::filesystem::path& path) override {
        const Result r = m_steps.SplitPacketFile(path);
        m_record.found = m_manager.FoundState();
        CameraReport report;
        if (r == RESULT_OK && m_manager.GetCameraReport(report) == RESULT_OK)
            m_record.before = report;
        return r;
    }
    Result RunUpdate() override { return m_steps.RunUpdate(); }
    Result OnVerifyCameraFW() override { return m_steps.OnVerifyCameraFW(); }
    std::string FoundStateText() const override { return m_steps.FoundStateText(); }
    std::string FailureDetails(Result r, bool dialog) const override {
        return m_steps.FailureDetails(r, dialog);
    }

private:
    CProgManager& m_manager;
    ManagerRunSteps m_steps;
    RunRecord& m_record;
};

} // namespace qir::cli
