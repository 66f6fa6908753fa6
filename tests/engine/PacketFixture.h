#pragma once
// Shared set-up of the engine's packet tests: an engine with a log in a private temporary
// directory, packets written there from the builder, the log's entries, and a table of damaged
// packets that every packet reader must survive.

#include "core/ProgLog.h"
#include "engine/ProgEngine.h"
#include "tests/support/LogEntries.h"
#include "tests/support/TempDir.h"
#include "tools/PacketBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qir::test {

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class PacketFixture : public ::testing::Test {
protected:
    PacketFixture() {
        log.SetLogBits(LOG_ERROR | LOG_INFO | LOG_TRACE);
        engine.SetLog(&log);
    }

    std::filesystem::path Write(const Bytes& bytes, const std::string& name = "packet.ppg") {
        const auto path = dir / name;
        WriteBytes(path, bytes);
        return path;
    }
    std::filesystem::path Write(const PacketBuilder& builder,
                                const std::string& name = "packet.ppg") {
        return Write(builder.Build(), name);
    }
    std::vector<std::string> Log() const { return LogEntries(log.FileName()); }
    bool Logged(const std::string& line) const { return Contains(Log(), line); }

    TempDir dir;
    CProgLog log{dir / "qir.programmer.log"};
    CProgEngine engine;
};

// The two devices of the base packet of the damage table.
inline DEVICE_DESC BaseDevice(int k) {
    return k == 0 ? MakeDevice("FPGA", 0x8203, 1) : MakeDevice("EEPROM", 0x8303, 2);
}

// A valid format 2.00 packet: a device block with two devices and one data entry for each.
inline PacketBuilder BasePacket() {
    PacketBuilder b = PacketBuilder::Format2(64);
    b.AddDeviceBlock(MakeDeviceBlock({BaseDevice(0), BaseDevice(1)}))
        .AddData(0x8203, FillCounter(300), FirmwareVersion{5, 2, 3, {}})
        .AddData(0x8303, FillCounter(100, 7), FirmwareVersion{1, 1, 0, {}});
    return b;
}

struct DamageCase {
    const char* name;
    Bytes bytes;
    Result checkResult; // CheckPacketFile, whatever the options
};

inline std::ostream& operator<<(std::ostream& out, const DamageCase& c) {
    return out << c.name;
}

// Test names from the name field of a table case.
struct CaseName {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T>& p) const {
        return p.param.name;
    }
};

inline std::vector<DamageCase> DamageCases() {
    std::vector<DamageCase> cases;
    auto add = [&](const char* name, const PacketBuilder& b, Result r) {
        cases.push_back({name, b.Build(), r});
    };
    add("Empty", BasePacket().TruncateTo(0), ERR_FILE_READ);
    add("FewerThan100Bytes", BasePacket().TruncateTo(99), ERR_FILE_READ);
    add("BadMagic", BasePacket().HeaderText("QIR Binary Update Fil_ V2.00 O:64"),
        ERR_PACKET_FORMAT);
    add("LettersForVersion", BasePacket().HeaderText("QIR Binary Update File VX.00 O:64"),
        ERR_PACKET_FORMAT);
    add("LettersForOffset", BasePacket().HeaderText("QIR Binary Update File V2.00 O:x64"),
        ERR_PACKET_FORMAT);
    add("Version150", BasePacket().HeaderText(MakeHeaderText(150, std::nullopt)),
        ERR_PACKET_FORMAT);
    add("OffsetPastTheEnd", BasePacket().HeaderText("QIR Binary Update File V2.00 O:99999"),
        ERR_PACKET_CHECKSUM);
    add("OffsetBeyond64Bits",
        BasePacket().HeaderText("QIR Binary Update File V2.00 O:99999999999999999999"),
        ERR_PACKET_CHECKSUM);
    add("LastEntryCutShort", BasePacket().TruncateBy(1), ERR_PACKET_FORMAT);
    add("LastEntryHalfGone", BasePacket().TruncateBy(16), ERR_PACKET_FORMAT);
    add("WrongLastEntryCode", BasePacket().LastEntryCode(0x12345678), ERR_PACKET_FORMAT);
    add("WrongChecksum", BasePacket().CorruptChecksum(), ERR_PACKET_CHECKSUM);

    // The stored checksum fits the bytes, but the walk leaves the file.
    auto sized = [](std::uint32_t size) {
        PacketBuilder b = PacketBuilder::Format2(64);
        b.AddDeviceBlock(MakeDeviceBlock({BaseDevice(0), BaseDevice(1)}))
            .AddData(0x8203, FillCounter(300))
            .AddData(DataEntry{0x8303, 0, {}, FillCounter(100), size});
        return b;
    };
    add("SizePastTheEnd", sized(0x7FFFFFFF), ERR_PACKET_CHECKSUM);
    add("SizeNear4G", sized(0xFFFFFFF8), ERR_PACKET_CHECKSUM);
    add("SizeTooSmall", sized(20), ERR_PACKET_CHECKSUM);
    {
        // A body that ends 16 bytes into the last entry: the next header is cut short.
        EntryHeader h;
        h.Code = 0x8303;
        h.Size = 48;
        PacketBuilder b = PacketBuilder::Format2(64);
        b.AddDeviceBlock(MakeDeviceBlock({BaseDevice(0), BaseDevice(1)}))
            .AddRawEntry(h, FillCounter(32));
        add("EntryHeaderCutShort", b, ERR_PACKET_CHECKSUM);
    }
    {
        DeviceBlock block = MakeDeviceBlock({BaseDevice(0), BaseDevice(1)});
        block.DeviceCount = 0xFFFFFFFFu; // the entry limit stays at 32
        PacketBuilder b = PacketBuilder::Format2(64);
        b.AddDeviceBlock(block).AddData(0x8203, FillCounter(300));
        add("DeviceCountAboveEveryLimit", b, RESULT_OK);
    }
    {
        PacketBuilder b = PacketBuilder::Format2(64);
        for (int k = 0; k < 40; ++k)
            b.AddInterfaceBlock();
        add("FortyInterfaceBlocks", b, ERR_PACKET_CHECKSUM);
    }
    add("OnlyTheLastEntryIn96Bytes", PacketBuilder::Format2(64), ERR_FILE_READ);
    add("OnlyTheLastEntry", PacketBuilder::Format2(128), RESULT_OK);
    return cases;
}

} // namespace qir::test
