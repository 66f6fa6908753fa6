// Every fault the simulated camera can show, at every phase of an update run and of a verify
// run, fired once and every time. Whatever happens, the run must end on the test clock within a
// bound, leave no task pending and no temporary file behind, and either fail with a code the log
// names or succeed with every memory equal to its image. A verify run never writes, and on a
// camera whose firmware differs from the packet it never reports success.
#include "tests/manager/ManagerOnSim.h"

#include "camera/CommandCodes.h"
#include "sim/SimFault.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace qir::test {
namespace {

using sim::SimFault;
using sim::SimFaultKind;

// An update of a combined packet (pre-programming first), an update of a single packet (its
// first reboot is the validation's reboot pair), a verify run after a good update, and one on
// a camera whose flash differs from the packet in one byte.
enum class Run { Update, UpdateNoPreProg, Verify, VerifyDiffering };

struct Phase {
    const char* name;
    std::uint16_t code; // the command the fault is bound to (0 for the FX3 boot loader)
};

struct FaultRow {
    Run run;
    Phase phase;
    SimFaultKind kind;
    bool always; // every time, else once
};

const char* KindName(SimFaultKind k) {
    switch (k) {
    case SimFaultKind::DropOffBus:
        return "DropOffBus";
    case SimFaultKind::NoResponse:
        return "NoResponse";
    case SimFaultKind::ErrorCode:
        return "ErrorCode";
    case SimFaultKind::NotSupported:
        return "NotSupported";
    case SimFaultKind::CorruptResponse:
        return "CorruptResponse";
    case SimFaultKind::CorruptChecksum:
        return "CorruptChecksum";
    case SimFaultKind::ExtraAnswer:
        return "ExtraAnswer";
    case SimFaultKind::OutTimeoutDelivered:
        return "OutTimeoutDelivered";
    case SimFaultKind::InCancelCarriesAnswer:
        return "InCancelCarriesAnswer";
    case SimFaultKind::ResetBeforeAnswer:
        return "ResetBeforeAnswer";
    case SimFaultKind::LeaveLate:
        return "LeaveLate";
    case SimFaultKind::PowerCut:
        return "PowerCut";
    case SimFaultKind::JumpCrashes:
        return "JumpCrashes";
    case SimFaultKind::ReplaceResponse:
        return "ReplaceResponse";
    case SimFaultKind::LateResponse:
        return "LateResponse";
    case SimFaultKind::StayInApplication:
        return "StayInApplication";
    case SimFaultKind::NeverComeBack:
        return "NeverComeBack";
    case SimFaultKind::ProbeFails:
        return "ProbeFails";
    case SimFaultKind::ReadBackMismatch:
        return "ReadBackMismatch";
    case SimFaultKind::NeverEnumerate:
        return "NeverEnumerate";
    case SimFaultKind::Fx3WriteStall:
        return "Fx3WriteStall";
    case SimFaultKind::Fx3WriteTimeout:
        return "Fx3WriteTimeout";
    }
    return "?";
}

std::string RowName(const ::testing::TestParamInfo<FaultRow>& info) {
    const FaultRow& r = info.param;
    const char* run = r.run == Run::Update            ? "Update"
                      : r.run == Run::UpdateNoPreProg ? "UpdateNoPreProg"
                      : r.run == Run::Verify          ? "Verify"
                                                      : "VerifyDiffering";
    return std::string(run) + "_" + r.phase.name + "_" + KindName(r.kind) +
           (r.always ? "_Always" : "_Once");
}

constexpr SimFaultKind TELEGRAM_FAULTS[] = {SimFaultKind::DropOffBus,
                                            SimFaultKind::NoResponse,
                                            SimFaultKind::ErrorCode,
                                            SimFaultKind::NotSupported,
                                            SimFaultKind::CorruptResponse,
                                            SimFaultKind::CorruptChecksum,
                                            SimFaultKind::ExtraAnswer,
                                            SimFaultKind::ReplaceResponse,
                                            SimFaultKind::LateResponse,
                                            SimFaultKind::OutTimeoutDelivered,
                                            SimFaultKind::InCancelCarriesAnswer,
                                            SimFaultKind::PowerCut};

// The phases of an update run of the matrix packet, each by the command that carries it.
constexpr Phase UPDATE_PHASES[] = {
    {"PreProgSelect", FX3_DEV_CODE},
    {"PreProgReset", CMD_FX3_RESET_TO_BOOT},
    {"SelectFlash", 0x8203},
    {"SelectEeprom", 0x8303},
    {"Erase", CMD_ERASE_FLASH},
    {"WriteFlash", CMD_WRITE_FLASH},
    {"WriteEeprom", CMD_WRITE_EEPROM},
    {"ReadBackFlash", CMD_READ_FLASH},
    {"ReadBackEeprom", CMD_READ_EEPROM},
    {"Checksum", CMD_VERIFY_CHECKSUM},
    {"ChecksumRead", CMD_GET_CHECKSUM},
    {"Validation", CMD_SET_FW_VALIDATION},
    {"RebootApplication", CMD_REBOOT_APPLICATION},
    {"RebootBootloader", CMD_REBOOT_BOOTLOADER},
    {"QueryBootloader", CMD_QUERY_BOOTLOADER},
};
constexpr Phase VERIFY_PHASES[] = {
    {"SelectFlash", 0x8203},         {"SelectEeprom", 0x8303},        {"ReadFlash", CMD_READ_FLASH},
    {"ReadEeprom", CMD_READ_EEPROM}, {"Release", CMD_RELEASE_DEVICE},
};
// The camera's reboot faults act on its next reboot, whichever command asked for it.
constexpr Phase REBOOTS{"Reboots", 0};

std::vector<FaultRow> Rows() {
    std::vector<FaultRow> rows;
    for (const bool always : {false, true}) {
        for (const Phase& p : UPDATE_PHASES)
            for (const SimFaultKind k : TELEGRAM_FAULTS)
                rows.push_back({Run::Update, p, k, always});
        for (const Run run : {Run::Update, Run::UpdateNoPreProg})
            for (const SimFaultKind k :
                 {SimFaultKind::StayInApplication, SimFaultKind::NeverComeBack,
                  SimFaultKind::ResetBeforeAnswer, SimFaultKind::LeaveLate})
                rows.push_back({run, REBOOTS, k, always});
        for (const SimFaultKind k :
             {SimFaultKind::ProbeFails, SimFaultKind::ReadBackMismatch,
              SimFaultKind::NeverEnumerate, SimFaultKind::Fx3WriteStall,
              SimFaultKind::Fx3WriteTimeout, SimFaultKind::JumpCrashes, SimFaultKind::PowerCut})
            rows.push_back({Run::Update, Phase{"PreProgBootLoader", 0}, k, always});
        for (const Run run : {Run::Verify, Run::VerifyDiffering})
            for (const Phase& p : VERIFY_PHASES)
                for (const SimFaultKind k : TELEGRAM_FAULTS)
                    rows.push_back({run, p, k, always});
    }
    return rows;
}

SimFault MakeFault(const FaultRow& row) {
    SimFault f;
    f.kind = row.kind;
    f.code = row.phase.code;
    f.count = row.always ? -1 : 1;
    f.errorCode = 0x80341001u;
    f.offBusMs = row.always ? sim::SIM_FOREVER : 3000;
    f.bytes = {0x83, 0x1C, 0x09, 0x00, 1, 2, 3, 4, 0x30};
    // Later than any timeout of the packet; the answer still arrives, at the wrong moment.
    f.delayMs = 10000;
    return f;
}

// The matrix packet: every phase is reached. The flash is erased, programmed with read-back
// and a checksum the camera computes and reports, verified, and validated with the reboot pair
// after all devices; the EEPROM is programmed, verified and asks for the reboot at the end.
PacketSpec MatrixOthers() {
    PacketSpec s = OthersPacketSpec();
    s.devices[0].Flags |=
        UPDATE_FLAG_CHECKSUM_READ | UPDATE_FLAG_VALIDATE_APP | UPDATE_FLAG_VALIDATE_REBOOT;
    return s;
}

// Longest a run may take on the test clock, whatever the camera does: about five times what a
// run that waits out its longest timeouts needs (a pre-programming deadline of 95 s, reconnect
// waits of 30 s).
constexpr std::uint32_t RUN_BOUND_MS = 15 * 60 * 1000;

class FaultMatrix : public ManagerOnSim, public ::testing::WithParamInterface<FaultRow> {
protected:
    // Files of the test directory apart from the log and the packet, and of the manager's
    // private directory apart from an FX3 image the engine still holds for its next run.
    std::vector<std::filesystem::path> LeftOverFiles() {
        std::vector<std::filesystem::path> left;
        const auto tempDir = manager->GetTempDirectory();
        const auto image = Engine().GetFx3ImagePath();
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path())) {
            if (e.is_directory())
                continue;
            const auto& p = e.path();
            if (p.parent_path() == dir.Path() &&
                (p.filename() == "camera.ppg" ||
                 p.filename().string().rfind("qir.programmer", 0) == 0))
                continue;
            if (!image.empty() && p == image)
                continue;
            left.push_back(p);
        }
        return left;
    }

    std::string Hex(Result r) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", r);
        return hex;
    }

    bool LogNames(Result r) {
        const std::string hex = Hex(r);
        for (const auto& line : Log())
            if (line.find(hex) != std::string::npos)
                return true;
        return false;
    }
};

TEST_P(FaultMatrix, EndsBoundedCleanAndTruthful) {
    const FaultRow& row = GetParam();
    const PacketSpec others = MatrixOthers();
    const bool update = row.run == Run::Update || row.run == Run::UpdateNoPreProg;
    if (row.run == Run::UpdateNoPreProg)
        ASSERT_EQ(manager->LoadPacket(Write(BuildPacket(others))), RESULT_OK);
    else
        ASSERT_EQ(manager->SplitPacketFile(Write(Combined(others, Fx3PacketSpec()))), RESULT_OK);

    std::vector<std::uint8_t> flashBefore;
    if (!update) {
        // A verify run compares the camera with the packet after a good update.
        ASSERT_EQ(manager->RunUpdate(), RESULT_OK);
        if (row.run == Run::VerifyDiffering) {
            const std::uint8_t changed = static_cast<std::uint8_t>(~others.images[0][1000]);
            ASSERT_TRUE(camera->SetMemory(static_cast<std::uint16_t>(FPGA_CODE), 1000,
                                          std::span<const std::uint8_t>(&changed, 1)));
        }
        flashBefore = Memory(FPGA_CODE, others.images[0].size());
    }
    const auto codesBefore = camera->ReceivedCodes().size();
    const std::uint32_t erasesBefore = camera->EraseCount();
    camera->InjectFault(MakeFault(row));

    const std::uint32_t t0 = GetTickCount32();
    const Result r = update ? manager->RunUpdate() : manager->OnVerifyCameraFW();
    const std::uint32_t elapsed = TicksSince(t0);
    camera->ClearFaults();

    // The fault had its chance: a run that succeeded passed through the phase. (One that
    // failed may have ended before it, when a loaded machine made an earlier step miss its
    // deadline; it is held to the same rules below.)
    if (row.phase.code != 0) {
        const auto codes = camera->ReceivedCodes();
        const bool reached = std::find(codes.begin() + static_cast<std::ptrdiff_t>(codesBefore),
                                       codes.end(), row.phase.code) != codes.end();
        EXPECT_TRUE(reached || r != RESULT_OK)
            << "the run never sent 0x" << std::hex << row.phase.code;
    }

    EXPECT_LE(elapsed, RUN_BOUND_MS);
    for (int i = 0; i < Engine().GetDeviceCount(); ++i)
        EXPECT_EQ(Engine().GetTaskFlags(i), 0u) << "device " << i;
    EXPECT_EQ(manager->IsBusy(), 0u);
    EXPECT_EQ(LeftOverFiles(), std::vector<std::filesystem::path>{});

    if (r != RESULT_OK) {
        EXPECT_TRUE(LogNames(r)) << Hex(r) << " is not in the log";
    }

    if (update) {
        if (r == RESULT_OK) {
            EXPECT_EQ(Memory(FPGA_CODE, others.images[0].size()), others.images[0]);
            EXPECT_EQ(Memory(EEPROM_CODE, others.images[1].size()), others.images[1]);
            if (row.run == Run::Update) {
                for (const Fx3Section& s : SampleFx3Image().Sections)
                    EXPECT_EQ(camera->Fx3Ram(s.Address, s.Data.size()), s.Data);
            }
        }
    } else {
        // A verify run reads only.
        EXPECT_EQ(camera->EraseCount(), erasesBefore);
        EXPECT_EQ(Memory(FPGA_CODE, others.images[0].size()), flashBefore);
        if (row.run == Run::VerifyDiffering) {
            EXPECT_NE(r, RESULT_OK) << "a differing camera reported up to date";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFaults, FaultMatrix, ::testing::ValuesIn(Rows()), RowName);

} // namespace
} // namespace qir::test
