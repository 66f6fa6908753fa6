#include "sim/SimCameraJson.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace qir::sim {
namespace {

using nlohmann::json;

std::uint64_t Number(const json& v, const std::string& what, std::uint64_t max) {
    std::uint64_t n = 0;
    if (v.is_number_unsigned()) {
        n = v.get<std::uint64_t>();
    } else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        std::size_t used = 0;
        try {
            n = std::stoull(s, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != s.size() || s[0] == '-')
            throw std::runtime_error(what + ": not a number: " + s);
    } else {
        throw std::runtime_error(what + ": expected a non-negative number");
    }
    if (n > max)
        throw std::runtime_error(what + ": value too large");
    return n;
}

template <class T> void Read(const json& obj, const char* key, T& out) {
    if (!obj.contains(key))
        return;
    out = static_cast<T>(Number(obj.at(key), key, std::numeric_limits<T>::max()));
}

void ReadText(const json& obj, const char* key, std::string& out) {
    if (!obj.contains(key))
        return;
    if (!obj.at(key).is_string())
        throw std::runtime_error(std::string(key) + ": expected text");
    out = obj.at(key).get<std::string>();
}

SimMode ParseMode(const std::string& s) {
    if (s == "application")
        return SimMode::Application;
    if (s == "bootloader")
        return SimMode::CameraBootloader;
    if (s == "fx3-bootloader")
        return SimMode::Fx3RomBootloader;
    throw std::runtime_error("startMode: expected application, bootloader or fx3-bootloader");
}

SimDeviceConfig ParseDevice(const json& d) {
    if (!d.is_object())
        throw std::runtime_error("devices: expected objects");
    SimDeviceConfig dev;
    ReadText(d, "name", dev.name);
    if (!d.contains("devCode"))
        throw std::runtime_error("device " + dev.name + ": no devCode");
    Read(d, "devCode", dev.devCode);
    Read(d, "devNum", dev.devNum);
    Read(d, "minor", dev.minor);
    Read(d, "major", dev.major);
    Read(d, "variant", dev.variant);
    std::string memory = "flash";
    ReadText(d, "memory", memory);
    if (memory == "flash")
        dev.memory = SimMemoryKind::Flash;
    else if (memory == "eeprom")
        dev.memory = SimMemoryKind::EEprom;
    else
        throw std::runtime_error("device " + dev.name + ": memory must be flash or eeprom");
    Read(d, "baseAddress", dev.baseAddress);
    Read(d, "size", dev.size);
    if (dev.size > (64u << 20))
        throw std::runtime_error("device " + dev.name + ": size > 64 MiB");
    Read(d, "eraseTimeMs", dev.eraseTimeMs);
    if (d.contains("altSelect")) {
        if (!d.at("altSelect").is_boolean())
            throw std::runtime_error("altSelect: expected bool");
        dev.altSelect = d.at("altSelect").get<bool>();
    }
    ReadText(d, "infoText", dev.infoText);
    return dev;
}

SimCameraConfig ParseConfig(const json& j) {
    if (!j.is_object())
        throw std::runtime_error("expected an object");
    SimCameraConfig c;
    Read(j, "vendorId", c.vendorId);
    Read(j, "productId", c.productId);
    Read(j, "bootloaderProductId", c.bootloaderProductId);
    Read(j, "cameraType", c.camType);
    Read(j, "cameraSubType", c.camSubType);
    Read(j, "serialNumber", c.serialNumber);
    if (j.contains("startMode")) {
        if (!j.at("startMode").is_string())
            throw std::runtime_error("startMode: expected text");
        c.startMode = ParseMode(j.at("startMode").get<std::string>());
    }
    Read(j, "rebootTimeMs", c.rebootTimeMs);
    Read(j, "fx3ResetTimeMs", c.fx3ResetTimeMs);
    Read(j, "fx3BootTimeMs", c.fx3BootTimeMs);
    Read(j, "responseDelayMs", c.responseDelayMs);
    Read(j, "fx3DevCode", c.fx3DevCode);
    Read(j, "notSupportedCode", c.notSupportedCode);
    if (j.contains("infoTexts")) {
        const json& texts = j.at("infoTexts");
        if (!texts.is_object())
            throw std::runtime_error("infoTexts: expected an object");
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            const auto selector =
                static_cast<std::uint32_t>(Number(json(it.key()), "infoTexts key", 0xFFFFFFFFu));
            if (!it.value().is_string())
                throw std::runtime_error("infoTexts: expected text");
            c.infoTexts[selector] = it.value().get<std::string>();
        }
    }
    if (j.contains("devices")) {
        if (!j.at("devices").is_array())
            throw std::runtime_error("devices: expected an array");
        for (const json& d : j.at("devices"))
            c.devices.push_back(ParseDevice(d));
    }
    return c;
}

} // namespace

bool ParseSimCameraJson(std::string_view text, SimCameraConfig& config, std::string& error) {
    try {
        config = ParseConfig(json::parse(text));
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool LoadSimCameraJson(const std::filesystem::path& path, SimCameraConfig& config,
                       std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path.string();
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseSimCameraJson(text.str(), config, error);
}

} // namespace qir::sim
