#pragma once
// Checked access to one value of a manifest. Every error names the value's place in the
// manifest (for example "device_block.devices[1].dev_code") and what was expected.

#include "tools/PacketBuilder.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace qir::ppgtool {

class ManifestNode {
public:
    ManifestNode(const nlohmann::json& value, std::string place)
        : m_value(value), m_place(std::move(place)) {}

    const nlohmann::json& Value() const { return m_value; }
    const std::string& Place() const { return m_place; }

    [[noreturn]] void Fail(std::string_view what) const;

    // Objects: refuses any key not in allowed (a misspelt key would otherwise be ignored).
    void ExpectObject(std::initializer_list<std::string_view> allowed) const;
    std::optional<ManifestNode> Find(std::string_view key) const;
    bool Has(std::string_view key) const { return Find(key).has_value(); }

    // Arrays.
    std::size_t ExpectArray(std::size_t maxItems) const;
    ManifestNode Item(std::size_t index) const;

    // An unsigned number up to max: a JSON number, or a text holding a decimal or 0x-hex
    // number. With anyValue, the text "any" stands for it (no constraint).
    std::uint64_t Unsigned(std::uint64_t max, std::optional<std::uint64_t> anyValue = {}) const;
    std::uint32_t U32(bool allowAny = false) const;
    std::uint16_t U16(bool allowAny = false) const;
    std::uint8_t U8() const;
    std::string Text() const;
    bool Flag() const;
    // Hexadecimal bytes; blanks, ':' and '-' between bytes are allowed.
    Bytes HexBytes() const;

private:
    const nlohmann::json& m_value;
    std::string m_place;
};

// A short, single-line excerpt of a value for an error message: a scalar as JSON (a long text
// cut), an array or object by its kind and size only, however deeply it nests.
std::string Excerpt(const nlohmann::json& value);
// A text from the manifest quoted for an error message, cut when long.
std::string QuotedExcerpt(std::string_view text);

// Optional fields with a default.
std::uint32_t U32Or(const ManifestNode& object, std::string_view key, std::uint32_t fallback,
                    bool allowAny = false);
std::uint16_t U16Or(const ManifestNode& object, std::string_view key, std::uint16_t fallback,
                    bool allowAny = false);

} // namespace qir::ppgtool
