#include "camera/UsbPlatform.h"

namespace qir {
namespace {

// A decimal number from 1 to 255 without leading zeros; advances `at`.
bool Number(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    unsigned value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3)
        value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    return at > start && text[start] != '0' && value <= 255;
}

} // namespace

bool ValidUsbPort(std::string_view port) {
    std::size_t at = 0;
    if (!Number(port, at) || at >= port.size() || port[at++] != '-')
        return false;
    for (int depth = 1; depth <= 7; ++depth) {
        if (!Number(port, at))
            return false;
        if (at == port.size())
            return true;
        if (port[at++] != '.')
            return false;
    }
    return false;
}

} // namespace qir
