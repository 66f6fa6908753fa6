// A simulated camera's description file from outside (QIR_SIM_CAMERA), as the JSON reader
// parses and checks it.
#include "sim/SimCameraJson.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qir::sim::SimCameraConfig config;
    std::string error;
    qir::sim::ParseSimCameraJson(
        std::string_view(reinterpret_cast<const char*>(data), size), config, error);
    return 0;
}
