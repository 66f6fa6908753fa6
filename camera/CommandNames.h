#pragma once
// Names of the telegram protocol's command codes, for tools that show a capture (the Wireshark
// dissector carries the same table, which a test holds to this one).

#include "camera/CommandCodes.h"

#include <cstdint>
#include <span>
#include <string>

namespace qir {

struct CommandNameEntry {
    std::uint16_t code;
    const char* name;
};

// Every command code the tool sends, with its name.
std::span<const CommandNameEntry> CommandNames();
// The name of a command (the response bits ignored): a device selection for a DevCode (bit 15
// set), "unknown command" for a code nobody sends.
std::string CommandName(std::uint16_t code);

} // namespace qir
