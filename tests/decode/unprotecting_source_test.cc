#include "decode/unprotecting_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "decode/keyword_tables.h"
#include "decode/line_decoder.h"
#include "decode/program_reader.h"
#include "support/memory_source.h"
#include "support/program_builder.h"
#include "support/protected_program.h"

namespace dtk {
namespace {

namespace fs = std::filesystem;
using testing::enciphered;
using testing::MemorySource;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything the source hands out, asked for in pieces of `ask` bytes.
std::string drain(ByteSource& source, std::size_t ask = 128) {
  std::string out;
  std::vector<std::uint8_t> buffer(ask);
  while (const std::size_t got = source.read(buffer.data(), buffer.size())) {
    out.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  return out;
}

// Everything the source lends, piece after piece.
std::string drainLent(ByteSource& source) {
  std::string out;
  while (const std::optional<ByteSource::Held> held = source.lend()) {
    if (held->size == 0) break;
    out.append(held->bytes, held->bytes + held->size);
  }
  return out;
}

std::string deciphered(const std::string& file, std::size_t maxRead = 0, std::size_t ask = 128) {
  MemorySource memory(file, maxRead);
  UnprotectingSource source(memory, true);
  return drain(source, ask);
}

// The same, lent in pieces of maxRead bytes and deciphered where they lie.
std::string decipheredLent(const std::string& file, std::size_t maxRead) {
  MemorySource memory(file, maxRead, true);
  UnprotectingSource source(memory, true);
  return drainLent(source);
}

// The record loop over a source: every listed line, then how it ended.
std::vector<std::string> list(ByteSource& source) {
  static const LineTexts texts(loadKeywordTables());
  ProgramReader reader(source);
  if (!reader.readHeader()) return {"not binary"};
  LineDecoder decoder(reader, texts);
  std::vector<std::string> lines;
  try {
    while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
      lines.emplace_back(decoder.decodeLine(*number));
    }
    lines.push_back("finished");
  } catch (const RunEnded& ended) {
    lines.push_back(ended.end == RunEnd::FileError ? "file error" : "other ending");
  }
  return lines;
}

TEST(UnprotectingSource, KeyDerivesAgainFromTheKnownPair) {
  const fs::path programs = DTK_SHARED_PROGRAMS;
  const fs::path plainPath = programs / "tokenized" / "UNCODED.BAS";
  const fs::path codedPath = programs / "protected" / "CODED.BAS";
  if (!fs::exists(plainPath) || !fs::exists(codedPath)) GTEST_SKIP() << "the pair is absent";
  const std::string plain = readFile(plainPath);
  const std::string coded = readFile(codedPath);
  ASSERT_GT(plain.size(), kProtectionPeriod + 1);
  ASSERT_GE(coded.size(), plain.size());
  ASSERT_EQ(static_cast<std::uint8_t>(coded[0]), kProtectedHeader);

  // key = (stored - (11 - n mod 11)) XOR (plain - (13 - n mod 13)): one value for each phase.
  std::vector<std::set<int>> derived(kProtectionPeriod);
  for (std::size_t n = 0; n + 1 < plain.size(); ++n) {
    const auto stored = static_cast<std::uint8_t>(coded[n + 1] - (11 - n % 11));
    const auto wanted = static_cast<std::uint8_t>(plain[n + 1] - (13 - n % 13));
    derived[n % kProtectionPeriod].insert(stored ^ wanted);
  }
  for (std::size_t k = 0; k < kProtectionPeriod; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(derived[k].size(), 1u);
    EXPECT_EQ(*derived[k].begin(), kProtectionKey[k]);
  }
  EXPECT_EQ(deciphered(coded).substr(0, plain.size()), plain);
}

TEST(UnprotectingSource, RoundTripInReadsOfAnySize) {
  std::string everyByte = "\xFF";
  for (int b = 0; b < 256 * 3; ++b) everyByte += static_cast<char>(b);
  const std::string programs[] = {
      testing::programBytes({{10, "\x91 \"HELLO\""}, {20, "\x89 \x0E\x0A"}}),
      everyByte,
      testing::numberedProgram(8000),  // longer than 64 KiB
  };
  for (const std::string& plain : programs) {
    SCOPED_TRACE(plain.size());
    const std::string file = enciphered(plain);
    ASSERT_NE(file, plain);
    for (const std::size_t maxRead : {1, 2, 142, 143, 144, 0}) {
      SCOPED_TRACE(maxRead);
      EXPECT_EQ(deciphered(file, maxRead), plain);
      EXPECT_EQ(decipheredLent(file, maxRead), plain);
    }
    EXPECT_EQ(deciphered(file, 0, 1), plain);
    EXPECT_EQ(deciphered(file, 0, 300), plain);
  }
}

TEST(UnprotectingSource, OtherFilesAndTheOptionOffPassThrough) {
  const std::string program = testing::numberedProgram(20);
  const std::string protectedProgram = enciphered(program);
  struct Case {
    const char* name;
    std::string file;
    bool decipher;
    std::string expected;
  };
  const Case cases[] = {
      {"protected, option off", protectedProgram, false, protectedProgram},
      {"tokenized, option on", program, true, program},
      {"text, option on", "10 PRINT 1\r\n", true, "10 PRINT 1\r\n"},
      {"empty, option on", "", true, ""},
      {"header alone", "\xFE", true, "\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource memory(c.file, 7);
    UnprotectingSource source(memory, c.decipher);
    EXPECT_EQ(drain(source), c.expected);
    MemorySource lending(c.file, 7, true);
    UnprotectingSource lent(lending, c.decipher);
    EXPECT_EQ(drainLent(lent), c.expected);
  }
}

// Deciphering goes byte by byte, so a protected file cut anywhere lists as the plain file cut at
// the same place; the zeros past the cut are the reader's and are not deciphered (a cut after one
// link byte lists the line "0 ").
TEST(UnprotectingSource, CutAnywhereListsAsThePlainProgramCutThere) {
  const std::string plain = testing::programBytes(
      {{10, "\x91 \"AB\";\x1C\xFF\xFF"}, {20, "\xFE\xA4 \x16"}, {30, ":\x8F\xD9 note"}});
  const std::string file = enciphered(plain);
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    SCOPED_TRACE(cut);
    MemorySource plainMemory(plain.substr(0, cut));
    MemorySource fileMemory(file.substr(0, cut), 5);
    UnprotectingSource source(fileMemory, true);
    const std::vector<std::string> listed = list(plainMemory);
    EXPECT_EQ(list(source), listed);
    // Lent to the reader in pieces, each deciphered where it lies.
    MemorySource lending(file.substr(0, cut), 5, true);
    UnprotectingSource lent(lending, true);
    EXPECT_EQ(list(lent), listed);
  }
  MemorySource oneLinkByte(file.substr(0, 2));
  UnprotectingSource source(oneLinkByte, true);
  EXPECT_EQ(list(source), (std::vector<std::string>{"0 ", "finished"}));
}

}  // namespace
}  // namespace dtk
