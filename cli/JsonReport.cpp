/*
 * Builds one-line JSON objects for the camera report and the verify outcome. A field the camera
 * report marks as not known becomes null, not a zero that looks real. Each result is given twice:
 * as an eight-digit hex text and as its number. All camera and packet texts pass through
 * PrintableText first.
 */
#include "cli/JsonReport.h"

#include "core/Format.h"
#include "core/PrintableText.h"

#include <nlohmann/json.hpp>

namespace qir::cli {

namespace {

using nlohmann::json;

// Always eight hex digits, for example 0x00000000 for RESULT_OK.
std::string Hex(Result r) {
    return FormatText("0x%08x", r);
}

std::string Dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json CameraJson(const CameraReport& c) {
    json devices = json::array();
    for (const CameraReport::Device& d : c.devices)
        devices.push_back({{"number", d.number},
                           {"name", PrintableText(d.name)},
                           {"major", d.major},
                           {"minor", d.minor},
                           {"variant", d.variant},
                           {"version", FormatText("%d.%02d", d.major, d.minor)}});
    json j;
    j["name"] = c.nameKnown ? json(PrintableText(c.name)) : json(nullptr);
    // typeKnown gates the serial number, camera type and subtype together, so they are either all
    // set or all null.
    j["serialNumber"] = c.typeKnown ? json(c.serialNumber) : json(nullptr);
    j["cameraType"] = c.typeKnown ? json(FormatText("0x%04x", c.camType)) : json(nullptr);
    j["cameraSubType"] = c.typeKnown ? json(FormatText("0x%04x", c.camSubType)) : json(nullptr);
    // A camera that does not support the query runs its application (as the report says).
    j["mode"] = c.romBootLoader  ? "rom-bootloader"
                : c.inBootloader ? "bootloader"
                                 : "application";
    // "mode" tests romBootLoader before inBootloader, so a camera with both flags set reads
    // "rom-bootloader". modeKnown tells whether that mode was answered or is the fallback.
    j["modeKnown"] = c.bootStateKnown;
    j["deviceCount"] = c.devicesKnown ? json(c.deviceCount) : json(nullptr);
    j["devices"] = devices;
    return j;
}

} // namespace

std::string ReportJson(Result result, const CameraReport* camera) {
    json j;
    j["command"] = "report";
    j["result"] = Hex(result);
    j["resultCode"] = result;
    // A null pointer gives "camera": null; Main passes null whenever the report failed.
    j["camera"] = camera ? CameraJson(*camera) : json(nullptr);
    return Dump(j);
}

std::string VerifyJson(Result result, const std::string& packet, bool loaded,
                       const std::vector<VerifyOutcome>& devices) {
    json list = json::array();
    int differing = 0;
    for (const VerifyOutcome& d : devices) {
        // A device counts as differing whenever its result is not RESULT_OK, the same test as
        // "upToDate". Three devices with one failure give differing 1.
        if (d.result != RESULT_OK)
            ++differing;
        list.push_back({{"index", d.index},
                        {"name", PrintableText(d.name)},
                        {"upToDate", d.result == RESULT_OK},
                        {"result", Hex(d.result)}});
    }
    json j;
    j["command"] = "verify";
    j["packet"] = PrintableText(packet);
    j["result"] = Hex(result);
    j["resultCode"] = result;
    j["loaded"] = loaded;
    j["devices"] = list;
    j["differing"] = differing;
    return Dump(j);
}

} // namespace qir::cli
