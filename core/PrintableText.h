#pragma once
// Texts from outside the program (device names and info texts from a packet file or from the
// camera, file names) can carry control characters: an escape sequence would drive the user's
// terminal, a carriage return would overwrite a status line, a line feed would forge a log
// entry. Before such text reaches the terminal or the log, every control character (C0, DEL,
// C1) and every byte that is not valid UTF-8 is replaced by '?'.

#include <cstddef>
#include <string>
#include <string_view>

namespace qir {

inline constexpr char CONTROL_REPLACEMENT = '?';

// Replaces in place; returns the new length (never longer: a two-byte C1 character becomes one
// '?'). With keepLineFeeds a '\n' stays, for texts whose line feeds carry meaning.
std::size_t ReplaceControlChars(char* text, std::size_t length, bool keepLineFeeds);

std::string PrintableText(std::string_view text, bool keepLineFeeds = false);

} // namespace qir
