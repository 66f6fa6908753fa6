/*
 * Turns a JSON camera description into a SimCameraDescription. LoadSimCameraDescription reads a
 * bounded regular file and hands the text to ParseSimCameraDescription, which parses the JSON and
 * calls ParseDescription. ParseDescription checks the top-level keys, fills the config through the
 * small Read helpers, and builds each device and fault with ParseDevice and ParseFault. Any
 * problem throws DescriptionError through Fail, and the outer parse turns it into an error string,
 * so the caller's output is assigned only after the whole text has parsed. ParseSimCameraJson and
 * LoadSimCameraJson run the same path but keep only the camera config.
 */
#include "sim/SimCameraJson.h"

#include "camera/UsbPlatform.h"
#include "core/InputFile.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <stdexcept>

namespace qir::sim {
namespace {

using nlohmann::json;

// Derives from std::runtime_error so that the std::exception handler in ParseSimCameraDescription
// turns its message into the error text unchanged.
struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throwing lets a check at any nesting depth abandon the whole parse without return codes.
// [[noreturn]] lets callers such as ParseFaultKind end on a Fail with no return statement.
[[noreturn]] void Fail(const std::string& what) {
    throw DescriptionError(what);
}

// Refuses keys the format does not know.
void OnlyKeys(const json& obj, const std::string& where, std::initializer_list<const char*> keys) {
    // Compares each key of the object against the list with exact, case-sensitive string
    // comparison. The key is cut to 40 characters in the message so that a huge key cannot bloat
    // the error text.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool known = false;
        for (const char* k : keys)
            known = known || it.key() == k;
        if (!known)
            Fail(where + "unknown key \"" + it.key().substr(0, 40) + "\"");
    }
}

// Accepts an unsigned JSON integer or a string. Negative JSON numbers and fractions are not
// unsigned, so they reach the final Fail. Strings go through std::stoull with base 0, so "0x1F"
// gives 31 and a leading 0 means octal.
std::uint64_t Number(const json& v, const std::string& what, std::uint64_t max) {
    std::uint64_t n = 0;
    if (v.is_number_unsigned()) {
        n = v.get<std::uint64_t>();
    } else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        std::size_t used = 0;
        try {
            // Both invalid_argument (no digits) and out_of_range (more than 64 bits) land here.
            // They are reported as "not a number" through used == 0.
            n = std::stoull(s, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        // Every character must be consumed: "12ab" stops at used 2 of 4 and fails. The '-' test is
        // needed because stoull accepts "-1" and wraps it to the largest 64-bit value. An empty
        // string never reaches s[0], because used == 0 short-circuits first.
        if (used == 0 || used != s.size() || s[0] == '-')
            Fail(what + ": not a number: " + s.substr(0, 40));
    } else {
        Fail(what + ": expected a non-negative number");
    }
    // The bound is inclusive. With max 0xFF, "0x100" (256) fails and "255" passes.
    if (n > max)
        Fail(what + ": value too large (at most " + std::to_string(max) + ")");
    return n;
}

// An absent key leaves the field's default untouched. The bound comes from the field's type, so
// minor (uint8) takes at most 255, and the cast cannot truncate. The error names the key with its
// prefix, e.g. "devices[0].minor".
template <class T> void Read(const json& obj, const std::string& where, const char* key, T& out) {
    if (!obj.contains(key))
        return;
    out = static_cast<T>(Number(obj.at(key), where + key, std::numeric_limits<T>::max()));
}

// A number that may have a fraction (a rate or a factor), within [min, max].
void ReadReal(const json& obj, const std::string& where, const char* key, double& out, double min,
              double max) {
    if (!obj.contains(key))
        return;
    const json& v = obj.at(key);
    // is_number is also true for integers, so "maxEraseFactor": 2 is read as 2.0.
    if (!v.is_number())
        Fail(where + key + ": expected a number");
    const double d = v.get<double>();
    // Both ends are inclusive. A maxEraseFactor of 0.5 is refused with "expected a number from 1.0
    // to 100.0".
    if (!(d >= min && d <= max))
        Fail(where + key + ": expected a number from " + json(min).dump() + " to " +
             json(max).dump());
    out = d;
}

void ReadText(const json& obj, const std::string& where, const char* key, std::string& out) {
    if (!obj.contains(key))
        return;
    // An empty string is accepted as text. Only a non-string value fails here.
    if (!obj.at(key).is_string())
        Fail(where + key + ": expected text");
    out = obj.at(key).get<std::string>();
}

void ReadBool(const json& obj, const std::string& where, const char* key, bool& out) {
    if (!obj.contains(key))
        return;
    if (!obj.at(key).is_boolean())
        Fail(where + key + ": expected true or false");
    out = obj.at(key).get<bool>();
}

// A text key that names one of a few choices; the error lists them ("a, b or c").
template <class E> struct Choice {
    const char* text;
    E value;
};

template <class E>
void ReadChoice(const json& obj, const std::string& where, const char* key, E& out,
                std::initializer_list<Choice<E>> choices) {
    // ReadText runs first, so a non-text value fails with "expected text" before any choice is
    // matched. Then an absent key returns with out unchanged.
    std::string text;
    ReadText(obj, where, key, text);
    if (!obj.contains(key))
        return;
    std::string expected;
    std::size_t k = 0;
    for (const Choice<E>& c : choices) {
        if (text == c.text) {
            out = c.value;
            return;
        }
        // Builds the list of allowed names as it scans. Three choices give "a, b or c" and two
        // give "flash or eeprom". Matching is exact and case-sensitive.
        expected += (k == 0 ? "" : k + 1 == choices.size() ? " or " : ", ") + std::string(c.text);
        ++k;
    }
    Fail(where + key + ": expected " + expected);
}

SimDeviceConfig ParseDevice(const json& d, std::size_t index) {
    // The prefix ends in a dot so that key names can be appended directly, e.g. "devices[2].size".
    const std::string where = "devices[" + std::to_string(index) + "].";
    if (!d.is_object())
        Fail(where.substr(0, where.size() - 1) + ": expected an object");
    OnlyKeys(d, where,
             {"name",           "devCode",  "devNum",        "minor",        "major",
              "variant",        "memory",   "baseAddress",   "size",         "eraseTimeMs",
              "altSelect",      "infoText", "memoryAccess",  "sectorSize",   "sectorEraseMs",
              "maxEraseFactor", "pageSize", "pageProgramMs", "readMsPerKiB", "checksumMsPerKiB",
              "versionAddress"});
    SimDeviceConfig dev;
    ReadText(d, where, "name", dev.name);
    // devCode is the only key a device must have; every other field keeps its SimDeviceConfig
    // default.
    if (!d.contains("devCode"))
        Fail(where + "devCode: missing");
    Read(d, where, "devCode", dev.devCode);
    Read(d, where, "devNum", dev.devNum);
    Read(d, where, "minor", dev.minor);
    Read(d, where, "major", dev.major);
    Read(d, where, "variant", dev.variant);
    ReadChoice(d, where, "memory", dev.memory,
               {{"flash", SimMemoryKind::Flash}, {"eeprom", SimMemoryKind::EEprom}});
    Read(d, where, "baseAddress", dev.baseAddress);
    // size is bounded by SIM_MAX_DEVICE_MEMORY (256 MiB) rather than by the uint32 range, so the
    // cast is lossless.
    if (d.contains("size"))
        dev.size =
            static_cast<std::uint32_t>(Number(d.at("size"), where + "size", SIM_MAX_DEVICE_MEMORY));
    Read(d, where, "eraseTimeMs", dev.eraseTimeMs);
    ReadBool(d, where, "altSelect", dev.altSelect);
    ReadText(d, where, "infoText", dev.infoText);
    ReadChoice(d, where, "memoryAccess", dev.access,
               {{"both", SimMemoryAccess::Both},
                {"application", SimMemoryAccess::Application},
                {"bootloader", SimMemoryAccess::Bootloader}});
    Read(d, where, "sectorSize", dev.sectorSize);
    Read(d, where, "sectorEraseMs", dev.sectorEraseMs);
    ReadReal(d, where, "maxEraseFactor", dev.maxEraseFactor, 1.0, 100.0);
    Read(d, where, "pageSize", dev.pageSize);
    Read(d, where, "pageProgramMs", dev.pageProgramMs);
    ReadReal(d, where, "readMsPerKiB", dev.readMsPerKiB, 0.0, 1e6);
    ReadReal(d, where, "checksumMsPerKiB", dev.checksumMsPerKiB, 0.0, 1e6);
    // The optional is set only when the key is present. An address of 0 is therefore different
    // from an absent versionAddress, which means the described version is reported.
    if (d.contains("versionAddress")) {
        std::uint32_t at = 0;
        Read(d, where, "versionAddress", at);
        dev.versionAddress = at;
    }
    return dev;
}

SimFaultKind ParseFaultKind(const std::string& s, const std::string& where) {
    static const std::pair<const char*, SimFaultKind> kinds[] = {
        {"DropOffBus", SimFaultKind::DropOffBus},
        {"NoResponse", SimFaultKind::NoResponse},
        {"ErrorCode", SimFaultKind::ErrorCode},
        {"NotSupported", SimFaultKind::NotSupported},
        {"CorruptResponse", SimFaultKind::CorruptResponse},
        {"CorruptChecksum", SimFaultKind::CorruptChecksum},
        {"ExtraAnswer", SimFaultKind::ExtraAnswer},
        {"OutTimeoutDelivered", SimFaultKind::OutTimeoutDelivered},
        {"InCancelCarriesAnswer", SimFaultKind::InCancelCarriesAnswer},
        {"ResetBeforeAnswer", SimFaultKind::ResetBeforeAnswer},
        {"LeaveLate", SimFaultKind::LeaveLate},
        {"PowerCut", SimFaultKind::PowerCut},
        {"JumpCrashes", SimFaultKind::JumpCrashes},
        {"ReplaceResponse", SimFaultKind::ReplaceResponse},
        {"LateResponse", SimFaultKind::LateResponse},
        {"StayInApplication", SimFaultKind::StayInApplication},
        {"NeverComeBack", SimFaultKind::NeverComeBack},
        {"ProbeFails", SimFaultKind::ProbeFails},
        {"ReadBackMismatch", SimFaultKind::ReadBackMismatch},
        {"NeverEnumerate", SimFaultKind::NeverEnumerate},
        {"Fx3WriteStall", SimFaultKind::Fx3WriteStall},
        {"Fx3WriteTimeout", SimFaultKind::Fx3WriteTimeout},
    };
    // A linear search over the table by exact, case-sensitive name; anything else names the
    // unknown kind in the error.
    for (const auto& [name, kind] : kinds)
        if (s == name)
            return kind;
    Fail(where + "kind: unknown fault kind \"" + s.substr(0, 40) + "\"");
}

SimFault ParseFault(const json& f, std::size_t index) {
    const std::string where = "faults[" + std::to_string(index) + "].";
    if (!f.is_object())
        Fail(where.substr(0, where.size() - 1) + ": expected an object");
    OnlyKeys(f, where,
             {"kind", "code", "atTelegram", "atRequest", "afterMs", "count", "errorCode",
              "otherCode", "offBusMs", "offset", "bytes", "delayMs"});
    SimFault fault;
    // kind is required and must be parsed before the other keys, because the afterMs and bytes
    // checks depend on it.
    if (!f.contains("kind") || !f.at("kind").is_string())
        Fail(where + "kind: missing or not text");
    fault.kind = ParseFaultKind(f.at("kind").get<std::string>(), where);
    Read(f, where, "code", fault.code);
    Read(f, where, "atTelegram", fault.atTelegram);
    Read(f, where, "atRequest", fault.atRequest);
    // Only a PowerCut may carry afterMs. Any other kind with that key is refused rather than
    // ignored.
    if (f.contains("afterMs")) {
        if (fault.kind != SimFaultKind::PowerCut)
            Fail(where + "afterMs: only a PowerCut happens on the clock");
        std::uint32_t after = 0;
        Read(f, where, "afterMs", after);
        fault.afterMs = after;
    }
    if (f.contains("count")) {
        const json& c = f.at("count");
        // Accepts -1 or 1 through INT_MAX. The value 0 and anything below -1 are refused, and the
        // range check keeps the cast to int lossless.
        if (!c.is_number_integer() || c.get<std::int64_t>() < -1 ||
            c.get<std::int64_t>() > std::numeric_limits<int>::max() || c.get<std::int64_t>() == 0)
            Fail(where + "count: expected a positive whole number, or -1 for every time");
        fault.count = static_cast<int>(c.get<std::int64_t>());
    }
    Read(f, where, "errorCode", fault.errorCode);
    Read(f, where, "otherCode", fault.otherCode);
    Read(f, where, "offBusMs", fault.offBusMs);
    // The offset is limited to 0..511, and the bytes array to at most 512 entries of 0..255 each.
    if (f.contains("offset"))
        fault.offset = static_cast<std::size_t>(Number(f.at("offset"), where + "offset", 511));
    Read(f, where, "delayMs", fault.delayMs);
    if (f.contains("bytes")) {
        const json& b = f.at("bytes");
        if (!b.is_array() || b.size() > 512)
            Fail(where + "bytes: expected an array of at most 512 bytes");
        for (std::size_t i = 0; i < b.size(); ++i)
            fault.bytes.push_back(static_cast<std::uint8_t>(
                Number(b[i], where + "bytes[" + std::to_string(i) + "]", 0xFF)));
    }
    // A ReplaceResponse with no bytes, or with an empty array, is refused here.
    if (fault.kind == SimFaultKind::ReplaceResponse && fault.bytes.empty())
        Fail(where + "bytes: ReplaceResponse needs the bytes it answers with");
    return fault;
}

std::vector<std::uint16_t> ParseCodes(const json& v, const std::string& where) {
    // Allows at most 1024 codes of 0..0xFFFF each. An empty array is valid and yields an empty
    // vector.
    if (!v.is_array() || v.size() > 1024)
        Fail(where + ": expected an array of command codes");
    std::vector<std::uint16_t> codes;
    for (std::size_t i = 0; i < v.size(); ++i)
        codes.push_back(static_cast<std::uint16_t>(
            Number(v[i], where + "[" + std::to_string(i) + "]", 0xFFFF)));
    return codes;
}

SimCameraDescription ParseDescription(const json& j, const std::filesystem::path& baseDir) {
    if (!j.is_object())
        Fail("expected an object");
    // Top-level keys use an empty prefix, so messages begin with the bare key name, e.g.
    // "rebootTimeMs: value too large".
    OnlyKeys(j, "",
             {"vendorId",
              "productId",
              "bootloaderProductId",
              "cameraType",
              "cameraSubType",
              "serialNumber",
              "startMode",
              "rebootTimeMs",
              "fx3ResetTimeMs",
              "fx3BootTimeMs",
              "fx3BootTimePerKiBMs",
              "fx3JumpLeaveMs",
              "responseDelayMs",
              "fx3DevCode",
              "notSupportedCode",
              "bootloaderCommands",
              "flushInOnClearHalt",
              "speed",
              "answerPadding",
              "zlp",
              "outQueue",
              "appDevices",
              "validationRequired",
              "validationStatus",
              "usb2Port",
              "infoTexts",
              "devices",
              "faults",
              "stateFile",
              "port"});
    SimCameraDescription out;
    SimCameraConfig& c = out.config;
    Read(j, "", "vendorId", c.vendorId);
    Read(j, "", "productId", c.productId);
    Read(j, "", "bootloaderProductId", c.bootloaderProductId);
    // The JSON names "cameraType" and "cameraSubType" fill camType and camSubType.
    Read(j, "", "cameraType", c.camType);
    Read(j, "", "cameraSubType", c.camSubType);
    Read(j, "", "serialNumber", c.serialNumber);
    ReadChoice(j, "", "startMode", c.startMode,
               {{"application", SimMode::Application},
                {"bootloader", SimMode::CameraBootloader},
                {"fx3-bootloader", SimMode::Fx3RomBootloader}});
    Read(j, "", "rebootTimeMs", c.rebootTimeMs);
    Read(j, "", "fx3ResetTimeMs", c.fx3ResetTimeMs);
    Read(j, "", "fx3BootTimeMs", c.fx3BootTimeMs);
    Read(j, "", "fx3BootTimePerKiBMs", c.fx3BootTimePerKiBMs);
    Read(j, "", "fx3JumpLeaveMs", c.fx3JumpLeaveMs);
    Read(j, "", "responseDelayMs", c.responseDelayMs);
    Read(j, "", "fx3DevCode", c.fx3DevCode);
    Read(j, "", "notSupportedCode", c.notSupportedCode);
    if (j.contains("bootloaderCommands"))
        c.bootloaderCommands = ParseCodes(j.at("bootloaderCommands"), "bootloaderCommands");
    ReadBool(j, "", "flushInOnClearHalt", c.flushInOnClearHalt);
    ReadChoice(j, "", "speed", c.speed, {{"super", UsbSpeed::Super}, {"high", UsbSpeed::High}});
    if (j.contains("answerPadding"))
        c.answerPadding =
            static_cast<std::uint32_t>(Number(j.at("answerPadding"), "answerPadding", 4096));
    ReadBool(j, "", "zlp", c.zlp);
    // Bounded to 1..64; 0 is refused after the range check with its own message.
    if (j.contains("outQueue")) {
        c.outQueue = static_cast<std::uint32_t>(Number(j.at("outQueue"), "outQueue", 64));
        if (c.outQueue == 0)
            Fail("outQueue: at least 1 (the camera takes the telegram it works on)");
    }
    if (j.contains("appDevices"))
        c.appDevices = ParseCodes(j.at("appDevices"), "appDevices");
    ReadBool(j, "", "validationRequired", c.validationRequired);
    Read(j, "", "validationStatus", c.validationStatus);
    if (j.contains("infoTexts")) {
        const json& texts = j.at("infoTexts");
        if (!texts.is_object())
            Fail("infoTexts: expected an object");
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            // Object keys are always strings, so wrapping the key in a json value reuses Number's
            // string path. Both "1" and "0x20000" work. Keys that name the same selector, like "1"
            // and "0x1", overwrite each other in iteration order.
            const auto selector =
                static_cast<std::uint32_t>(Number(json(it.key()), "infoTexts key", 0xFFFFFFFFu));
            if (!it.value().is_string())
                Fail("infoTexts." + it.key().substr(0, 40) + ": expected text");
            c.infoTexts[selector] = it.value().get<std::string>();
        }
    }
    if (j.contains("devices")) {
        const json& devices = j.at("devices");
        if (!devices.is_array())
            Fail("devices: expected an array");
        if (devices.size() > SIM_MAX_DEVICES)
            Fail("devices: more than " + std::to_string(SIM_MAX_DEVICES) + " devices");
        // Summed in 64 bits so that 64 devices of 256 MiB (16 GiB) cannot overflow. The total is
        // checked against SIM_MAX_TOTAL_MEMORY only after every device has parsed.
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            c.devices.push_back(ParseDevice(devices[i], i));
            total += c.devices.back().size;
        }
        if (total > SIM_MAX_TOTAL_MEMORY)
            Fail("devices: more than " + std::to_string(SIM_MAX_TOTAL_MEMORY >> 20) +
                 " MiB of memory in all");
    }
    if (j.contains("faults")) {
        const json& faults = j.at("faults");
        if (!faults.is_array() || faults.size() > SIM_MAX_FAULTS)
            Fail("faults: expected an array of at most " + std::to_string(SIM_MAX_FAULTS) +
                 " objects");
        for (std::size_t i = 0; i < faults.size(); ++i)
            out.faults.push_back(ParseFault(faults[i], i));
    }
    // Without the key, the port keeps its "1-1" default. A present value must pass ValidUsbPort.
    if (j.contains("port")) {
        ReadText(j, "", "port", out.port);
        if (!ValidUsbPort(out.port))
            Fail("port: expected BUS-PORT[.PORT...], e.g. 2-1.4");
    }
    if (j.contains("usb2Port")) {
        ReadText(j, "", "usb2Port", out.usb2Port);
        if (!ValidUsbPort(out.usb2Port))
            Fail("usb2Port: expected BUS-PORT[.PORT...], e.g. 1-1.4");
    }
    if (j.contains("stateFile")) {
        std::string state;
        ReadText(j, "", "stateFile", state);
        if (state.empty())
            Fail("stateFile: empty path");
        const std::filesystem::path p(state);
        // A relative path is joined to baseDir. When baseDir is empty, as in ParseSimCameraJson,
        // the path stays relative to the working directory.
        out.stateFile = p.is_absolute() ? p : baseDir / p;
    }
    return out;
}

} // namespace

bool ParseSimCameraDescription(std::string_view text, const std::filesystem::path& baseDir,
                               SimCameraDescription& description, std::string& error) {
    // The result goes into description only after ParseDescription returns, so a failed parse
    // leaves the caller's object as it was.
    try {
        description = ParseDescription(json::parse(text), baseDir);
        return true;
    } catch (const json::parse_error& e) {
        error = std::string("not valid JSON: ") + e.what();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

bool LoadSimCameraDescription(const std::filesystem::path& path, SimCameraDescription& description,
                              std::string& error) {
    // Opened without blocking: a FIFO or device node named here must not hang the tool.
    InputFile file;
    if (!file.Open(path)) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // Refuses directories, FIFOs and device nodes before any read.
    if (!file.IsRegular()) {
        error = path.string() + ": not a regular file";
        return false;
    }
    // The size is checked before the buffer is allocated, so the string never exceeds
    // SIM_MAX_DESCRIPTION_BYTES (1 MiB).
    if (file.Size() > SIM_MAX_DESCRIPTION_BYTES) {
        error = path.string() + ": larger than a camera description can be (1 MiB)";
        return false;
    }
    std::string text(static_cast<std::size_t>(file.Size()), '\0');
    file.Stream().read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short read, such as a file that shrank after its size was taken, is reported rather than
    // parsed half-filled.
    if (static_cast<std::size_t>(file.Stream().gcount()) != text.size()) {
        error = "cannot read " + path.string();
        return false;
    }
    // The file's directory becomes baseDir: "stateFile": "s.bin" in /x/cam.json resolves to
    // /x/s.bin.
    return ParseSimCameraDescription(text, path.parent_path(), description, error);
}

// Parses with an empty baseDir and keeps only the config. Faults, ports and the state file are
// validated and then dropped.
bool ParseSimCameraJson(std::string_view text, SimCameraConfig& config, std::string& error) {
    SimCameraDescription d;
    if (!ParseSimCameraDescription(text, {}, d, error))
        return false;
    config = std::move(d.config);
    return true;
}

// Keeps the file-level checks of LoadSimCameraDescription but hands back only the camera config;
// the rest of the description is discarded.
bool LoadSimCameraJson(const std::filesystem::path& path, SimCameraConfig& config,
                       std::string& error) {
    SimCameraDescription d;
    if (!LoadSimCameraDescription(path, d, error))
        return false;
    config = std::move(d.config);
    return true;
}

} // namespace qir::sim
