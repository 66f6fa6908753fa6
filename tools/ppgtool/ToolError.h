#pragma once
// The one error type of ppgtool: a message for stderr. Thrown inside the tool only and turned
// into a non-zero exit code by main.

#include <stdexcept>
#include <string>

namespace qir::ppgtool {

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace qir::ppgtool
