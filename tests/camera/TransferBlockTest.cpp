// The block commands go through TransferBlock. The FX3 camera sends them from the buffer they
// were built in and copies the answer's data straight to the caller; a camera that only has
// Transfer gets the same exchange through it. Both must put the same bytes on the wire, write the
// same log and hand the caller the same bytes, whatever the camera answers.
#include "CameraOnSim.h"

#include "camera/CommandCodes.h"
#include "camera/Telegram.h"

#include <gmock/gmock.h>

#include <numeric>

namespace qir::test {
namespace {

using sim::SimFaultKind;
using ::testing::ElementsAreArray;

constexpr std::uint16_t FPGA = 0x8203;
constexpr std::uint16_t EEPROM = 0x8303;
constexpr std::uint32_t ADDRESS = 0x40;

// A camera with nothing but Transfer: every block command takes the general exchange.
class TransferOnly final : public CCamUpdate {
public:
    explicit TransferOnly(CCamUpdate& inner) : m_inner(inner) {}
    Result Transfer(std::uint8_t* command, std::int32_t commandLength, std::uint8_t* response,
                    std::uint32_t responseLength, std::uint32_t timeout) override {
        return m_inner.Transfer(command, commandLength, response, responseLength, timeout);
    }
    Result CloseInterface() override { return m_inner.CloseInterface(); }
    Result ReopenInterface() override { return m_inner.ReopenInterface(); }

private:
    CCamUpdate& m_inner;
};

enum class Op { WriteFlash, WriteEEprom, ReadFlash, ReadEEprom };

struct BlockCase {
    const char* name;
    Op op;
    std::uint16_t count;
    std::vector<std::uint8_t> answer; // replaces the camera's answer unless empty
    std::uint32_t errorCode = 0;      // the camera answers with this error unless 0
    std::vector<std::uint8_t> handed; // a read: what the caller finds (0xEE: untouched)
};

std::vector<std::uint8_t> Sealed(std::vector<std::uint8_t> b) {
    b.back() = TelegramSum({b.data(), b.size() - 1});
    return b;
}

std::vector<std::uint8_t> Content(std::size_t n) {
    std::vector<std::uint8_t> c(n);
    std::iota(c.begin(), c.end(), 0x31);
    return c;
}

// Everything one block command leaves behind.
struct Outcome {
    Result result = 0;
    std::vector<std::vector<std::uint8_t>> wire;
    std::vector<std::string> log;
    std::vector<std::uint8_t> handed;
    std::vector<std::uint8_t> memory;
    std::uint32_t dataSum = 0;
};

Outcome RunBlockCommand(const BlockCase& c, bool throughTransfer) {
    CameraOnSim s;
    TransferOnly general(*s.cam);
    CCamUpdate& cam = throughTransfer ? static_cast<CCamUpdate&>(general) : *s.cam;
    const bool flash = c.op == Op::WriteFlash || c.op == Op::ReadFlash;
    const std::uint16_t device = flash ? FPGA : EEPROM;
    const bool read = c.op == Op::ReadFlash || c.op == Op::ReadEEprom;
    // Written blocks land in erased memory, read ones come from known content.
    if (read) {
        EXPECT_TRUE(s.camera->SetMemory(device, ADDRESS, Content(256)));
    }
    EXPECT_EQ(cam.ControlCommand(device, 200), RESULT_OK);
    const std::uint16_t code = c.op == Op::WriteFlash    ? CMD_WRITE_FLASH
                               : c.op == Op::WriteEEprom ? CMD_WRITE_EEPROM
                               : c.op == Op::ReadFlash   ? CMD_READ_FLASH
                                                         : CMD_READ_EEPROM;
    if (!c.answer.empty()) {
        sim::SimFault f = Fault(SimFaultKind::ReplaceResponse, code);
        f.bytes = c.answer;
        s.camera->InjectFault(f);
    } else if (c.errorCode != 0) {
        s.camera->InjectFault(Fault(SimFaultKind::ErrorCode, code, c.errorCode));
    }

    Outcome o;
    std::vector<std::uint8_t> data(c.count);
    std::iota(data.begin(), data.end(), 0xA0);
    o.handed.assign(c.count, 0xEE);
    switch (c.op) {
    case Op::WriteFlash:
        o.result = cam.WriteFlash(ADDRESS, c.count, data.data(), 1000, &o.dataSum);
        break;
    case Op::WriteEEprom:
        o.result = cam.WriteEEprom(ADDRESS, c.count, data.data(), 1000, &o.dataSum);
        break;
    case Op::ReadFlash:
        o.result = cam.ReadFlash(ADDRESS, c.count, o.handed.data(), 1000);
        break;
    case Op::ReadEEprom:
        o.result = cam.ReadEEprom(ADDRESS, c.count, o.handed.data(), 1000);
        break;
    }
    for (const auto& t : s.camera->ReceivedTelegrams())
        o.wire.push_back(t.raw);
    o.log = s.LogLines();
    const auto mem = s.camera->Memory(device);
    o.memory.assign(mem.begin() + ADDRESS, mem.begin() + ADDRESS + 256);
    return o;
}

class TransferBlockPaths : public ::testing::TestWithParam<BlockCase> {};

TEST_P(TransferBlockPaths, InPlaceExchangeMatchesTransfer) {
    const BlockCase& c = GetParam();
    const Outcome direct = RunBlockCommand(c, false);
    const Outcome general = RunBlockCommand(c, true);
    EXPECT_EQ(direct.result, general.result);
    EXPECT_EQ(direct.wire, general.wire);
    EXPECT_EQ(direct.log, general.log);
    EXPECT_EQ(direct.handed, general.handed);
    EXPECT_EQ(direct.memory, general.memory);
    EXPECT_EQ(direct.dataSum, general.dataSum);

    // The telegram on the wire: padded with zeros to a multiple of 4, checksum in place.
    ASSERT_FALSE(direct.wire.empty());
    const auto& sent = direct.wire.back();
    const std::size_t length = GetU16(sent.data() + 2);
    ASSERT_EQ(sent.size(), PaddedLength(length));
    EXPECT_EQ(sent[length - 1], TelegramSum({sent.data(), length - 1}));
    for (std::size_t k = length; k < sent.size(); ++k)
        EXPECT_EQ(sent[k], 0) << "padding byte " << k;

    if (c.op == Op::WriteFlash || c.op == Op::WriteEEprom) {
        std::vector<std::uint8_t> data(c.count);
        std::iota(data.begin(), data.end(), 0xA0);
        EXPECT_EQ(direct.dataSum, std::accumulate(data.begin(), data.end(), 0u));
        if (direct.result == RESULT_OK) {
            EXPECT_THAT(
                std::vector<std::uint8_t>(direct.memory.begin(), direct.memory.begin() + c.count),
                ElementsAreArray(data));
        }
    } else {
        EXPECT_THAT(direct.handed, ElementsAreArray(c.handed));
    }
}

// The bytes a read of `count` hands on when the camera answers in full.
std::vector<std::uint8_t> Read(std::size_t count) {
    return Content(count);
}

// A success answer of a flash read at ADDRESS carrying only `data`.
std::vector<std::uint8_t> ShortAnswer(std::vector<std::uint8_t> data) {
    std::vector<std::uint8_t> t = {0x83, 0x14, 0, 0, 0x40, 0, 0, 0, 0x4F, 0, 0, 0};
    t.insert(t.end(), data.begin(), data.end());
    t.push_back(0);
    PutU16(t.data() + 2, static_cast<std::uint16_t>(t.size()));
    return Sealed(t);
}

std::vector<std::uint8_t> ThenZeros(std::vector<std::uint8_t> head, std::size_t count) {
    head.resize(count, 0);
    return head;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, TransferBlockPaths,
    ::testing::Values(BlockCase{"WriteOneByte", Op::WriteFlash, 1, {}, 0, {}},
                      BlockCase{"WriteFiveBytes", Op::WriteFlash, 5, {}, 0, {}},
                      BlockCase{"WriteFortyNineBytes", Op::WriteFlash, 49, {}, 0, {}},
                      BlockCase{"WriteWholeBlock", Op::WriteFlash, 256, {}, 0, {}},
                      BlockCase{"WriteEepromOddBlock", Op::WriteEEprom, 7, {}, 0, {}},
                      BlockCase{"WriteRefused", Op::WriteFlash, 256, {}, 0x80341234u, {}},
                      BlockCase{"ReadOneByte", Op::ReadFlash, 1, {}, 0, Read(1)},
                      BlockCase{"ReadThirteenBytes", Op::ReadFlash, 13, {}, 0, Read(13)},
                      BlockCase{"ReadWholeBlock", Op::ReadFlash, 256, {}, 0, Read(256)},
                      BlockCase{"ReadEepromOddBlock", Op::ReadEEprom, 9, {}, 0, Read(9)},
                      // A failed flash read hands zeros on, a failed EEPROM read nothing.
                      BlockCase{"ReadFlashRefused",
                                Op::ReadFlash,
                                16,
                                {},
                                0x80341234u,
                                std::vector<std::uint8_t>(16, 0)},
                      BlockCase{"ReadEepromRefused",
                                Op::ReadEEprom,
                                16,
                                {},
                                0x80341234u,
                                std::vector<std::uint8_t>(16, 0xEE)},
                      // A shorter answer hands on what it carries and zeros for the rest.
                      BlockCase{"ReadAnsweredShort", Op::ReadFlash, 16, ShortAnswer({7, 8, 9}), 0,
                                ThenZeros({7, 8, 9}, 16)}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace qir::test
