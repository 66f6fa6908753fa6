#pragma once
// The product's name and version: the one place they are written. The console's --version, the
// log banner, the dialog's title and the package version all take them from here (the top
// CMakeLists.txt reads kProductVersion from this file).

namespace qir {

inline constexpr const char* kProductName = "QIR Programmer";
inline constexpr const char* kProductVersion = "1.0.0";

} // namespace qir
