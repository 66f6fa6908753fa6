/*
 * Formats printf-style arguments into one finished string and hands it to the target's PrintText
 * or PrintTextA.
 */
#include "core/TextOut.h"

namespace qir {

void CTextOut::Print(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = FormatTextV(fmt, args);
    va_end(args);
    PrintText(text);
}

void CTextOut::PrintA(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = FormatTextV(fmt, args);
    va_end(args);
    PrintTextA(text);
}

} // namespace qir
