/*
 * Filters text in place in one pass, writing at an index that never passes the read index. ASCII
 * controls and DEL become '?'. A valid UTF-8 sequence is copied unless it encodes a C1 control,
 * and each byte that starts no valid sequence becomes one '?'. PrintableText applies this to a
 * copy and trims it to the returned length.
 */
#include "core/PrintableText.h"

namespace qir {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one.
std::size_t Utf8Length(const unsigned char* text, std::size_t i, std::size_t length) {
    const unsigned char b = text[i];
    std::size_t n = 0;
    unsigned int min = 0;
    unsigned int cp = 0;
    // Lead bytes C0, C1 and F5..FF are rejected here; min and the range check reject the remaining
    // overlong and out-of-range forms, e.g. E0 80 80 decodes to 0, below 0x800, and F4 90 80 80 to
    // 0x110000.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1Fu;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0Fu;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid.
    if (i + n > length)
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((text[i + k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (text[i + k] & 0x3Fu);
    }
    // Surrogates are refused too, e.g. ED A0 80 decodes to 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

std::size_t ReplaceControlChars(char* text, std::size_t length, bool keepLineFeeds) {
    auto* bytes = reinterpret_cast<unsigned char*>(text);
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < length) {
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            const bool control = b < 0x20 || b == 0x7F;
            bytes[out++] = control && !(keepLineFeeds && b == '\n')
                               ? static_cast<unsigned char>(CONTROL_REPLACEMENT)
                               : b;
            ++i;
            continue;
        }
        const std::size_t n = Utf8Length(bytes, i, length);
        // C1 controls (U+0080..U+009F) are two-byte sequences C2 80..C2 9F; some terminals take
        // U+009B as the start of an escape sequence.
        if (n == 0 || (n == 2 && b == 0xC2 && bytes[i + 1] <= 0x9F)) {
            bytes[out++] = static_cast<unsigned char>(CONTROL_REPLACEMENT);
            // An invalid byte is dropped alone, so the byte after it is checked afresh; C3 41
            // becomes "?A".
            i += n == 0 ? 1 : n;
            continue;
        }
        for (std::size_t k = 0; k < n; ++k)
            bytes[out++] = bytes[i + k];
        i += n;
    }
    return out;
}

std::string PrintableText(std::string_view text, bool keepLineFeeds) {
    std::string out(text);
    out.resize(ReplaceControlChars(out.data(), out.size(), keepLineFeeds));
    return out;
}

} // namespace qir
