#pragma once
// The camera report and the verify outcome as one JSON object on one line, for the software of
// a production line. Texts from the camera and the packet have their control characters and
// bytes that are not UTF-8 replaced by '?', as on the terminal: the object may well be read
// there.

#include "core/ResultCodes.h"
#include "manager/ProgManager.h"

#include <string>
#include <vector>

namespace qir::cli {

// {"command":"report","result":"0x00000000","resultCode":0,"camera":{...}}; "camera" is null
// when no camera answered.
std::string ReportJson(Result result, const CameraReport* camera);

// {"command":"verify","packet":...,"result":...,"resultCode":...,"loaded":...,
//  "devices":[{"index":0,"name":"FPGA","upToDate":true,"result":"0x00000000"}],"differing":n}
std::string VerifyJson(Result result, const std::string& packet, bool loaded,
                       const std::vector<VerifyOutcome>& devices);

} // namespace qir::cli
