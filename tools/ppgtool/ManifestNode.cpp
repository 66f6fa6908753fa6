/*
 * Gives checked, typed reads of single values from a parsed packet manifest. A ManifestNode holds
 * a reference to one JSON value plus its place in the manifest, so the parsed JSON must outlive
 * every node made from it. Find and Item hand out child nodes whose place extends the parent's, so
 * a failure deep down names a path such as "devices[1].dev_code". Every failed check goes through
 * Fail, which throws ToolError, so a caller only ever gets a valid value back. Excerpt and
 * QuotedExcerpt keep the input quoted in those messages short.
 */
#include "tools/ppgtool/ManifestNode.h"

#include "tools/ppgtool/ToolError.h"

#include <algorithm>
#include <charconv>

namespace qir::ppgtool {

namespace {
// Longest excerpt of a manifest text shown in an error message.
constexpr std::size_t EXCERPT_MAX = 48;

// Adds a plural s for any count but one: Count(1, "item") gives "1 item", and Count(3, "key")
// gives "3 keys".
std::string Count(std::size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}
} // namespace

std::string QuotedExcerpt(std::string_view text) {
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about "literal" + temporary.
    std::string out(1, '"');
    out.append(text.substr(0, EXCERPT_MAX));
    out += '"';
    // The result keeps only the first EXCERPT_MAX characters. For a 100-character text that is the
    // opening quote, 48 characters, "..." inserted before the closing quote, then " (100
    // characters)".
    if (text.size() > EXCERPT_MAX) {
        out.insert(out.size() - 1, "...");
        out += " (";
        out += std::to_string(text.size());
        out += " characters)";
    }
    return out;
}

std::string Excerpt(const nlohmann::json& value) {
    // Containers are never dumped: a deeply nested one would be written out recursively.
    if (value.is_array()) {
        return "an array of " + Count(value.size(), "item");
    }
    if (value.is_object()) {
        return "an object with " + Count(value.size(), "key");
    }
    if (value.is_string()) {
        return QuotedExcerpt(value.get_ref<const std::string&>());
    }
    // Scalars are dumped compactly on one line. The replace handler substitutes invalid UTF-8
    // instead of throwing while an error message is being built.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void ManifestNode::Fail(std::string_view what) const {
    // An empty place means the root value, which is reported as "top level".
    throw ToolError("manifest: " + (m_place.empty() ? std::string("top level") : m_place) + ": " +
                    std::string(what));
}

void ManifestNode::ExpectObject(std::initializer_list<std::string_view> allowed) const {
    if (!m_value.is_object()) {
        Fail("expected an object");
    }
    for (const auto& item : m_value.items()) {
        // Reports the first unknown key met and lists the allowed keys joined by ", ".
        if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end()) {
            std::string list;
            for (const std::string_view key : allowed) {
                list += (list.empty() ? "" : ", ") + std::string(key);
            }
            Fail("unknown key " + QuotedExcerpt(item.key()) + " (known keys: " + list + ")");
        }
    }
}

std::optional<ManifestNode> ManifestNode::Find(std::string_view key) const {
    if (!m_value.is_object()) {
        Fail("expected an object");
    }
    const auto it = m_value.find(std::string(key));
    if (it == m_value.end()) {
        return std::nullopt;
    }
    // At the root the child's place is the bare key. Below it the key is joined with a dot, so
    // "device_block" becomes "device_block.devices".
    return ManifestNode(*it, m_place.empty() ? std::string(key) : m_place + "." + std::string(key));
}

std::size_t ManifestNode::ExpectArray(std::size_t maxItems) const {
    if (!m_value.is_array()) {
        Fail("expected an array");
    }
    if (m_value.size() > maxItems) {
        Fail("at most " + std::to_string(maxItems) + " items allowed, found " +
             std::to_string(m_value.size()));
    }
    return m_value.size();
}

ManifestNode ManifestNode::Item(std::size_t index) const {
    // The index is appended in brackets. It should be below ExpectArray's count, because past the
    // end at() throws nlohmann's out_of_range rather than ToolError.
    return ManifestNode(m_value.at(index), m_place + "[" + std::to_string(index) + "]");
}

std::uint64_t ManifestNode::Unsigned(std::uint64_t max,
                                     std::optional<std::uint64_t> anyValue) const {
    const std::string range =
        "an unsigned number up to " + std::to_string(max) + (anyValue ? " or \"any\"" : "");
    std::uint64_t value = 0;
    // Negative and fractional JSON numbers are not unsigned, so they reach the final Fail.
    if (m_value.is_number_unsigned()) {
        value = m_value.get<std::uint64_t>();
    } else if (m_value.is_string()) {
        const std::string text = m_value.get<std::string>();
        if (anyValue && text == "any") {
            return *anyValue;
        }
        // A text counts as hex only if at least one character follows the prefix. "0x1F" parses in
        // base 16 to 31. "0x" alone is read as decimal, stops after the 0 and fails the end check.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const char* first = text.data() + (hex ? 2 : 0);
        const char* last = text.data() + text.size();
        const auto [end, ec] = std::from_chars(first, last, value, hex ? 16 : 10);
        // Rejects empty text, values too large for 64 bits (from_chars reports an error) and
        // trailing characters such as "12 " or "1.5".
        if (text.empty() || ec != std::errc() || end != last) {
            Fail("expected " + range + ", found " + QuotedExcerpt(text));
        }
    } else {
        Fail("expected " + range + ", found " + Excerpt(m_value));
    }
    // JSON numbers are checked against max too, so the narrowing casts in U32, U16 and U8 never
    // lose bits.
    if (value > max) {
        Fail("value " + std::to_string(value) + " is too large (expected " + range + ")");
    }
    return value;
}

std::uint32_t ManifestNode::U32(bool allowAny) const {
    return static_cast<std::uint32_t>(
        Unsigned(0xFFFFFFFFu, allowAny ? std::optional<std::uint64_t>(0xFFFFFFFFu) : std::nullopt));
}

std::uint16_t ManifestNode::U16(bool allowAny) const {
    return static_cast<std::uint16_t>(
        Unsigned(0xFFFF, allowAny ? std::optional<std::uint64_t>(0xFFFF) : std::nullopt));
}

std::uint8_t ManifestNode::U8() const {
    return static_cast<std::uint8_t>(Unsigned(0xFF));
}

std::string ManifestNode::Text() const {
    if (!m_value.is_string()) {
        Fail("expected a text, found " + Excerpt(m_value));
    }
    return m_value.get<std::string>();
}

bool ManifestNode::Flag() const {
    if (!m_value.is_boolean()) {
        Fail("expected true or false, found " + Excerpt(m_value));
    }
    return m_value.get<bool>();
}

Bytes ManifestNode::HexBytes() const {
    const std::string text = Text();
    Bytes out;
    int high = -1;
    for (const char c : text) {
        int nibble = -1;
        if (c >= '0' && c <= '9') {
            nibble = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            nibble = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            nibble = c - 'A' + 10;
        } else if ((c == ' ' || c == ':' || c == '-' || c == '\n' || c == '\t') && high < 0) {
            continue;
        } else {
            Fail("expected hexadecimal bytes, found " + QuotedExcerpt(text));
        }
        if (high < 0) {
            high = nibble;
        } else {
            // The first digit is the high nibble: "de" gives 13*16+14 = 222.
            out.push_back(static_cast<std::uint8_t>(high * 16 + nibble));
            high = -1;
        }
    }
    if (high >= 0) {
        Fail("odd number of hexadecimal digits in " + QuotedExcerpt(text));
    }
    return out;
}

std::uint32_t U32Or(const ManifestNode& object, std::string_view key, std::uint32_t fallback,
                    bool allowAny) {
    const auto node = object.Find(key);
    // A missing key yields fallback. A key that is present with a bad value fails instead of
    // falling back.
    return node ? node->U32(allowAny) : fallback;
}

std::uint16_t U16Or(const ManifestNode& object, std::string_view key, std::uint16_t fallback,
                    bool allowAny) {
    const auto node = object.Find(key);
    return node ? node->U16(allowAny) : fallback;
}

} // namespace qir::ppgtool
