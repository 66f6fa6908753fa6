#pragma once
// The last line of a program's output, without the line ends after it.

#include <string>

namespace qir::test {

inline std::string LastLineOf(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

} // namespace qir::test
