#pragma once
// printf-style formatting with the compiler's format checking. External text (device names,
// paths, camera texts) is never passed as a format: use the plain-text forms for it.

#include <cstdarg>
#include <initializer_list>
#include <string>
#include <string_view>

#define QIR_PRINTF_FORMAT(fmt_index, first_arg)                                                    \
    __attribute__((format(printf, fmt_index, first_arg)))

namespace qir {

std::string FormatText(const char* fmt, ...) QIR_PRINTF_FORMAT(1, 2);
std::string FormatTextV(const char* fmt, va_list args) QIR_PRINTF_FORMAT(1, 0);

// A text with numbered places {1} ... {9} filled in from values, for texts whose translation
// may put the values in another order. A place without a value, and every other character
// (a '%' too), stays as it is.
std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> values);

} // namespace qir
