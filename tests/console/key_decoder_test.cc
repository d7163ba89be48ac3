#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dtk {
namespace {

std::string scan(std::uint8_t code) { return KeyDecoder::scanKey(code); }

// The key texts for the bytes, fed one at a time, with flush() at the end (as after 50 ms of
// silence). A suspend request shows as the text "<Z>".
std::vector<std::string> decode(const std::string& bytes, bool flushAtEnd = true) {
  KeyDecoder decoder;
  std::vector<DecodedKey> keys;
  for (char byte : bytes) decoder.feed(static_cast<std::uint8_t>(byte), keys);
  if (flushAtEnd) decoder.flush(keys);
  std::vector<std::string> texts;
  for (const DecodedKey& key : keys) {
    texts.push_back(key.kind == DecodedKey::Kind::Suspend ? "<Z>" : key.text);
  }
  return texts;
}

TEST(KeyDecoder, SequencesBecomeScanCodes) {
  struct Case {
    std::string bytes;
    std::string key;
  };
  const Case cases[] = {
      {"\x1bOP", scan(0x3B)},    {"\x1bOQ", scan(0x3C)},    {"\x1bOR", scan(0x3D)},
      {"\x1bOS", scan(0x3E)},    {"\x1b[11~", scan(0x3B)},  {"\x1b[12~", scan(0x3C)},
      {"\x1b[13~", scan(0x3D)},  {"\x1b[14~", scan(0x3E)},  {"\x1b[15~", scan(0x3F)},
      {"\x1b[17~", scan(0x40)},  {"\x1b[18~", scan(0x41)},  {"\x1b[19~", scan(0x42)},
      {"\x1b[20~", scan(0x43)},  {"\x1b[21~", scan(0x44)},  {"\x1b[23~", scan(0x85)},
      {"\x1b[24~", scan(0x86)},  {"\x1b[[A", scan(0x3B)},   {"\x1b[[E", scan(0x3F)},
      {"\x1b[A", scan(0x48)},    {"\x1b[B", scan(0x50)},    {"\x1b[C", scan(0x4D)},
      {"\x1b[D", scan(0x4B)},    {"\x1b[H", scan(0x47)},    {"\x1b[F", scan(0x4F)},
      {"\x1bOA", scan(0x48)},    {"\x1bOH", scan(0x47)},    {"\x1bOF", scan(0x4F)},
      {"\x1b[1~", scan(0x47)},   {"\x1b[2~", scan(0x52)},   {"\x1b[3~", scan(0x53)},
      {"\x1b[4~", scan(0x4F)},   {"\x1b[5~", scan(0x49)},   {"\x1b[6~", scan(0x51)},
      {"\x1b[7~", scan(0x47)},   {"\x1b[8~", scan(0x4F)},   {"\x1b[1;5A", scan(0x48)},
      {"\x1b[1;2P", scan(0x3B)}, {"\x1b[3;5~", scan(0x53)}, {"\x1b[15;2~", scan(0x3F)},
      {"\x1bO5P", scan(0x3B)},   {"\x1b[99~", scan(0)},     {"\x1b[Z", scan(0)},
      {"\x1b[?1;2c", scan(0)},   {"\x1b[<0;3;4M", scan(0)}, {"\x1b[2;5A", scan(0)},
      {"\x1b[[Z", scan(0)},      {"\x1bOx", scan(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(1));
    EXPECT_EQ(decode(c.bytes), std::vector<std::string>{c.key});
  }
}

TEST(KeyDecoder, PlainBytes) {
  EXPECT_EQ(decode("2"), std::vector<std::string>{"2"});
  EXPECT_EQ(decode("\r"), std::vector<std::string>{"\r"});
  EXPECT_EQ(decode("\x7f"), std::vector<std::string>{"\x08"});
  EXPECT_EQ(decode("\x08"), std::vector<std::string>{"\x08"});
  EXPECT_EQ(decode("\x03"), std::vector<std::string>{"\x03"});
  EXPECT_EQ(decode(std::string(1, '\0')), std::vector<std::string>{scan(3)});
  EXPECT_EQ(decode("\x1a"), std::vector<std::string>{"<Z>"});
  EXPECT_EQ(decode("a\x1a"
                   "b"),
            (std::vector<std::string>{"a", "<Z>", "b"}));
}

TEST(KeyDecoder, LoneEscapeComesOutOnFlush) {
  KeyDecoder decoder;
  std::vector<DecodedKey> keys;
  decoder.feed(0x1B, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.pending());
  decoder.flush(keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].text, "\x1b");
  EXPECT_FALSE(decoder.pending());
  decoder.flush(keys);
  EXPECT_EQ(keys.size(), 1u);
  // Two Escapes in a row, and an Escape before a control byte, are separate keys.
  EXPECT_EQ(decode("\x1b\x1b"), (std::vector<std::string>{"\x1b", "\x1b"}));
  EXPECT_EQ(decode("\x1b\r"), (std::vector<std::string>{"\x1b", "\r"}));
}

// Escape and a printable byte at once is what Alt and that key send: one key with the PC's Alt
// scan code, never the Escape that quits (Alt+Q and Alt+2 list on).
TEST(KeyDecoder, AltAndAKeyIsOneKey) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1bx", scan(0x2D)}, {"\x1bX", scan(0x2D)}, {"\x1bq", scan(0x10)},
      {"\x1b" "2", scan(0x79)}, {"\x1b" "0", scan(0x81)}, {"\x1b=", scan(0x83)},
      {"\x1b!", scan(0)},    {"\x1b ", scan(0)},
  };
  for (const auto& [bytes, key] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(decode(bytes), std::vector<std::string>{key});
  }
  EXPECT_EQ(decode("\x1bxq"), (std::vector<std::string>{scan(0x2D), "q"}));
}

TEST(KeyDecoder, SequenceSplitAcrossFeedsIsOneKey) {
  // The decoder keeps its state between bytes however the reads split them; only flush() ends
  // a sequence early.
  KeyDecoder decoder;
  std::vector<DecodedKey> keys;
  for (char byte : std::string("\x1b[2")) decoder.feed(static_cast<std::uint8_t>(byte), keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.pending());
  for (char byte : std::string("4~1")) decoder.feed(static_cast<std::uint8_t>(byte), keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].text, scan(0x86));
  EXPECT_EQ(keys[1].text, "1");
}

TEST(KeyDecoder, CutOrBrokenSequenceIsOneUnknownKey) {
  EXPECT_EQ(decode("\x1b["), std::vector<std::string>{scan(0)});
  EXPECT_EQ(decode("\x1b[1;"), std::vector<std::string>{scan(0)});
  EXPECT_EQ(decode("\x1bO"), std::vector<std::string>{scan(0)});
  // A control byte cannot continue a sequence: the sequence is one key, the byte another.
  EXPECT_EQ(decode("\x1b[1\x03"), (std::vector<std::string>{scan(0), "\x03"}));
  EXPECT_EQ(decode("\x1b[\r"), (std::vector<std::string>{scan(0), "\r"}));
  // An overlong parameter list is still one key.
  EXPECT_EQ(decode("\x1b[" + std::string(100, '1') + "~2"),
            (std::vector<std::string>{scan(0), "2"}));
}

TEST(KeyDecoder, HeldBytesCountWhatWaitsAndStayBounded) {
  KeyDecoder decoder;
  std::vector<DecodedKey> keys;
  const std::string start = "\x1b[1;5";
  for (char byte : start) decoder.feed(static_cast<std::uint8_t>(byte), keys);
  EXPECT_EQ(decoder.heldBytes(), start.size());
  for (int i = 0; i < 10000; ++i) decoder.feed('1', keys);
  EXPECT_LE(decoder.heldBytes(), 64u);
  decoder.feed(0xC3, keys);  // breaks the sequence off and starts a character
  EXPECT_EQ(decoder.heldBytes(), 1u);
  decoder.flush(keys);
  EXPECT_EQ(decoder.heldBytes(), 0u);
  EXPECT_TRUE(keys.size() == 2 && keys[0].text == scan(0) && keys[1].text == scan(0));
}

TEST(KeyDecoder, Utf8CharacterIsOneKey) {
  EXPECT_EQ(decode("\xC3\xA9"), std::vector<std::string>{"\x82"});       // é
  EXPECT_EQ(decode("\xC2\xA3"), std::vector<std::string>{"\x9C"});       // £
  EXPECT_EQ(decode("\xE2\x82\xAC"), std::vector<std::string>{scan(0)});  // € is not in 437
  EXPECT_EQ(decode("\xF0\x9F\x98\x80"
                   "2"),
            (std::vector<std::string>{scan(0), "2"}));
  // Malformed: a stray continuation byte, a lead byte broken off by another key, one cut off.
  EXPECT_EQ(decode("\x80"), std::vector<std::string>{scan(0)});
  EXPECT_EQ(decode("\xC3"
                   "2"),
            (std::vector<std::string>{scan(0), "2"}));
  EXPECT_EQ(decode("\xE2\x82", false), std::vector<std::string>{});
  EXPECT_EQ(decode("\xE2\x82"), std::vector<std::string>{scan(0)});
}

}  // namespace
}  // namespace dtk
