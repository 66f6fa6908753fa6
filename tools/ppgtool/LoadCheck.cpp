/*
 * Checks a packet file the way the programmer engine loads it, without a camera, and prints one
 * line per step. It returns the first failing Result. CheckPacketAsLoaded drives a fresh
 * CProgEngine through the consistency check, the device count, the device table and each device's
 * data entry and image. For FX3 packets it then checks the boot image. CheckFileAsLoaded first
 * checks the whole file as one packet while a SecondPacketScan watches the bytes that check sums.
 * When the scan finds a second packet, the file is cut at that offset into two temporary files,
 * and each is checked, the FX3 packet first.
 */
#include "tools/ppgtool/LoadCheck.h"

#include "camera/CommandCodes.h"
#include "core/InputFile.h"
#include "engine/EngineFlags.h"
#include "engine/ProgEngine.h"
#include "manager/Fx3PacketImage.h"
#include "manager/PrivateTempDir.h"
#include "packet/CombinedPacket.h"
#include "packet/DeviceDesc.h"
#include "packet/FirmwareVersion.h"
#include "packet/PacketConstants.h"
#include "tools/PacketBuilder.h"
#include "tools/ppgtool/FileIo.h"
#include "tools/ppgtool/ToolError.h"

#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

namespace qir::ppgtool {

namespace {

// A name from the file, shown as the characters it holds, nothing more.
std::string Printable(std::string text) {
    // Bytes outside printable ASCII are replaced by '?', so byte 0x01 shows as "?" and the line
    // stays one terminal line.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return text;
}

// The boot image of the FX3 packet's first device, refused with the reason the programmer logs.
Result CheckFx3Image(const std::filesystem::path& packet, std::ostream& out) {
    // A present reason means the image is refused; an empty optional means it passed.
    const std::optional<std::string> fault = Fx3PacketImageFault(packet);
    const Result r = fault ? ERR_FX3_IMAGE_REFUSED : RESULT_OK;
    out << "FX3 image: " << ResultLine(r);
    if (fault)
        out << ": " << *fault;
    out << "\n";
    return r;
}

} // namespace

std::string ResultLine(Result r) {
    char hex[16];
    // The Result prints as eight lowercase hex digits; the 16-byte buffer holds "0x", those digits
    // and the terminator. Its description follows.
    std::snprintf(hex, sizeof hex, "0x%08x", r);
    return std::string(hex) + " " + std::string(DescribeResult(r));
}

Result CheckPacketAsLoaded(const std::filesystem::path& packet, PacketRole role, std::ostream& out,
                           SecondPacketScan* scan) {
    // A new engine for each packet keeps a previous packet's device table and state out of this
    // check.
    CProgEngine engine;
    // scan is null except in the first, whole-file check made by CheckFileAsLoaded.
    engine.SetSecondPacketScan(scan);
    Result r = engine.CheckPacketFile(packet, CHECK_OPTION_V2_ONLY);
    out << "consistency: " << ResultLine(r) << "\n";
    // Each step relies on the engine state the step before left, so the check stops at the first
    // failure.
    if (r != RESULT_OK)
        return r;

    std::uint32_t count = 0;
    // Called with a null table, only the count is filled in; the table is fetched in a second call
    // once its size is known.
    r = engine.GetPacketFileDevices(packet, nullptr, count);
    // Zero devices or more than ENGINE_MAX_DEVICES both become ERR_PACKET_DEVICES. The table is
    // then sized 0 and the remaining calls are skipped.
    if (r == RESULT_OK && count == 0) {
        out << "devices: none in the packet\n";
        r = ERR_PACKET_DEVICES;
    } else if (r == RESULT_OK && count > static_cast<std::uint32_t>(ENGINE_MAX_DEVICES)) {
        out << "devices: " << count << ", the programmer holds at most " << ENGINE_MAX_DEVICES
            << "\n";
        r = ERR_PACKET_DEVICES;
    }
    std::vector<DEVICE_DESC> table(r == RESULT_OK ? count : 0);
    if (r == RESULT_OK)
        r = engine.GetPacketFileDevices(packet, table.data(), count);
    if (r == RESULT_OK)
        r = engine.SetDeviceTable(table.data(), static_cast<int>(count));
    out << "devices: " << ResultLine(r) << "\n";
    if (r != RESULT_OK)
        return r;

    // Every device needs its data entry and image, as LoadFirmwareData loads it.
    Result images = RESULT_OK;
    // The loop runs to the engine's device count after SetDeviceTable and indexes the local table
    // with the same k.
    for (int k = 0; k < engine.GetDeviceCount(); ++k) {
        const DEVICE_DESC& d = table[static_cast<std::size_t>(k)];
        char line[96];
        std::snprintf(line, sizeof line, "  %2d DevCode 0x%04x DevNum %u ", k, d.DevCode, d.DevNum);
        out << line << Printable(std::string(TextOf(d.Name)));
        FirmwareVersion v;
        // Every device gets its line even after a failure. Both the entry and the image are
        // checked for each one.
        const Result entry = engine.GetPacketFW(k, v);
        // The checks of the load without its copy of the image, whose bytes the consistency
        // check has read already.
        std::uint32_t length = 0;
        const Result loaded = engine.CheckFirmwareData(k, length);
        if (entry != RESULT_OK) {
            out << ": no data entry\n";
        } else if (loaded != RESULT_OK) {
            out << ": image not loaded, " << ResultLine(loaded) << "\n";
        } else {
            std::snprintf(line, sizeof line, ": V%02u.%02u variant %u, %u bytes",
                          static_cast<unsigned>(v.Major), static_cast<unsigned>(v.Minor),
                          static_cast<unsigned>(v.Variant), length);
            out << line << "\n";
        }
        // images keeps the first failing load, which becomes the result of this step.
        if (images == RESULT_OK && loaded != RESULT_OK)
            images = loaded;
    }
    out << "images: " << ResultLine(images) << "\n";
    // A packet on its own counts as an FX3 packet when its first device has FX3_DEV_CODE. table[0]
    // exists here because a count of zero already failed above.
    const bool fx3Packet =
        role == PacketRole::Fx3 || (role == PacketRole::Alone && table[0].DevCode == FX3_DEV_CODE);
    // The boot image is checked only after every device image loaded, and only for FX3 packets.
    if (images != RESULT_OK || !fx3Packet)
        return images;
    return CheckFx3Image(packet, out);
}

Result CheckFileAsLoaded(const std::filesystem::path& file, std::ostream& out, bool& isCombined) {
    isCombined = false;
    InputFile input(file);
    if (!input.IsOpen()) {
        out << "file: " << ResultLine(ERR_FILE_OPEN) << "\n";
        return ERR_FILE_OPEN;
    }
    if (!input.IsRegular()) {
        out << "file: not a regular file\n";
        return ERR_FILE_READ;
    }
    // The size is refused before anything is read, so no later pass reads more than
    // MAX_COMBINED_PACKET_FILE_SIZE.
    if (input.Size() > MAX_COMBINED_PACKET_FILE_SIZE) {
        out << "file: " << input.Size() << " bytes, a combined packet has at most "
            << MAX_COMBINED_PACKET_FILE_SIZE << "\n";
        return ERR_PACKET_FORMAT;
    }
    // One pass over the file: the check of the file as one packet reads it, and the search for
    // a second packet looks at what it sums (and reads only what it left out). The check's
    // lines are kept until the search tells whether the file is one packet.
    SecondPacketScan scan;
    // The single-packet check writes into a buffer, and a ToolError from it is held, not thrown.
    // Both are surfaced only if the scan finds no second packet; for a combined file they are
    // dropped.
    std::ostringstream alone;
    std::optional<Result> aloneResult;
    std::optional<ToolError> aloneError;
    try {
        aloneResult = CheckPacketAsLoaded(file, PacketRole::Alone, alone, &scan);
    } catch (const ToolError& e) {
        aloneError = e;
    }
    std::uint64_t x = 0;
    // Finish reads, through the same descriptor, whatever the consistency check left unread, and
    // sets x to the second packet's offset. x = 0 means there is none. It returns false when the
    // file is now shorter than its size at opening.
    if (!scan.Finish(input.Descriptor(), input.Size(), x))
        throw ToolError("cannot read '" + file.string() + "': it was shortened meanwhile");
    if (x == 0) {
        if (aloneError)
            throw *aloneError;
        out << alone.str();
        return *aloneResult;
    }

    // The file is read again in full. FindSecondPacket must reproduce the scan's offset, or the
    // bytes changed between the two passes.
    const Bytes bytes = ReadFileBytes(file, MAX_COMBINED_PACKET_FILE_SIZE);
    if (FindSecondPacket(bytes) != x)
        throw ToolError("the file changed while it was checked");
    isCombined = true;
    out << "combined packet: FX3 packet at offset " << x << "\n";
    // The two pieces live in this directory; their paths are used only while dir is in scope.
    PrivateTempDir dir;
    if (!dir.Create())
        throw ToolError("cannot create a temporary directory");
    const auto others = dir.Path() / "others.ppg";
    const auto fx3 = dir.Path() / "fx3.ppg";
    // Bytes [0, x) form the other packet and [x, end) the FX3 packet. For example, x = 4096 in a
    // 10000-byte file gives pieces of 4096 and 5904 bytes.
    WriteFileBytes(others, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(x)));
    WriteFileBytes(fx3, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(x), bytes.end()));
    out << "FX3 packet:\n";
    // The FX3 packet is checked first, and its failure ends the check before the other packet is
    // looked at. No scan is passed for the pieces.
    const Result r = CheckPacketAsLoaded(fx3, PacketRole::Fx3, out);
    if (r != RESULT_OK)
        return r;
    out << "other packet:\n";
    return CheckPacketAsLoaded(others, PacketRole::Others, out);
}

} // namespace qir::ppgtool
