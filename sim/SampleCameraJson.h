#pragma once
// The text of samples/camera.json as it was when the library was built (generated from the file
// by the build), so that the default camera in code and the sample file cannot drift apart.

#include <string_view>

namespace qir::sim {

std::string_view SampleCameraJson();

} // namespace qir::sim
