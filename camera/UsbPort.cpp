#include "camera/UsbPlatform.h"

#include <filesystem>
#include <system_error>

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

std::string UsbPeerPort(std::string_view port, const std::string& sysfs) {
    if (!ValidUsbPort(port))
        return {};
    // The port's entry below its hub: the root hub "usbB" for a port on the root, else the hub
    // device itself; its interface 1.0 holds "<hub>-port<N>".
    const std::string name(port);
    const std::size_t dash = name.find('-');
    const std::size_t dot = name.rfind('.');
    const std::string bus = name.substr(0, dash);
    const std::string hub = dot == std::string::npos ? "usb" + bus : name.substr(0, dot);
    const std::string number = name.substr(dot == std::string::npos ? dash + 1 : dot + 1);
    const std::string interface = (dot == std::string::npos ? bus + "-0" : hub) + ":1.0";
    const std::filesystem::path entry = std::filesystem::path(sysfs) / "bus/usb/devices" / hub /
                                        interface / (hub + "-port" + number) / "peer";
    std::error_code error;
    const std::filesystem::path peer = std::filesystem::canonical(entry, error);
    if (error)
        return {};
    // The peer's own entry is named the same way: "usbB-portN" or "<hub>-portN".
    const std::string peerName = peer.filename().string();
    const std::size_t at = peerName.rfind("-port");
    if (at == std::string::npos)
        return {};
    const std::string peerHub = peerName.substr(0, at);
    const std::string peerNumber = peerName.substr(at + 5);
    const std::string result = peerHub.rfind("usb", 0) == 0
                                   ? peerHub.substr(3) + "-" + peerNumber
                                   : peerHub + "." + peerNumber;
    return ValidUsbPort(result) ? result : std::string();
}

} // namespace qir
