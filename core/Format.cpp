/*
 * Builds strings from formats. FormatTextV first measures the printf output, then writes it into a
 * string of exactly that length. FillIn substitutes numbered places by hand, without any printf
 * parsing.
 */
#include "core/Format.h"

#include <cstdio>

namespace qir {

std::string FormatTextV(const char* fmt, va_list args) {
    va_list copy;
    // vsnprintf consumes a va_list, so the measuring pass uses a copy and args stays unread for
    // the real write.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // An empty result or a formatting error gives an empty string.
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    // The size plus one lets vsnprintf put its terminating null in the byte std::string keeps past
    // the end.
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    return out;
}

std::string FormatText(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = FormatTextV(fmt, args);
    va_end(args);
    return out;
}

} // namespace qir

namespace qir {

std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Example: "{2} of {1}" with values "a","b" gives "b of a"; "{3}" with two values stays as
        // written.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
            pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto k = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (k < values.size()) {
                out += *(values.begin() + k);
                i += 2;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

} // namespace qir
