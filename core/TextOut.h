#pragma once
// Where user-visible status messages go. The manager writes through the current CTextOut
// without knowing the target: the dialog's status line, the console front end, or CTextNone.

#include "core/Format.h"

#include <string_view>

namespace qir {

class CTextOut {
public:
    virtual ~CTextOut() = default;

    // Three slots without effect anywhere; kept so that every target has the same shape.
    virtual void Reserved1() {}
    virtual void Reserved2() {}

    // Shows a complete text as it stands: a '%' in it is an ordinary character. This is the
    // form for every message that contains a device name, a path or a camera text.
    virtual void PrintText(std::string_view text) = 0;
    // The narrow-character form; targets may ignore it (the status line does).
    virtual void PrintTextA(std::string_view text) = 0;

    virtual void Reserved3() {}

    // Formatted forms; the compiler checks the format against the arguments.
    void Print(const char* fmt, ...) QIR_PRINTF_FORMAT(2, 3);
    void PrintA(const char* fmt, ...) QIR_PRINTF_FORMAT(2, 3);
};

// Discards everything; the default target while no other has been installed.
class CTextNone final : public CTextOut {
public:
    void PrintText(std::string_view) override {}
    void PrintTextA(std::string_view) override {}
};

} // namespace qir
