#include "decode/line_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "decode/keyword_tables.h"
#include "base/failure_places.h"
#include "base/run_end.h"
#include "support/memory_source.h"

namespace dtk {
namespace {

using Bytes = std::vector<std::uint8_t>;


const KeywordTables& tables() {
  static const KeywordTables t = loadKeywordTables();
  return t;
}

const LineTexts& texts() {
  static const LineTexts t(tables());
  return t;
}

constexpr char kFileError[] = "<FileError>";
constexpr char kFailure[] = "<Failure>";

// Decodes `body` as the body of line 10. A marker byte after the body checks that the decoder
// stops exactly at the line's end.
std::string decode(Bytes body, bool expectMarkerNext = true) {
  constexpr std::uint8_t kMarker = 0x5A;
  body.push_back(0x00);
  body.push_back(kMarker);
  testing::MemorySource source(std::move(body));
  ProgramReader reader(source);
  LineDecoder decoder(reader, texts());
  try {
    std::string line(decoder.decodeLine(10));
    if (expectMarkerNext) {
      EXPECT_EQ(reader.nextByte(), kMarker) << "line did not end at its zero";
    }
    return line;
  } catch (const RunEnded& ended) {
    if (ended.end == RunEnd::FileError) return kFileError;
    if (ended.end == RunEnd::Failure && ended.message == FailureMessage::IllegalFunctionCall &&
        ended.place == places::kLineLength) {
      return kFailure;
    }
    return "<other ending>";
  }
}

struct Case {
  const char* name;
  Bytes body;
  std::string text;
};

TEST(LineDecoder, Lines) {
  const Case cases[] = {
      {"empty line", {}, "10 "},
      {"characters", {'A', ' ', '1', 0x7F, '~'}, "10 A 1\x7F~"},
      {"keywords",
       {0x8B, ' ', 'A', 0xE7, 0x12, ' ', 0xCD, ' ', 0x0E, 0x14, 0x00},
       "10 IF A=1 THEN 20"},
      {"colon at the end", {'A', ':'}, "10 A:"},
      {"colon rem apostrophe", {':', 0x8F, 0xD9, 'h', 'i'}, "10 'hi"},
      // A remark typed as ":REM": nothing of it is dropped.
      {"colon rem then text", {'C', 'L', 'S', ':', 0x8F, ' ', 'S', 'I', 'D', 'E'}, "10 CLS:REM SIDE"},
      {"colon remark", {':', 0x8F, 'A', 'R', 'K'}, "10 :REMARK"},
      {"colon rem then a keyword code", {':', 0x8F, 0x81, '"', ':'}, "10 :REM\x81\":"},
      {"colon rem then line end", {'A', ':', 0x8F}, "10 A:REM"},
      {"colon else", {'A', ':', 0xA1, 'B'}, "10 AELSEB"},
      {"two colons then rem", {':', ':', 0x8F, 0xD9}, "10 ::REM'"},
      {"three colons then rem", {':', ':', ':', 0x8F, 0xD9, 'z'}, "10 ::'z"},
      {"colon then string", {':', '"', 'a', ':', 0x8F, '"', 0x81}, "10 :\"a:\x8F\"END"},
      {"colon then constant", {':', 0x11}, "10 :0"},
      {"colon then nothing byte", {':', 0x80, 'A'}, "10 :A"},
      {"colon then malformed", {':', 0x05}, kFileError},
      {"unclosed string", {0x91, '"', 'a', 'b'}, "10 PRINT\"ab"},
      {"string copies everything",
       {'"', 0x80, 0xFF, 0x0B, 0x01, 0x0D, ':', 0x8F, 0xF4, '"', 0x81},
       "10 \"\x80\xFF\x0B\x01\x0D:\x8F\xF4\"END"},
      {"remark copies everything",
       {':', 0x8F, 0xD9, '"', 0x01, 0xFD, ':', 0xFF},
       "10 '\"\x01\xFD:\xFF"},
      {"string then colon rem", {'"', 'a', '"', ':', 0x8F, 0xD9, 'r'}, "10 \"a\"'r"},
      {"apostrophe code alone", {0xD9, 'x', 0x81}, "10 'xEND"},
      {"bytes that list as nothing",
       {0x80, 'A', 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC},
       "10 A"},
      {"integer division", {'A', 0xF4, 'B'}, "10 A\\B"},
      {"fe 81", {0xFE, 0x81}, "10 FILES"},
      {"ff 96", {0xFF, 0x96, '(', 0x0F, 65, ')'}, "10 CHR$(65)"},
      {"fd 86", {0xFD, 0x86}, "10 MKD$"},
      {"palette", {0xFE, 0x9F, ' ', 0x11}, "10 PALETTE 0"},
      {"noise and pcopy", {0xFE, 0xA4, ' ', 0x16, ':', 0xFE, 0xA5, ' ', 0x12}, "10 NOISE 5:PCOPY 1"},
      {"past a table", {0xFD, 0x87, 0xFF, 0xFF}, "10 NUNU"},
      {"prefix then zero", {0xFD, 0x00}, kFileError},
      {"prefix then 80", {0xFF, 0x80}, kFileError},
      {"prefix then quote", {0xFE, '"'}, kFileError},
      {"constant code 0D", {0x0D, 0x01}, kFileError},
      {"constant code 10", {0x10}, kFileError},
      {"constant code 1B", {0x1B}, kFileError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.body, c.text != kFileError), c.text);
  }
}

// A remark, and DATA items up to a colon outside quotes, are kept as typed: their bytes are
// characters, the codes 0x01..0x0A among them, never keywords, constants or errors.
TEST(LineDecoder, RemarksAndDataAsStored) {
  const Case cases[] = {
      {"rem without colon", {0x8F, ' ', '"', 0x81, '"', 0x81, 0x0F, 7}, "10 REM \"\x81\"\x81\x0F\x07"},
      {"rem control bytes", {0x8F, ' ', 0x05, 0x01, 0x0A, 0x0D, 0x1B, 0xFD}, "10 REM \x05\x01\x0A\x0D\x1B\xFD"},
      {"rem high bytes", {0x8F, ' ', 'd', 'o', 'n', 'n', 0x82, 'e', 's'}, "10 REM donn\x82" "es"},
      {"rem then apostrophe code", {0x8F, 0xD9, 'x', 0xD9, 0x81}, "10 REM'x\xD9\x81"},
      {"rem keeps colon rem and else", {0x8F, 'a', ':', 0x8F, 0xD9, ':', 0xA1}, "10 REMa:\x8F\xD9:\xA1"},
      {"rem at the line end", {'A', 0x8F}, "10 AREM"},
      {"rem after a keyword", {0x91, 0x8F, 0x91}, "10 PRINTREM\x91"},
      {"two colons, rem, text", {':', ':', 0x8F, ' ', 0x81}, "10 ::REM \x81"},
      {"data items", {0x84, ' ', '1', ',', 0x91}, "10 DATA 1,\x91"},
      {"data high bytes", {0x84, ' ', 0x82, 0x80, 0x8A, 0x8A, 0x88, 0x80}, "10 DATA \x82\x80\x8A\x8A\x88\x80"},
      {"data control and constant codes", {0x84, 0x01, 0x0A, 0x0B, 0x0D, 0x1C, 0x11}, "10 DATA\x01\x0A\x0B\x0D\x1C\x11"},
      {"data prefix byte at the end", {0x84, 0xFD}, "10 DATA\xFD"},
      {"data to a colon", {0x84, 'A', 0x82, ':', 0x91, ' ', 0x12}, "10 DATAA\x82:PRINT 1"},
      {"data colon in quotes", {0x84, '"', ':', 0x81, '"', ',', 0x82, ':', 0x81}, "10 DATA\":\x81\",\x82:END"},
      {"data after a string", {0x84, '"', 'a', '"', 0x81}, "10 DATA\"a\"\x81"},
      {"data unclosed string", {0x84, '"', 'a', ':', 0x81}, "10 DATA\"a:\x81"},
      {"data colon rem apostrophe", {0x84, '1', ':', 0x8F, 0xD9, 'c', 0x81}, "10 DATA1'c\x81"},
      {"data colon rem text", {0x84, '1', ':', 0x8F, 'c'}, "10 DATA1:REMc"},
      {"data two colons", {0x84, '1', ':', ':', 0x8F, 0xD9}, "10 DATA1::REM'"},
      {"data colon else", {0x84, '1', ':', 0xA1, 0x81}, "10 DATA1ELSEEND"},
      {"data colon at the line end", {0x84, '1', ':'}, "10 DATA1:"},
      {"data colon then malformed", {0x84, '1', ':', 0x05}, kFileError},
      {"data then data", {0x84, '1', ':', 0x84, 0x81}, "10 DATA1:DATA\x81"},
      {"data after a colon", {':', 0x84, 'x', 0x81}, "10 :DATAx\x81"},
      {"data code in a string", {'"', 0x84, '"', 0x81}, "10 \"\x84\"END"},
      {"data then a string after the colon", {0x84, '1', ':', '"', 0x81, '"', 0x81}, "10 DATA1:\"\x81\"END"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.body, c.text != kFileError), c.text);
  }
}

// The copies of DATA items, strings and remarks go on across the end of the reader's buffer: the
// colon or quote that ends them is found wherever it falls.
TEST(LineDecoder, DataAndRemarksAcrossTheReadersBuffer) {
  for (std::size_t n = ProgramReader::kChunkSize - 24; n <= ProgramReader::kChunkSize + 8; ++n) {
    SCOPED_TRACE(n);
    Bytes data{0x84};
    data.insert(data.end(), n, 'A');
    data.insert(data.end(), {'"', ':', 0x81, '"', ':', 0x91, ':', ':', 0x8F, ' ', 0x81});
    EXPECT_EQ(decode(data), "10 DATA" + std::string(n, 'A') + "\":\x81\":PRINT::REM \x81");
    Bytes remark{0x8F};
    remark.insert(remark.end(), n, 'B');
    remark.insert(remark.end(), {':', 0x84});
    EXPECT_EQ(decode(remark), "10 REM" + std::string(n, 'B') + ":\x84");
  }
}

TEST(LineDecoder, EveryMalformedByteEndsTheRun) {
  for (std::uint8_t b = 0x01; b <= 0x0A; ++b) {
    SCOPED_TRACE(int{b});
    EXPECT_EQ(decode({'A', b, 'B'}, false), kFileError);
  }
}

TEST(LineDecoder, LineNumberStartsTheLine) {
  for (std::uint16_t number : {0, 9, 10, 32768, 65535}) {
    testing::MemorySource source({'X', 0});
    ProgramReader reader(source);
    LineDecoder decoder(reader, texts());
    EXPECT_EQ(decoder.decodeLine(number), std::to_string(number) + " X");
  }
}

TEST(LineDecoder, NoModeCarriesOver) {
  testing::MemorySource source({'"', 'a', 0, ':', 0x8F, 0xD9, 'r', 0, 0x81, ':', 0x81, 0,
                                 0x84, '"', 'd', 0, 0x81, 0, 0x8F, 0, 0x81, 0});
  ProgramReader reader(source);
  LineDecoder decoder(reader, texts());
  EXPECT_EQ(decoder.decodeLine(1), "1 \"a");
  EXPECT_EQ(decoder.decodeLine(2), "2 'r");
  EXPECT_EQ(decoder.decodeLine(3), "3 END:END");
  EXPECT_EQ(decoder.decodeLine(4), "4 DATA\"d");
  EXPECT_EQ(decoder.decodeLine(5), "5 END");
  EXPECT_EQ(decoder.decodeLine(6), "6 REM");
  EXPECT_EQ(decoder.decodeLine(7), "7 END");
}

// "10 " and the body: 32767 characters in all is the longest line.
TEST(LineDecoder, LengthLimit) {
  const std::size_t room = kMaxLineLength - 3;
  struct LimitCase {
    const char* name;
    Bytes prefix;  // what comes before the run of 'A' bytes
    int extra;     // 'A' bytes beyond filling the line to the limit
    Bytes suffix;
    std::string expect;  // empty: the whole line
  };
  const LimitCase cases[] = {
      {"exactly at the limit", {}, 0, {}, ""},
      {"one past", {}, 1, {}, kFailure},
      {"one past, then a malformed byte", {}, 1, {0x01}, kFailure},
      {"at the limit, then a malformed byte", {}, 0, {0x01}, kFileError},
      {"string exactly at the limit", {'"'}, -1, {}, ""},
      {"string one past", {'"'}, 0, {}, kFailure},
      {"remark exactly at the limit", {':', 0x8F, 0xD9}, -1, {}, ""},
      {"remark one past", {':', 0x8F, 0xD9}, 0, {}, kFailure},
      {"colon rem remark exactly at the limit", {':', 0x8F, 'R'}, -5, {}, ""},
      {"colon rem remark one past", {':', 0x8F, 'R'}, -4, {}, kFailure},
      {"rem remark exactly at the limit", {0x8F}, -3, {}, ""},
      {"rem remark one past", {0x8F}, -2, {}, kFailure},
      {"data exactly at the limit", {0x84}, -4, {}, ""},
      {"data one past", {0x84}, -3, {}, kFailure},
      {"data string one past", {0x84, '"'}, -4, {}, kFailure},
      {"keyword crosses the limit", {}, -2, {0x8F}, kFailure},
      {"keyword ends at the limit", {}, -3, {0x8F}, ""},
      {"constant crosses the limit", {}, -1, {0x1C, 0x10, 0x27}, kFailure},
      {"colon crosses the limit", {}, 0, {':', 0x11}, kFailure},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes body = c.prefix;
    body.insert(body.end(), static_cast<std::size_t>(static_cast<int>(room) + c.extra), 'A');
    body.insert(body.end(), c.suffix.begin(), c.suffix.end());
    const std::string got = decode(body, c.expect.empty());
    if (c.expect.empty()) {
      EXPECT_EQ(got.size(), kMaxLineLength);
    } else {
      EXPECT_EQ(got, c.expect);
    }
  }
}

// A run of keywords with no other item is checked once, at its end: a run far past the limit
// still ends the run the same way, and before the malformed byte after it is looked at. RESTORE
// goes through the run of short texts, RANDOMIZE (longer than eight characters) through its own
// path.
TEST(LineDecoder, LongRunOfKeywords) {
  for (const std::uint8_t keyword : {std::uint8_t{0x8C}, std::uint8_t{0xB9}}) {
    const std::size_t width = tables().keywordText(keyword).size();
    ASSERT_EQ(width, keyword == 0xB9 ? 9u : 7u);
    for (const std::size_t count :
         {kMaxLineLength / width - 1, std::size_t{20000}, std::size_t{70000}}) {
      SCOPED_TRACE(::testing::Message() << int{keyword} << " x " << count);
      Bytes body(count, keyword);
      body.push_back(0x01);
      EXPECT_EQ(decode(body, false), count * width + 3 > kMaxLineLength ? kFailure : kFileError);
    }
  }
}

bool allPrintable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

struct Placed {
  std::string text;
  bool plain = false;
};

// Decodes `program` (line 10's body, its zero and what follows it) with decodeLineInto() at an
// odd place of a buffer of the room it asks for. The line must be what decodeLine() gives for the
// same bytes; a line that fails gives the failure's marker.
// lends: the source lends the reader its bytes, as a file read whole does, instead of copying.
Placed decodeInto(const Bytes& program, bool lends = false) {
  std::string expected;
  {
    testing::MemorySource source(program, 0, lends);
    ProgramReader reader(source);
    LineDecoder decoder(reader, texts());
    try {
      expected = decoder.decodeLine(10);
    } catch (const RunEnded& ended) {
      expected = ended.end == RunEnd::FileError ? kFileError : kFailure;
    }
  }
  testing::MemorySource source(program, 0, lends);
  ProgramReader reader(source);
  LineDecoder decoder(reader, texts());
  std::vector<char> buffer(LineDecoder::kRoom + 3, '\x01');
  Placed placed;
  try {
    const DecodedLine line = decoder.decodeLineInto(10, buffer.data() + 3);
    placed.text.assign(buffer.data() + 3, line.end);
    placed.plain = line.plain;
  } catch (const RunEnded& ended) {
    placed.text = ended.end == RunEnd::FileError ? kFileError : kFailure;
  }
  EXPECT_EQ(placed.text, expected);
  return placed;
}

// After the line's zero: a record whose link and number bytes are no printable characters.
Bytes withNextRecord(Bytes body) {
  body.insert(body.end(), {0x00, 0x01, 0x80, 0x0A, 0x00, 0xFF});
  return body;
}

// A line is plain exactly when all its bytes are printable ASCII. Only bytes copied as stored can
// be other bytes; the bytes a copy reads past where it stops (a keyword after a string's quote or
// a DATA item's colon, the next record after the line's zero) are no part of it.
TEST(LineDecoder, PlainLineIsAllPrintable) {
  const Case cases[] = {
      {"keywords and numbers",
       {0x91, ' ', 0x0F, 200, ',', 0x0E, 0x10, 0x27, ',', 0x1C, 1, 2},
       "10 PRINT 200,10000,513"},
      {"space and tilde", {' ', '~', ' '}, "10  ~ "},
      {"delete code", {'A', 0x7F, 'B'}, "10 A\x7F" "B"},
      {"delete code ends the line", {0x91, 0x7F}, "10 PRINT\x7F"},
      {"string then keyword", {'"', 'a', '"', 0x81, 0xFF, 0x96}, "10 \"a\"ENDCHR$"},
      {"string with a high byte", {'"', 'a', 0x82, '"', 0x81}, "10 \"a\x82\"END"},
      {"string with a control byte", {'"', 0x0B, '"'}, "10 \"\x0B\""},
      {"string with delete", {'"', 0x7F}, "10 \"\x7F"},
      {"unclosed plain string", {'"', 'a', 'b'}, "10 \"ab"},
      {"remark then record", {0x8F, ' ', 'h', 'i'}, "10 REM hi"},
      {"remark with a high byte", {0x8F, ' ', 0xC9, 0xCD}, "10 REM \xC9\xCD"},
      {"byte after rem", {0x8F, 0x01}, "10 REM\x01"},
      {"byte after colon rem", {':', 0x8F, 0xB0, 'x'}, "10 :REM\xB0x"},
      {"printable byte after colon rem", {':', 0x8F, 'x', 0x01}, "10 :REMx\x01"},
      {"colon rem alone", {':', 0x8F}, "10 :REM"},
      {"apostrophe remark", {':', 0x8F, 0xD9, 0x9A}, "10 '\x9A"},
      {"data items then keyword", {0x84, ' ', '1', ':', 0x81, ':', 0x8F, 0xD9}, "10 DATA 1:END'"},
      {"data item with a high byte", {0x84, 0x82, ':', 0x81}, "10 DATA\x82:END"},
      {"data string with a high byte",
       {0x84, '"', 0x82, ':', '"', ':', 0x81},
       "10 DATA\"\x82:\":END"},
      {"data string then colon", {0x84, '"', 'a', '"', ':', 0xFE, 0x81}, "10 DATA\"a\":FILES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Placed placed = decodeInto(withNextRecord(c.body));
    EXPECT_EQ(placed.text, c.text);
    EXPECT_EQ(placed.plain, allPrintable(c.text));
  }
}

// Where the odd byte falls in the blocks a copy takes, and in lines longer than 96 bytes: every
// place in strings, remarks and DATA items of up to 120 bytes, and none.
TEST(LineDecoder, OddByteAtEveryPlaceOfACopy) {
  // What opens the copy, and what ends it and follows: a stop, then a keyword past it.
  const std::pair<Bytes, Bytes> copies[] = {{{'"'}, {'"', 0x81}},
                                            {{0x8F}, {0x00, 0x81}},
                                            {{0x84}, {':', 0x81}},
                                            {{0x84, '"'}, {'"', ':', 0x81}}};
  for (const auto& [opener, closer] : copies) {
    for (std::size_t length : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                               std::size_t{33}, std::size_t{97}, std::size_t{120}}) {
      for (std::size_t odd = 0; odd <= length; ++odd) {
        SCOPED_TRACE(::testing::Message() << opener.size() << " " << int{opener.back()} << " "
                                          << length << " " << odd);
        Bytes body = opener;
        for (std::size_t i = 0; i < length; ++i) body.push_back(i == odd ? 0xDB : 'q');
        body.insert(body.end(), closer.begin(), closer.end());
        const Placed placed = decodeInto(withNextRecord(body));
        EXPECT_EQ(placed.plain, odd == length);
      }
    }
  }
}

// A copy crosses the end of the reader's buffer, with the odd byte on either side of it.
TEST(LineDecoder, PlainAcrossTheReadersBuffer) {
  for (std::size_t n = ProgramReader::kChunkSize - 20; n <= ProgramReader::kChunkSize + 4; ++n) {
    for (const std::uint8_t opener : {std::uint8_t{'"'}, std::uint8_t{0x8F}, std::uint8_t{0x84}}) {
      SCOPED_TRACE(::testing::Message() << n << " " << int{opener});
      Bytes body{opener};
      body.insert(body.end(), n, 'A');
      const Placed plain = decodeInto(withNextRecord(body));
      EXPECT_TRUE(plain.plain);
      EXPECT_EQ(plain.text.size(), 3 + (opener == 0x8F ? 3 : opener == 0x84 ? 4 : 1) + n);
      body.push_back(0x80);
      body.insert(body.end(), 10, 'A');
      EXPECT_FALSE(decodeInto(withNextRecord(body)).plain);
    }
  }
}

// The longest line, plain or not, and one past it, which fails as decodeLine() fails.
TEST(LineDecoder, PlainAtTheLengthLimit) {
  const std::size_t room = kMaxLineLength - 4;  // "10 " and the quote
  for (const std::uint8_t last : {std::uint8_t{'A'}, std::uint8_t{0xB3}}) {
    Bytes body{'"'};
    body.insert(body.end(), room - 1, 'A');
    body.push_back(last);
    const Placed placed = decodeInto(withNextRecord(body));
    EXPECT_EQ(placed.text.size(), kMaxLineLength);
    EXPECT_EQ(placed.plain, last == 'A');
    body.push_back('A');
    EXPECT_EQ(decodeInto(withNextRecord(body)).text, kFailure);
  }
}

// Lines of random items (every kind of byte, strings, remarks and DATA among them): the line is
// the same, plain exactly when all of it is printable, or fails the same way.
TEST(LineDecoder, PlainOfRandomLines) {
  const Bytes items[] = {{'A'}, {' '}, {'~'}, {':'}, {0x7F}, {0x81}, {0x91}, {0xB9}, {0x11},
                         {0x0F, 0x80}, {0x0E, 0x01, 0x02}, {0x1D, 0, 0, 0x80, 0x81}, {0xFF, 0x96},
                         {'"'}, {0x84}, {0x8F}, {0xD9}, {0xA1}, {0x80}, {0xB0}, {0x01}, {0x0A},
                         {0x0D}, {0x00}};
  std::uint32_t seed = 25;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  int plainLines = 0;
  int oddLines = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes body;
    const std::size_t count = next() % 60;
    for (std::size_t i = 0; i < count; ++i) {
      const Bytes& item = items[next() % std::size(items)];
      body.insert(body.end(), item.begin(), item.end());
    }
    SCOPED_TRACE(round);
    const Placed placed = decodeInto(withNextRecord(body));
    if (placed.text == kFileError || placed.text == kFailure) continue;
    EXPECT_EQ(placed.plain, allPrintable(placed.text));
    ++(placed.plain ? plainLines : oddLines);
  }
  // Both kinds were met often.
  EXPECT_GT(plainLines, 100);
  EXPECT_GT(oddLines, 100);
}

// The line decoded (both forms alike), then whether the reader handed out zeros past the data,
// and the byte it stands on.
struct ReadLine {
  std::string text;
  bool pastData = false;
  std::uint8_t next = 0;
};

ReadLine decodeAndRead(const Bytes& program, bool lends) {
  ReadLine read;
  read.text = decodeInto(program, lends).text;
  testing::MemorySource source(program, 0, lends);
  ProgramReader reader(source);
  LineDecoder decoder(reader, texts());
  std::vector<char> buffer(LineDecoder::kRoom);
  try {
    decoder.decodeLineInto(10, buffer.data());
  } catch (const RunEnded&) {
    // The text says how: decodeInto() gave it.
  }
  read.pastData = reader.wentPastData();
  read.next = reader.nextByte();
  return read;
}

// A constant's value is read where it lies in the reader's buffer (or the window it shows of a
// lent one), wherever that ends among its bytes. In a file cut short inside a constant the
// missing bytes read as zeros, and the reader knows that it handed them out.
TEST(LineDecoder, ConstantsAcrossTheReadersBufferAndCutShort) {
  const Case constants[] = {
      {"octal", {0x0B, 0x08, 0x01}, "&O410"},
      {"hex", {0x0C, 0x34, 0x12}, "&H1234"},
      {"line", {0x0E, 0x40, 0x9C}, "40000"},
      {"byte", {0x0F, 0xC8}, "200"},
      {"integer", {0x1C, 0x00, 0x80}, "-32768"},
      {"single", {0x1D, 0x00, 0x00, 0x80, 0x81}, "-1!"},
      {"double", {0x1F, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D}, ".1#"},
      {"digit", {0x15}, "4"},
  };
  for (const bool lends : {false, true}) {
    SCOPED_TRACE(lends ? "lent" : "copied");
    for (const Case& c : constants) {
      SCOPED_TRACE(c.name);
      for (std::size_t n = ProgramReader::kChunkSize - 12; n <= ProgramReader::kChunkSize + 2; ++n) {
        SCOPED_TRACE(n);
        Bytes body(n, 'A');
        body.insert(body.end(), c.body.begin(), c.body.end());
        body.push_back('B');
        const ReadLine whole = decodeAndRead(withNextRecord(body), lends);
        EXPECT_EQ(whole.text, "10 " + std::string(n, 'A') + c.text + "B");
        EXPECT_FALSE(whole.pastData);
        EXPECT_EQ(whole.next, 0x01) << "not on the next record's link";
      }
      for (std::size_t kept = 1; kept < c.body.size(); ++kept) {
        for (const std::size_t n : {std::size_t{5}, ProgramReader::kChunkSize - kept}) {
          SCOPED_TRACE(::testing::Message() << kept << " of the bytes after " << n);
          Bytes cut(n, 'A');
          cut.insert(cut.end(), c.body.begin(), c.body.begin() + static_cast<std::ptrdiff_t>(kept));
          Bytes zeros = cut;
          zeros.insert(zeros.end(), c.body.size() - kept + 1, 0x00);
          zeros.push_back('Z');
          const ReadLine cutShort = decodeAndRead(cut, lends);
          const ReadLine filled = decodeAndRead(zeros, lends);
          EXPECT_EQ(cutShort.text, filled.text);
          EXPECT_TRUE(cutShort.pastData);
          EXPECT_FALSE(filled.pastData);
          EXPECT_EQ(filled.next, 'Z');
        }
      }
    }
  }
}

}  // namespace
}  // namespace dtk
