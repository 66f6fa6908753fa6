/*
 * Turns a JSON manifest into a configured PacketBuilder. LoadManifest reads the file under a size
 * cap and resolves data file paths against the manifest's own directory. BuilderFromManifest
 * parses with PlaceTrackingParser, so that a syntax or range error names where it occurred, and
 * then lets ManifestReader walk the tree. ManifestReader takes the header settings, then an
 * optional device block whose devices may carry their own images. Next come the explicit entries,
 * or by default the block followed by each device image, and finally deliberate damage. DataReader
 * turns each data source object into bytes and can write a device's version record into an image
 * first.
 */
#include "tools/ppgtool/Manifest.h"

#include "packet/PacketConstants.h"
#include "tools/Fx3Image.h"
#include "tools/ppgtool/FileIo.h"
#include "tools/ppgtool/ManifestNode.h"
#include "tools/ppgtool/ToolError.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace qir::ppgtool {

namespace {

using nlohmann::json;

// "1020 (0x3FC)".
std::string DecimalAndHex(std::uint64_t value) {
    // to_chars writes lowercase hex digits, which are then uppercased: 1020 becomes "3fc" and then
    // "3FC". Twenty characters hold the sixteen digits of any 64-bit value.
    std::array<char, 20> hex{};
    const auto end = std::to_chars(hex.data(), hex.data() + hex.size(), value, 16).ptr;
    std::transform(hex.data(), end, hex.data(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return std::to_string(value) + " (0x" + std::string(hex.data(), end) + ")";
}

// The version record a device's firmware carries for the camera to report the installed
// version: minor, major and the variant as a little-endian 16-bit number, the first four bytes
// of the version as a packet stores it.
std::array<std::uint8_t, 4> VersionRecordBytes(const FirmwareVersion& version) {
    // For Major 2, Minor 5 and Variant 0x0102 the record is 05 02 02 01.
    return {version.Minor, version.Major, static_cast<std::uint8_t>(version.Variant & 0xFF),
            static_cast<std::uint8_t>(version.Variant >> 8)};
}

// A version record and the image offset it is written at ("version_at").
struct VersionRecord {
    // At is a reference, so a VersionRecord must not outlive the node it was made from.
    const ManifestNode& At; // the "version_at" value, named by every refusal
    std::uint64_t Offset = 0;
    std::array<std::uint8_t, 4> Record{};

    // The byte count in the message uses the singular only for an image of exactly one byte.
    [[noreturn]] void FailOutside(std::size_t imageSize) const {
        At.Fail("offset " + DecimalAndHex(Offset) +
                ": the 4-byte version record does not lie inside the image of " +
                std::to_string(imageSize) + (imageSize == 1 ? " byte" : " bytes"));
    }
};

// Reads a data source: exactly one of "file", "hex", "fill" or "fx3_image".
class DataReader {
public:
    // Relative "file" paths in every data source are resolved against baseDir.
    explicit DataReader(std::filesystem::path baseDir) : m_baseDir(std::move(baseDir)) {}

    Bytes Read(const ManifestNode& node) const {
        // A plain data source cannot carry "version_at"; only device images take it.
        node.ExpectObject({"file", "hex", "fill", "fx3_image"});
        return ReadSource(node, nullptr);
    }

    // A device's image: a data source that may carry "version_at", where the device's version
    // record is written into the image.
    Bytes ReadImage(const ManifestNode& node, const std::optional<FirmwareVersion>& version) const {
        node.ExpectObject({"file", "hex", "fill", "fx3_image", "version_at"});
        const auto at = node.Find("version_at");
        if (!at) {
            return ReadSource(node, nullptr);
        }
        // Any 64-bit offset is accepted here. It is checked against the image size only once the
        // image exists.
        const std::uint64_t offset = at->Unsigned(std::numeric_limits<std::uint64_t>::max());
        // "version_at" without the device's "version" is refused, since there would be no record
        // to write.
        if (!version) {
            at->Fail("the device has no \"version\" to write into its image");
        }
        const VersionRecord record{*at, offset, VersionRecordBytes(*version)};
        return ReadSource(node, &record);
    }

private:
    Bytes ReadSource(const ManifestNode& node, const VersionRecord* record) const {
        // The source count is the number of keys minus "version_at". {"hex":..., "fill":...} gives
        // 2 and {"version_at":8} alone gives 0, and both are refused.
        const std::size_t sources = node.Value().size() - (node.Has("version_at") ? 1 : 0);
        if (sources != 1) {
            node.Fail("expected exactly one of \"file\", \"hex\", \"fill\", \"fx3_image\"");
        }
        // An FX3 image is patched inside its section data before the image is built, so it takes a
        // separate path from plain sources.
        if (const auto fx3 = node.Find("fx3_image")) {
            return Fx3(*fx3, record);
        }
        Bytes data = ReadPlain(node);
        if (record) {
            // Offset is compared with the size first, so the subtraction cannot wrap. A 10-byte
            // image accepts offsets 0 to 6 and refuses 7.
            if (record->Offset > data.size() || data.size() - record->Offset < 4) {
                record->FailOutside(data.size());
            }
            std::copy(record->Record.begin(), record->Record.end(),
                      data.begin() + static_cast<std::ptrdiff_t>(record->Offset));
        }
        return data;
    }

    Bytes ReadPlain(const ManifestNode& node) const {
        if (const auto file = node.Find("file")) {
            const std::filesystem::path relative = file->Text();
            // An empty relative path would make the joined path name the base directory itself.
            if (relative.empty()) {
                file->Fail("empty path");
            }
            return ReadFileBytes(m_baseDir / relative, MAX_MANIFEST_DATA);
        }
        if (const auto hex = node.Find("hex")) {
            return hex->HexBytes();
        }
        // Reaching this line means neither "file" nor "hex" is present and "fx3_image" was taken
        // earlier. By the source count, "fill" is then the one present.
        return Fill(*node.Find("fill"));
    }

    static Bytes Fill(const ManifestNode& fill) {
        fill.ExpectObject({"size", "pattern", "bytes", "start", "seed"});
        const auto sizeNode = fill.Find("size");
        if (!sizeNode) {
            fill.Fail("\"size\" is missing");
        }
        // The size is capped at MAX_MANIFEST_DATA before any bytes are allocated.
        const auto size = static_cast<std::size_t>(sizeNode->Unsigned(MAX_MANIFEST_DATA));
        if (const auto bytes = fill.Find("bytes")) {
            if (fill.Has("pattern")) {
                fill.Fail("give either \"pattern\" or \"bytes\", not both");
            }
            const Bytes pattern = bytes->HexBytes();
            // An empty "bytes" pattern has nothing to repeat, so it is refused.
            if (pattern.empty()) {
                bytes->Fail("expected at least one byte");
            }
            return FillPattern(size, pattern);
        }
        const auto patternNode = fill.Find("pattern");
        // Without "bytes" or "pattern" the fill is a counter.
        const std::string pattern = patternNode ? patternNode->Text() : "counter";
        if (pattern == "counter") {
            const auto start = fill.Find("start");
            // The counter starts at 0 and the random seed is 1 when not given.
            return FillCounter(size, start ? start->U8() : 0);
        }
        if (pattern == "random") {
            const auto seed = fill.Find("seed");
            return FillRandom(size, seed ? seed->U32() : 1);
        }
        // patternNode is non-null here, because an absent pattern became "counter" and returned
        // above.
        patternNode->Fail("unknown pattern " + QuotedExcerpt(pattern) +
                          " (known: \"counter\", \"random\"; or give \"bytes\")");
    }

    // The record's offset is one into the finished boot image; it is written into the section
    // data it falls into, before the checksum is summed over that data.
    Bytes Fx3(const ManifestNode& node, const VersionRecord* record) const {
        // Keys left out keep the defaults of Fx3ImageSpec.
        node.ExpectObject({"control", "type", "entry", "sections", "checksum"});
        Fx3ImageSpec spec;
        if (const auto control = node.Find("control")) {
            spec.Control = control->U8();
        }
        if (const auto type = node.Find("type")) {
            spec.Type = type->U8();
        }
        spec.EntryAddress = U32Or(node, "entry", spec.EntryAddress);
        if (const auto checksum = node.Find("checksum")) {
            spec.Checksum = checksum->U32();
        }
        const auto sections = node.Find("sections");
        if (!sections) {
            node.Fail("\"sections\" is missing");
        }
        // At most 256 sections are read, in the order listed.
        const std::size_t n = sections->ExpectArray(256);
        for (std::size_t i = 0; i < n; ++i) {
            const ManifestNode section = sections->Item(i);
            section.ExpectObject({"address", "data"});
            const auto address = section.Find("address");
            const auto data = section.Find("data");
            if (!address || !data) {
                section.Fail("a section needs \"address\" and \"data\"");
            }
            Fx3Section s{address->U32(), Read(*data)};
            if (s.Data.empty()) {
                data->Fail("a section must hold data (a section of length 0 ends the image)");
            }
            spec.Sections.push_back(std::move(s));
        }
        if (record) {
            // The size of the finished boot image is computed from the spec before it is built. It
            // is range-checked the same way as a plain image.
            const std::size_t size = Fx3ImageSize(spec);
            if (record->Offset > size || size - record->Offset < 4) {
                record->FailOutside(size);
            }
            // PatchFx3Data returns a description of the part the record would touch when the
            // record does not lie within one section's data. An empty result means the bytes were
            // written.
            if (const auto touched = PatchFx3Data(spec, record->Offset, record->Record)) {
                record->At.Fail("offset " + DecimalAndHex(record->Offset) +
                                ": the 4-byte version record falls into " + *touched +
                                " of the FX3 boot image; it must lie inside one section's data");
            }
        }
        return BuildFx3Image(spec);
    }

    std::filesystem::path m_baseDir;
};

// "2.00", "1.08", "0" or a version number (major × 100 + minor).
std::uint32_t ParseFormat(const ManifestNode& node) {
    // A plain number is the version itself, up to 9999, so 200 and "2.00" give the same format.
    if (node.Value().is_number()) {
        return static_cast<std::uint32_t>(node.Unsigned(9999));
    }
    const std::string text = node.Text();
    if (text == "0") {
        return 0;
    }
    const auto dot = text.find('.');
    const auto isDigits = [](std::string_view s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // One or two digits must precede the dot and exactly two follow it. "2.00" and "1.08" pass,
    // while "2.0", "10.5" and ".50" are refused.
    if (dot == std::string::npos || dot == 0 || dot > 2 || text.size() != dot + 3 ||
        !isDigits(text.substr(0, dot)) || !isDigits(text.substr(dot + 1))) {
        node.Fail("expected a format such as \"2.00\", \"1.08\" or \"0\", found " +
                  QuotedExcerpt(text));
    }
    // "1.08" gives 1 × 100 + 8 = 108.
    return static_cast<std::uint32_t>(std::stoul(text.substr(0, dot)) * 100 +
                                      std::stoul(text.substr(dot + 1)));
}

FirmwareVersion ParseVersion(const ManifestNode& node) {
    // Major and minor keep FirmwareVersion's defaults when missing, and the variant defaults to 0.
    node.ExpectObject({"major", "minor", "variant", "carried"});
    FirmwareVersion v;
    if (const auto major = node.Find("major")) {
        v.Major = major->U8();
    }
    if (const auto minor = node.Find("minor")) {
        v.Minor = minor->U8();
    }
    v.Variant = U16Or(node, "variant", 0);
    if (const auto carried = node.Find("carried")) {
        const Bytes bytes = carried->HexBytes();
        // "carried" may be shorter than the field; the remaining bytes keep their default values.
        if (bytes.size() > v.Carried.size()) {
            carried->Fail("at most 6 bytes");
        }
        std::copy(bytes.begin(), bytes.end(), v.Carried.begin());
    }
    return v;
}

VersionRange ParseRange(const ManifestNode& node) {
    VersionRange r;
    // Each bound left out keeps the value a default-constructed VersionRange has.
    r.UpgradeMin = U16Or(node, "upgrade_min", r.UpgradeMin, true);
    r.UpgradeMax = U16Or(node, "upgrade_max", r.UpgradeMax, true);
    r.DowngradeMin = U16Or(node, "downgrade_min", r.DowngradeMin, true);
    r.DowngradeMax = U16Or(node, "downgrade_max", r.DowngradeMax, true);
    r.VariantMin = U16Or(node, "variant_min", r.VariantMin, true);
    r.VariantMax = U16Or(node, "variant_max", r.VariantMax, true);
    return r;
}

void SetTextField(const ManifestNode& device, std::string_view key, DEVICE_DESC::Text& field) {
    if (const auto node = device.Find(key)) {
        const std::string text = node->Text();
        // TEXT_SIZE counts the terminating zero, so the text must be at least one byte shorter
        // than the field.
        if (text.size() >= DEVICE_DESC::TEXT_SIZE) {
            node->Fail("at most 15 characters (the field holds 16 bytes with its zero byte)");
        }
        SetText(field, text);
    }
}

// A device's own data entry, given with the device ("image", "version", "load_offset").
struct DeviceImage {
    // The index of the device in the block's Devices array.
    std::size_t Device = 0;
    DataEntry Entry;
};

class ManifestReader {
public:
    explicit ManifestReader(std::filesystem::path baseDir) : m_data(std::move(baseDir)) {}

    // The order matters. The device block is read before the entries, because entries use m_block
    // and m_deviceNames and the default entries use m_images. Damage comes last.
    PacketBuilder Read(const ManifestNode& root) {
        root.ExpectObject({"format", "data_offset", "header_text", "header_fill", "filler",
                           "device_block", "entries", "damage"});
        const auto format = root.Find("format");
        if (!format) {
            root.Fail("\"format\" is missing (for example \"2.00\")");
        }
        PacketBuilder builder(ParseFormat(*format));
        ReadHeader(root, builder);
        if (const auto block = root.Find("device_block")) {
            ReadDeviceBlock(*block);
        }
        if (const auto entries = root.Find("entries")) {
            ReadEntries(*entries, builder);
        } else {
            DefaultEntries(builder);
        }
        if (const auto damage = root.Find("damage")) {
            ReadDamage(*damage, builder);
        }
        return builder;
    }

private:
    void ReadHeader(const ManifestNode& root, PacketBuilder& builder) {
        // Format versions of 200 and above are the 2.xx formats that write a data offset.
        const bool format2 = builder.Version() >= 200;
        bool offsetGiven = false;
        if (const auto offset = root.Find("data_offset")) {
            if (!format2) {
                offset->Fail("a data offset is written in format 2.xx only");
            }
            if (offset->Value().is_null()) {
                // No " O:" in the header text: the format then puts the data at offset 23.
                builder.DataOffset(FORMAT0_DATA_OFFSET);
                // The header text is regenerated without an offset to match the format-0 data
                // offset set above.
                builder.HeaderText(MakeHeaderText(builder.Version(), std::nullopt));
            } else {
                builder.DataOffset(offset->Unsigned(MAX_MANIFEST_DATA_OFFSET));
                offsetGiven = true;
            }
        }
        if (const auto text = root.Find("header_text")) {
            builder.HeaderText(text->Text());
        }
        if (const auto fill = root.Find("header_fill")) {
            builder.HeaderFiller(fill->U8());
        }
        if (const auto fill = root.Find("filler")) {
            builder.Filler(fill->U8());
        }
        // The text and its zero byte must fit before the data offset: 30 characters need 31 bytes
        // and fail against offset 23. This is checked only when the offset or text was given, or
        // the format is below 2.
        const std::size_t needed = builder.GetHeaderText().size() + 1;
        if ((offsetGiven || root.Has("header_text") || !format2) &&
            needed > builder.GetDataOffset()) {
            root.Fail("the header text and its zero byte (" + std::to_string(needed) +
                      " bytes) do not fit before the data offset " +
                      std::to_string(builder.GetDataOffset()));
        }
    }

    void ReadDeviceBlock(const ManifestNode& node) {
        node.ExpectObject({"device_count", "serial_number", "camera_variant", "reboot_wait",
                           "reconnect_timeout", "select_timeout", "deselect_timeout",
                           "flash_write_timeout", "flash_read_timeout", "eeprom_write_timeout",
                           "eeprom_read_timeout", "cam_types", "devices", "version_ranges"});
        // Fields start from MakeDeviceBlock's defaults and are overridden one by one by the keys
        // present.
        DeviceBlock b = MakeDeviceBlock({});
        b.SerialNumber = U32Or(node, "serial_number", b.SerialNumber, true);
        b.CameraVariant = U32Or(node, "camera_variant", b.CameraVariant, true);
        b.RebootWait = U32Or(node, "reboot_wait", b.RebootWait);
        b.ReconnectTimeout = U32Or(node, "reconnect_timeout", b.ReconnectTimeout);
        b.SelectTimeout = U32Or(node, "select_timeout", b.SelectTimeout);
        b.DeselectTimeout = U32Or(node, "deselect_timeout", b.DeselectTimeout);
        b.FlashWriteTimeout = U32Or(node, "flash_write_timeout", b.FlashWriteTimeout);
        b.FlashReadTimeout = U32Or(node, "flash_read_timeout", b.FlashReadTimeout);
        b.EepromWriteTimeout = U32Or(node, "eeprom_write_timeout", b.EepromWriteTimeout);
        b.EepromReadTimeout = U32Or(node, "eeprom_read_timeout", b.EepromReadTimeout);

        if (const auto types = node.Find("cam_types")) {
            const std::size_t n = types->ExpectArray(DeviceBlock::MAX_CAM_TYPES);
            for (std::size_t i = 0; i < n; ++i) {
                const ManifestNode entry = types->Item(i);
                entry.ExpectObject({"type", "subtype"});
                const auto type = entry.Find("type");
                if (!type) {
                    entry.Fail("\"type\" is missing");
                }
                // i stays below MAX_CAM_TYPES because ExpectArray limited the array to that many
                // items.
                b.CamTypes[i].CamType = type->U16();
                b.CamTypes[i].SubType = U16Or(entry, "subtype", CamTypeEntry::ANY_SUBTYPE, true);
            }
        }

        std::size_t count = 0;
        if (const auto devices = node.Find("devices")) {
            count = devices->ExpectArray(DeviceBlock::MAX_DEVICES);
            for (std::size_t i = 0; i < count; ++i) {
                ReadDevice(devices->Item(i), i, b);
            }
        }
        // The count defaults to the number of devices listed, but "device_count" may set any other
        // value independently of the list.
        b.DeviceCount = U32Or(node, "device_count", static_cast<std::uint32_t>(count));

        if (const auto ranges = node.Find("version_ranges")) {
            const std::size_t n = ranges->ExpectArray(DeviceBlock::MAX_VERSION_RANGES);
            for (std::size_t i = 0; i < n; ++i) {
                const ManifestNode range = ranges->Item(i);
                range.ExpectObject({"dev_num", "upgrade_min", "upgrade_max", "downgrade_min",
                                    "downgrade_max", "variant_min", "variant_max"});
                const auto devNum = range.Find("dev_num");
                if (!devNum) {
                    range.Fail("\"dev_num\" is missing");
                }
                // Unsigned caps dev_num at MAX_VERSION_RANGES - 1, so the index stays in the
                // array. These ranges are read after the devices, so they overwrite a device's own
                // "version_range" for the same number.
                b.VersionRanges[devNum->Unsigned(DeviceBlock::MAX_VERSION_RANGES - 1)] =
                    ParseRange(range);
            }
        }
        // The block is stored only after every field parsed, so a refusal leaves m_block
        // unchanged.
        m_block = b;
    }

    void ReadDevice(const ManifestNode& node, std::size_t index, DeviceBlock& b) {
        node.ExpectObject({"name", "text1", "text2", "dev_num", "dev_code", "reserved",
                           "erase_time", "flags", "options", "start_addr", "end_addr", "base_addr",
                           "version_range", "image", "version", "load_offset"});
        DEVICE_DESC& d = b.Devices[index];
        SetTextField(node, "name", d.Name);
        SetTextField(node, "text1", d.Text1);
        SetTextField(node, "text2", d.Text2);
        const auto code = node.Find("dev_code");
        if (!code) {
            node.Fail("\"dev_code\" is missing");
        }
        d.DevCode = code->U32();
        // A device's number defaults to its position in the list.
        d.DevNum = U32Or(node, "dev_num", static_cast<std::uint32_t>(index));
        d.Reserved = U32Or(node, "reserved", 0);
        d.EraseTime = U32Or(node, "erase_time", 0);
        d.Flags = U32Or(node, "flags", 0);
        d.Options = U32Or(node, "options", 0);
        d.StartAddr = U32Or(node, "start_addr", 0);
        d.EndAddr = U32Or(node, "end_addr", 0);
        d.BaseAddr = U32Or(node, "base_addr", 0);
        if (const auto range = node.Find("version_range")) {
            range->ExpectObject({"upgrade_min", "upgrade_max", "downgrade_min", "downgrade_max",
                                 "variant_min", "variant_max"});
            // Only device numbers below MAX_VERSION_RANGES have a range slot.
            if (d.DevNum >= DeviceBlock::MAX_VERSION_RANGES) {
                range->Fail("version ranges exist for device numbers 0 to 31 only");
            }
            b.VersionRanges[d.DevNum] = ParseRange(*range);
        }
        if (const auto image = node.Find("image")) {
            DeviceImage di;
            di.Device = index;
            // A device's own image entry takes the device's DevCode as its entry code.
            di.Entry.Code = d.DevCode;
            std::optional<FirmwareVersion> version;
            if (const auto versionNode = node.Find("version")) {
                version = ParseVersion(*versionNode);
                di.Entry.Version = *version;
            }
            // The parsed version is passed along so that "version_at" can write its record into
            // the image.
            di.Entry.Data = m_data.ReadImage(*image, version);
            di.Entry.LoadOffset = U32Or(node, "load_offset", 0);
            CheckDataSize(*image, di.Entry.Data);
            m_images.push_back(std::move(di));
        } else if (node.Has("version") || node.Has("load_offset")) {
            node.Fail("\"version\" and \"load_offset\" belong to a device's \"image\"");
        }
        // Names map to codes for entries that name a "device". If two devices share a name, the
        // later one's code wins.
        m_deviceNames[std::string(TextOf(d.Name))] = d.DevCode;
    }

    static void CheckDataSize(const ManifestNode& node, const Bytes& data) {
        // An entry describes its data length in 32 bits, so longer data cannot be written.
        if (data.size() > 0xFFFFFFFFu) {
            node.Fail("data longer than 4 GiB cannot be described by an entry");
        }
    }

    // Without "entries", the packet holds the device block first, then each device image in device
    // order.
    void DefaultEntries(PacketBuilder& builder) const {
        if (m_block) {
            builder.AddDeviceBlock(*m_block);
        }
        for (const DeviceImage& image : m_images) {
            builder.AddData(image.Entry);
        }
    }

    void ReadEntries(const ManifestNode& entries, PacketBuilder& builder) {
        // Images given with devices and an explicit entry list cannot both be used, since the
        // order of the images would be undefined.
        if (!m_images.empty()) {
            entries.Fail("with \"entries\" given, devices cannot carry an \"image\"; list each "
                         "data entry in \"entries\"");
        }
        // At most 4096 entries are read; each one is added to the builder in list order.
        const std::size_t n = entries.ExpectArray(4096);
        for (std::size_t i = 0; i < n; ++i) {
            const ManifestNode entry = entries.Item(i);
            const auto type = entry.Find("type");
            if (!type) {
                entry.Fail(
                    "\"type\" is missing (\"device_block\", \"interface_block\" or \"data\")");
            }
            const std::string kind = type->Text();
            if (kind == "device_block") {
                // A device_block entry takes no other keys. Each time it is listed, the same
                // parsed block is added again.
                entry.ExpectObject({"type"});
                if (!m_block) {
                    entry.Fail("there is no \"device_block\" in the manifest");
                }
                builder.AddDeviceBlock(*m_block);
            } else if (kind == "interface_block") {
                entry.ExpectObject({"type", "data"});
                InterfaceBlock block;
                if (const auto data = entry.Find("data")) {
                    const Bytes bytes = m_data.Read(*data);
                    // Data shorter than InterfaceBlock::SIZE fills only the front of the block;
                    // the rest keeps the block's initial bytes.
                    if (bytes.size() > InterfaceBlock::SIZE) {
                        data->Fail("an interface block holds at most 272 bytes");
                    }
                    std::copy(bytes.begin(), bytes.end(), block.Bytes.begin());
                }
                builder.AddInterfaceBlock(block);
            } else if (kind == "data") {
                builder.AddData(ReadDataEntry(entry));
            } else {
                type->Fail("unknown entry type " + QuotedExcerpt(kind) +
                           " (known: \"device_block\", \"interface_block\", \"data\")");
            }
        }
    }

    DataEntry ReadDataEntry(const ManifestNode& entry) const {
        entry.ExpectObject(
            {"type", "code", "device", "load_offset", "version", "data", "size_field"});
        DataEntry e;
        const auto code = entry.Find("code");
        const auto device = entry.Find("device");
        if (code && device) {
            entry.Fail("give either \"code\" or \"device\", not both");
        }
        if (code) {
            e.Code = code->U32();
        } else if (device) {
            // Only names of devices read from the device block can be found, because ReadDevice
            // alone fills this map.
            const auto it = m_deviceNames.find(device->Text());
            if (it == m_deviceNames.end()) {
                device->Fail("no device named " + QuotedExcerpt(device->Text()) +
                             " in the device block");
            }
            e.Code = it->second;
        } else {
            entry.Fail("a data entry needs \"code\" or \"device\"");
        }
        e.LoadOffset = U32Or(entry, "load_offset", 0);
        if (const auto version = entry.Find("version")) {
            e.Version = ParseVersion(*version);
        }
        const auto data = entry.Find("data");
        if (!data) {
            entry.Fail("\"data\" is missing");
        }
        e.Data = m_data.Read(*data);
        CheckDataSize(*data, e.Data);
        // "size_field" sets the entry's size field apart from the data length.
        if (const auto size = entry.Find("size_field")) {
            e.SizeField = size->U32();
        }
        return e;
    }

    static void ReadDamage(const ManifestNode& node, PacketBuilder& builder) {
        node.ExpectObject(
            {"checksum", "corrupt_checksum", "last_code", "truncate_to", "truncate_by"});
        if (const auto checksum = node.Find("checksum")) {
            builder.ChecksumOverride(checksum->U32());
        }
        // "corrupt_checksum" takes effect only when its flag is true.
        if (const auto corrupt = node.Find("corrupt_checksum"); corrupt && corrupt->Flag()) {
            builder.CorruptChecksum();
        }
        if (const auto code = node.Find("last_code")) {
            builder.LastEntryCode(code->U32());
        }
        if (const auto to = node.Find("truncate_to")) {
            // Both truncations are limited to 32-bit byte counts and are passed on to the builder.
            builder.TruncateTo(static_cast<std::size_t>(to->Unsigned(0xFFFFFFFFu)));
        }
        if (const auto by = node.Find("truncate_by")) {
            builder.TruncateBy(static_cast<std::size_t>(by->Unsigned(0xFFFFFFFFu)));
        }
    }

    DataReader m_data;
    std::optional<DeviceBlock> m_block;
    std::vector<DeviceImage> m_images;
    std::map<std::string, std::uint32_t> m_deviceNames;
};

// Builds the document as the library's own parser does and keeps the place of the value being
// read, so that a refusal names it: the library refuses, for example, a number beyond the range
// of a double ("1e400") while parsing, before any value could be looked at.
class PlaceTrackingParser {
public:
    // The false argument keeps the library parser from throwing. Errors then reach parse_error,
    // which records a message that names the place.
    explicit PlaceTrackingParser(json& root) : m_dom(root, false) {}

    // Every value callback first counts the value in its enclosing array, so that Place can give
    // the item's index.
    bool null() { return Value() && m_dom.null(); }
    bool boolean(bool v) { return Value() && m_dom.boolean(v); }
    bool number_integer(json::number_integer_t v) { return Value() && m_dom.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return Value() && m_dom.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) {
        return Value() && m_dom.number_float(v, s);
    }
    bool string(json::string_t& v) { return Value() && m_dom.string(v); }
    bool binary(json::binary_t& v) { return Value() && m_dom.binary(v); }
    bool start_object(std::size_t n) {
        const bool ok = Value() && m_dom.start_object(n);
        m_levels.push_back({false, 0, {}});
        return ok;
    }
    bool key(json::string_t& k) {
        // Only the latest key of each object level is kept, which is all Place needs.
        m_levels.back().Key = k;
        return m_dom.key(k);
    }
    bool end_object() {
        m_levels.pop_back();
        return m_dom.end_object();
    }
    bool start_array(std::size_t n) {
        const bool ok = Value() && m_dom.start_array(n);
        m_levels.push_back({true, 0, {}});
        return ok;
    }
    bool end_array() {
        m_levels.pop_back();
        return m_dom.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        // The error arises before the next value begins, so the innermost array index is the item
        // about to start.
        const std::string place = Place(true);
        const std::string at = place.empty() ? std::string() : " at " + place;
        // The kind of error is chosen at compile time from the exception type. Only the library's
        // out_of_range gets the "number out of range" wording.
        if (std::is_same_v<Exception, json::out_of_range>) {
            m_error = "manifest: " + (place.empty() ? std::string("top level") : place) +
                      ": number out of range (" + e.what() + ")";
        } else {
            m_error = "manifest is not valid JSON" + at + ": " + e.what();
        }
        // Returning false stops the parse, and sax_parse then returns false.
        return false;
    }

    const std::string& Error() const { return m_error; }

private:
    struct Level {
        bool Array;
        std::size_t Items; // values begun so far in an array
        std::string Key;   // the latest key of an object
    };

    // Every value begins here: in an array it is the next item.
    bool Value() {
        if (!m_levels.empty() && m_levels.back().Array) {
            ++m_levels.back().Items;
        }
        return true;
    }

    // The place of the current value; pending: the innermost value has not begun yet.
    std::string Place(bool pending) const {
        std::string place;
        for (std::size_t k = 0; k < m_levels.size(); ++k) {
            const Level& level = m_levels[k];
            if (level.Array) {
                const bool innermost = k + 1 == m_levels.size();
                // With two items begun, a value inside the second is index 1, while a pending
                // error after it names index 2. An array with no items begun shows index 0.
                const std::size_t index =
                    level.Items == 0 ? 0 : level.Items - (innermost && pending ? 0 : 1);
                place += '[';
                place += std::to_string(index);
                place += ']';
            } else if (!level.Key.empty()) {
                // Keys longer than 48 characters are cut and marked with "...", so a huge key
                // cannot swamp the message.
                constexpr std::size_t KEY_MAX = 48;
                if (!place.empty())
                    place += '.';
                place.append(level.Key, 0, KEY_MAX);
                if (level.Key.size() > KEY_MAX)
                    place += "...";
            }
        }
        return place;
    }

    nlohmann::detail::json_sax_dom_parser<json> m_dom;
    std::vector<Level> m_levels;
    std::string m_error;
};

} // namespace

PacketBuilder BuilderFromManifest(std::string_view text, const std::filesystem::path& baseDir) {
    json root;
    PlaceTrackingParser parser(root);
    // The parser leaves its message in Error(); the JSON text itself never throws here.
    if (!json::sax_parse(text.begin(), text.end(), &parser)) {
        throw ToolError(parser.Error());
    }
    try {
        // The root node has an empty place, so refusals at the top level name no path.
        return ManifestReader(baseDir).Read(ManifestNode(root, ""));
    } catch (const json::exception& e) {
        // Every access is checked before it is made; this is the last guard, so that even an
        // unforeseen case ends as a message and not as an escaped library exception.
        throw ToolError(std::string("manifest: ") + e.what());
    }
}

PacketBuilder LoadManifest(const std::filesystem::path& path) {
    // Manifests are limited to 16 MiB.
    const Bytes bytes = ReadFileBytes(path, 16u * 1024 * 1024);
    const std::string text(bytes.begin(), bytes.end());
    // Data files named in the manifest are resolved against the manifest's own directory.
    return BuilderFromManifest(text, path.parent_path());
}

} // namespace qir::ppgtool
