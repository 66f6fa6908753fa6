/*
 * Implements the info subcommand for one packet file. It identifies the format with IdentifyPacket
 * and walks the entries with EntryWalker up to a fixed limit, printing one line per entry. It then
 * reports where and how the walk ended, where the trailing last entry sits, and the stored
 * checksum against a recomputed one. It finishes with every device block met during the walk.
 * Failures while identifying the file are thrown as ToolError. Once the walk begins, damage is
 * only described in the output, and the command returns EXIT_OK.
 */
#include "core/InputFile.h"
#include "packet/DeviceBlock.h"
#include "packet/EntryWalker.h"
#include "packet/PacketChecksum.h"
#include "packet/PacketIdentity.h"
#include "packet/PacketSource.h"
#include "tools/ppgtool/Commands.h"
#include "tools/ppgtool/ToolError.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace qir::ppgtool {

namespace {

// Enough for any real packet; a file of tiny entries is cut off here instead of flooding.
constexpr std::uint32_t INFO_ENTRY_LIMIT = 1024;

// digits sets the zero-padded width: 0x1F with 4 digits prints "0x001F". The 16-byte buffer holds
// "0x", eight hex digits and the terminator.
std::string Hex(std::uint32_t value, int digits = 8) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The NO_LIMIT values mark a field that imposes no limit and print as "any"; every other value
// prints in decimal.
std::string Limit32(std::uint32_t value) {
    return value == NO_LIMIT_32 ? "any" : std::to_string(value);
}
std::string Limit16(std::uint16_t value) {
    return value == NO_LIMIT_16 ? "any" : std::to_string(value);
}

// Text from the file, with anything unprintable escaped so the terminal shows what is there.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Quote and backslash are escaped so that the closing quote of the output cannot be
        // confused with one from the file.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", b);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string VersionText(const FirmwareVersion& v) {
    char text[64];
    std::snprintf(text, sizeof text, "%u.%02u variant %u", v.Major, v.Minor, v.Variant);
    return text;
}

// Every label carries the raw entry code in hex. Data entries break out of the switch and get the
// generic "data code" label.
std::string KindText(const PacketEntry& e) {
    switch (e.Kind) {
    case EntryKind::DEVICE_BLOCK:
        return "DEVICE_NUM_FH_EXT (" + Hex(e.Header.Code) + ")";
    case EntryKind::INTERFACE_BLOCK:
        return "IFSTRUCT_NUM_FH_EXT (" + Hex(e.Header.Code) + ")";
    case EntryKind::LAST:
        return "last entry (" + Hex(e.Header.Code) + ")";
    case EntryKind::DATA:
        break;
    }
    return "data code " + Hex(e.Header.Code);
}

// Prints the whole device block as the walker decoded it, one field per line. It prints the camera
// types, the device descriptors and the per-device-number version ranges last.
void PrintDeviceBlock(std::ostream& out, const DeviceBlock& b, std::uint32_t entryIndex) {
    out << "device block (entry " << entryIndex << "):\n"
        << "  device count:         " << b.DeviceCount << "\n"
        << "  serial number:        " << Limit32(b.SerialNumber) << "\n"
        << "  camera variant:       " << Limit32(b.CameraVariant) << "\n"
        << "  reboot wait:          " << b.RebootWait << " s\n"
        << "  reconnect timeout:    " << b.ReconnectTimeout << " s\n"
        << "  select timeout:       " << b.SelectTimeout << " ms\n"
        << "  deselect timeout:     " << b.DeselectTimeout << " ms\n"
        << "  flash write timeout:  " << b.FlashWriteTimeout << " ms\n"
        << "  flash read timeout:   " << b.FlashReadTimeout << " ms\n"
        << "  eeprom write timeout: " << b.EepromWriteTimeout << " ms\n"
        << "  eeprom read timeout:  " << b.EepromReadTimeout << " ms\n"
        << "  camera types:        ";
    // Slots holding CamTypeEntry::EMPTY are skipped. If every slot is empty the line ends in
    // "none", and a subtype equal to ANY_SUBTYPE prints as "any".
    bool anyType = false;
    for (const CamTypeEntry& t : b.CamTypes) {
        if (t.CamType != CamTypeEntry::EMPTY) {
            out << " " << Hex(t.CamType, 4) << "/"
                << (t.SubType == CamTypeEntry::ANY_SUBTYPE ? "any" : Hex(t.SubType, 4));
            anyType = true;
        }
    }
    out << (anyType ? "\n" : " none\n");

    // DeviceCount comes from the file and may exceed the array, so at most MAX_DEVICES descriptors
    // are printed. A note is added when some are left out.
    const std::size_t shown = std::min<std::size_t>(b.DeviceCount, DeviceBlock::MAX_DEVICES);
    out << "  devices:" << (shown < b.DeviceCount ? " (first 64 shown)" : "") << "\n";
    for (std::size_t i = 0; i < shown; ++i) {
        const DEVICE_DESC& d = b.Devices[i];
        out << "    [" << i << "] name " << Quoted(TextOf(d.Name)) << " dev_num " << d.DevNum
            << " dev_code " << Hex(d.DevCode) << " erase_time " << d.EraseTime << " flags "
            << Hex(d.Flags) << " options " << Hex(d.Options) << "\n"
            << "        start_addr " << Hex(d.StartAddr) << " end_addr " << Hex(d.EndAddr)
            << " base_addr " << Hex(d.BaseAddr) << " reserved " << Hex(d.Reserved) << " text1 "
            << Quoted(TextOf(d.Text1)) << " text2 " << Quoted(TextOf(d.Text2)) << "\n";
    }

    out << "  version ranges:";
    bool anyRange = false;
    for (std::size_t n = 0; n < b.VersionRanges.size(); ++n) {
        const VersionRange& r = b.VersionRanges[n];
        // A range equal to a default-constructed VersionRange is left out; n is the device number
        // the range applies to.
        if (r == VersionRange{}) {
            continue;
        }
        out << "\n    dev_num " << n << ": upgrade " << Limit16(r.UpgradeMin) << ".."
            << Limit16(r.UpgradeMax) << ", downgrade " << Limit16(r.DowngradeMin) << ".."
            << Limit16(r.DowngradeMax) << ", variant " << Limit16(r.VariantMin) << ".."
            << Limit16(r.VariantMax);
        anyRange = true;
    }
    out << (anyRange ? "\n" : " no limits\n");
}

} // namespace

int RunInfo(const Arguments& args, std::ostream& out) {
    // Exactly one positional argument, the packet path, is taken, and no output file is needed.
    const OutputArguments a = SplitOutput(args, 1, false);
    const std::string& path = a.Positional[0];
    InputFile file(path);
    if (!file.IsOpen()) {
        throw ToolError("cannot open '" + path + "'");
    }
    if (!file.IsRegular()) {
        throw ToolError("'" + path + "' is not a regular file");
    }
    // source.Length() is the byte count every later position and size in the report is measured
    // against.
    const PacketSource source(file.Stream());
    out << "file:              " << path << " (" << source.Length() << " bytes)\n";

    const PacketIdentity id = IdentifyPacket(source);
    // IdentifyPacket's ERR_FILE_READ is reported as a file too short to hold the header.
    if (id.Status == ERR_FILE_READ) {
        throw ToolError("'" + path + "' is shorter than 100 bytes: not a packet");
    }
    // The header text is printed before the status is checked, so an unknown format still shows
    // what the file begins with.
    out << "header text:       " << Quoted(id.HeaderText) << "\n";
    if (id.Status != RESULT_OK) {
        throw ToolError("unknown format (" + Hex(id.Status) + ")");
    }
    // A recognised format version without a layout cannot be walked, so the command stops after
    // naming the version.
    if (!id.HasLayout()) {
        out << "format:            version " << id.Version << ", no layout defined\n";
        throw ToolError("format version " + std::to_string(id.Version) + " has no layout");
    }
    out << "format:            " << id.FormatName << " (version " << id.Version << ")\n"
        << "data offset:       " << id.DataOffset << "\n"
        << "entry header size: " << id.EntryHeaderSize << "\n"
        << "entries:\n";

    // INFO_ENTRY_LIMIT caps the number of entries the walker returns.
    EntryWalker walker(source, id, INFO_ENTRY_LIMIT);
    PacketEntry e;
    std::vector<std::pair<std::uint32_t, DeviceBlock>> blocks;
    while (walker.Next(e)) {
        out << "  [" << e.Index << "] at " << e.HeaderPos << ": " << KindText(e) << ", size "
            << e.Header.Size;
        if (e.Kind == EntryKind::DATA) {
            out << ", load offset " << e.Header.LoadOffset << ", version "
                << VersionText(e.Header.FirmwareVersion);
        }
        out << ", body " << e.BodyLength << " bytes at " << e.BodyPos << "\n";
        DeviceBlock block;
        // Device blocks are collected with their entry index and printed after the summary, so the
        // entry list stays one line per entry.
        if (walker.ReadDeviceBlock(e, block)) {
            blocks.emplace_back(e.Index, block);
        }
    }
    out << "walk:              " << WalkEndName(walker.End()) << " at " << walker.Position()
        << " after " << walker.Count() << " entries";
    // When the walk ended anywhere but at the last entry and the walker kept the entry it stopped
    // on, that entry's kind and sizes are appended to show why.
    if (walker.End() != WalkEnd::LAST_ENTRY && walker.HasStopEntry()) {
        const PacketEntry& stop = walker.StopEntry();
        out << " (" << KindText(stop) << ", size " << stop.Header.Size << ", body "
            << stop.BodyLength << " bytes)";
    }
    out << "\n";

    EntryHeader last;
    if (ReadLastEntry(source, id, last) == RESULT_OK) {
        // The last entry's header occupies the final EntryHeaderSize bytes of the file. For
        // example, a 5000-byte file with a 16-byte entry header puts it at 4984.
        out << "last entry:        at " << source.Length() - id.EntryHeaderSize << ", code "
            << Hex(last.Code) << (last.Code == ENTRY_CODE_LAST ? "" : " (not the last-entry code)")
            << "\n";
        std::uint32_t computed = 0;
        // The last entry's Size field is where the stored checksum is read from.
        out << "checksum:          stored " << Hex(last.Size);
        if (ComputePacketChecksum(source, id, computed) == RESULT_OK) {
            out << ", computed " << Hex(computed)
                << (computed == last.Size ? " (match)" : " (MISMATCH)") << "\n";
        } else {
            // A failed computation is reported as having no bytes to sum before the last entry.
            out << ", computed: none (no bytes to sum before the last entry)\n";
        }
    } else {
        out << "last entry:        none (file too short)\n";
    }

    // Blocks print in the order the walk met them, each labelled with its entry index.
    for (const auto& [index, block] : blocks) {
        PrintDeviceBlock(out, block, index);
    }
    return EXIT_OK;
}

} // namespace qir::ppgtool
