/*
 * Checks how IdentifyPacket reads the header text from the first PACKET_HEADER_READ_SIZE bytes, up
 * to the first zero byte. From that text it derives status, layout, version, data offset, entry
 * header size and a format name. The table test builds each header with HeadOf and compares every
 * field, comparing version, offset and size only on success. Other tests pin the format names for
 * log texts, the ERR_FILE_READ on fewer than 100 bytes, and that nothing past byte 100 is read.
 */
#include "packet/PacketIdentity.h"

#include "packet/PacketConstants.h"
#include "packet/PacketSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qir {
namespace {

// The first 100 bytes of a packet whose header text is text (zero bytes after it).
std::vector<std::uint8_t> HeadOf(const std::string& text) {
    // Padding with zeros to the read size ends the text at the first zero and gives IdentifyPacket
    // exactly the bytes it reads.
    std::vector<std::uint8_t> head(text.begin(), text.end());
    head.resize(PACKET_HEADER_READ_SIZE, 0);
    return head;
}

// MAGIC is kept as a std::string so the cases can append version texts with +.
const std::string MAGIC(PACKET_MAGIC);

struct IdentityCase {
    const char* name;
    std::string text;
    Result status;
    PacketLayout layout;
    std::uint32_t version;
    std::uint64_t dataOffset;
    std::size_t headerSize;
};

TEST(PacketIdentity, HeaderTextsGiveFormatVersionAndDataOffset) {
    // Magic alone is format 0 with data offset 23 and 24-byte entry headers. A V1 mark gives
    // format 1 with offset 32. A V2 mark gives format 2, taking the offset from "O:" or 23 without
    // it. Only the first 20 offset digits count, so the 22-digit value reads as 64, and a value
    // over 64 bits becomes the largest uint64_t.
    const IdentityCase cases[] = {
        {"magic only", MAGIC, RESULT_OK, PacketLayout::FORMAT0, 0, 23, 24},
        {"1.08", MAGIC + " V1.08", RESULT_OK, PacketLayout::FORMAT1, 108, 32, 32},
        {"1.18 reads as 1.08", MAGIC + " V1.18", RESULT_OK, PacketLayout::FORMAT1, 108, 32, 32},
        {"1.05", MAGIC + " V1.05 extra", RESULT_OK, PacketLayout::FORMAT1, 105, 32, 32},
        {"2.00 without O:", MAGIC + " V2.00", RESULT_OK, PacketLayout::FORMAT2, 200, 23, 32},
        {"2.00 O:512", MAGIC + " V2.00 O:512", RESULT_OK, PacketLayout::FORMAT2, 200, 512, 32},
        {"2.10 reads as 2.00", MAGIC + " V2.10 O:64", RESULT_OK, PacketLayout::FORMAT2, 200, 64,
         32},
        {"blank before offset", MAGIC + " V2.00 O: 96", RESULT_OK, PacketLayout::FORMAT2, 200, 96,
         32},
        {"offset stops at non-digit", MAGIC + " V2.00 O:80abc", RESULT_OK, PacketLayout::FORMAT2,
         200, 80, 32},
        {"only 20 offset digits", MAGIC + " V2.00 O:0000000000000000006499", RESULT_OK,
         PacketLayout::FORMAT2, 200, 64, 32},
        {"offset beyond 64 bits", MAGIC + " V2.00 O:99999999999999999999", RESULT_OK,
         PacketLayout::FORMAT2, 200, 0xFFFFFFFFFFFFFFFFu, 32},
        {"text shorter than 28", MAGIC + " V1.0", RESULT_OK, PacketLayout::FORMAT0, 0, 23, 24},
        {"no V mark", MAGIC + " v1.08", RESULT_OK, PacketLayout::FORMAT0, 0, 23, 24},
        {"zero ends the text", MAGIC + std::string(1, '\0') + " V2.00 O:64", RESULT_OK,
         PacketLayout::FORMAT0, 0, 23, 24},
        {"1.50 reads as 1.00", MAGIC + " V1.50", RESULT_OK, PacketLayout::FORMAT1, 100, 32, 32},
        {"1.050 has no layout", MAGIC + " V1.050", RESULT_OK, PacketLayout::NONE, 150, 0, 0},
        {"1.99 reads as 1.09", MAGIC + " V1.99", RESULT_OK, PacketLayout::NONE, 109, 0, 0},
        {"letters after V", MAGIC + " VX.00", ERR_PACKET_FORMAT, PacketLayout::NONE, 0, 0, 0},
        {"letters in minor", MAGIC + " V2.xx O:64", ERR_PACKET_FORMAT, PacketLayout::NONE, 0, 0, 0},
        {"letters after O:", MAGIC + " V2.00 O:abc", ERR_PACKET_FORMAT, PacketLayout::NONE, 200, 0,
         0},
        {"nothing after O:", MAGIC + " V2.00 O:", ERR_PACKET_FORMAT, PacketLayout::NONE, 200, 0, 0},
        {"wrong magic", "QIR Binary Update FilE V2.00 O:64", ERR_PACKET_FORMAT, PacketLayout::NONE,
         0, 0, 0},
        {"magic cut short", "QIR Binary Update Fil", ERR_PACKET_FORMAT, PacketLayout::NONE, 0, 0,
         0},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PacketIdentity id = IdentifyPacket(HeadOf(c.text));
        EXPECT_EQ(id.Status, c.status);
        EXPECT_EQ(id.Layout, c.layout);
        if (c.status == RESULT_OK) {
            EXPECT_EQ(id.Version, c.version);
            EXPECT_EQ(id.DataOffset, c.dataOffset);
            EXPECT_EQ(id.EntryHeaderSize, c.headerSize);
        }
        // HasLayout must follow Layout on failed cases too, not only on successful ones.
        EXPECT_EQ(id.HasLayout(), c.layout != PacketLayout::NONE);
    }
}

TEST(PacketIdentity, FormatNamesForLogTexts) {
    EXPECT_EQ(IdentifyPacket(HeadOf(MAGIC)).FormatName, "format version 0");
    EXPECT_EQ(IdentifyPacket(HeadOf(MAGIC + " V1.08")).FormatName,
              "format version 1.08 or smaller");
    EXPECT_EQ(IdentifyPacket(HeadOf(MAGIC + " V2.00 O:64")).FormatName, "format version 2.0");
    EXPECT_TRUE(IdentifyPacket(HeadOf(MAGIC + " V1.050")).FormatName.empty());
}

TEST(PacketIdentity, FewerThan100BytesCannotBeRead) {
    // Cutting to 99 bytes fails through both the byte overload and PacketSource; adding the 100th
    // byte back is enough to succeed.
    std::vector<std::uint8_t> head = HeadOf(MAGIC + " V2.00 O:64");
    head.resize(99);
    EXPECT_EQ(IdentifyPacket(head).Status, ERR_FILE_READ);
    EXPECT_EQ(IdentifyPacket(PacketSource(head)).Status, ERR_FILE_READ);
    head.push_back(0);
    EXPECT_EQ(IdentifyPacket(PacketSource(head)).Status, RESULT_OK);
}

TEST(PacketIdentity, HeaderTextIsReadFromTheFirst100BytesOnly) {
    // No zero byte in the first 100: the text is all of them, and byte 100 is never looked at.
    std::string text = MAGIC + " V2.00 O:";
    // Fills the text to exactly 100 characters of '1', so no zero byte ends it.
    text += std::string(100 - text.size(), '1');
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // A '9' at byte 100 would change the offset if IdentifyPacket read it.
    bytes.push_back('9');
    const PacketIdentity id = IdentifyPacket(bytes);
    EXPECT_EQ(id.HeaderText.size(), 100u);
    EXPECT_EQ(id.DataOffset, 11111111111111111111u); // 20 of the 69 digits are read
}

} // namespace
} // namespace qir
