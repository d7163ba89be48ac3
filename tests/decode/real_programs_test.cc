// Real programs: every tokenized file is decoded to its end, and the ASCII twins, saved by the
// interpreter from the same programs, are compared with the listing line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/keyword_tables.h"
#include "decode/line_decoder.h"
#include "decode/program_reader.h"
#include "decode/unprotecting_source.h"
#include "base/run_end.h"
#include "support/memory_source.h"

namespace dtk {
namespace {

namespace fs = std::filesystem;

const fs::path kPrograms = DTK_SHARED_PROGRAMS;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


struct ListedLine {
  std::uint16_t number;
  std::string text;
};

struct Listing {
  bool binary = false;
  RunEnd end = RunEnd::Finished;
  std::vector<ListedLine> lines;
};

Listing listBytes(const std::string& bytes, bool unprotect) {
  static const LineTexts texts(loadKeywordTables());
  testing::MemorySource file(bytes);
  UnprotectingSource source(file, unprotect);
  ProgramReader reader(source);
  Listing listing;
  listing.binary = reader.readHeader();
  if (!listing.binary) return listing;
  LineDecoder decoder(reader, texts);
  try {
    while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
      listing.lines.push_back({*number, std::string(decoder.decodeLine(*number))});
    }
  } catch (const RunEnded& ended) {
    listing.end = ended.end;
  }
  return listing;
}

Listing list(const fs::path& path, bool unprotect = false) {
  return listBytes(readFile(path), unprotect);
}

std::vector<std::string> twinLines(const fs::path& path) {
  std::vector<std::string> lines;
  const std::string text = readFile(path);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\x1A')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What the interpreter's text save shows differently for the same stored bytes: WHILE is stored
// with a "+" token after it, and a typed ":ELSE" is stored as two colons before ELSE.
std::string normalized(std::string text) {
  for (std::size_t at; (at = text.find("WHILE+")) != std::string::npos;) text.erase(at + 5, 1);
  for (std::size_t at; (at = text.find("::ELSE")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// Some twins have blanks that the tokenized file does not store (after PRINT, after the line
// number). Strings must still match exactly.
std::string withoutBlanksOutsideStrings(const std::string& text) {
  std::string result;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c != ' ' || quoted) result += c;
  }
  return result;
}

TEST(RealPrograms, EveryTokenizedFileListsToItsEnd) {
  const fs::path dir = kPrograms / "tokenized";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
  int files = 0;
  for (const fs::path& path : filesIn(dir)) {
    SCOPED_TRACE(path.filename().string());
    const Listing listing = list(path);
    EXPECT_TRUE(listing.binary);
    EXPECT_EQ(listing.end, RunEnd::Finished);
    if (path.filename() == "SF_ADD.BAS")
      EXPECT_TRUE(listing.lines.empty());
    else
      EXPECT_FALSE(listing.lines.empty());
    ++files;
  }
  EXPECT_GT(files, 0);
}

// A remark typed as ":REM" is stored as colon, REM and the remark's own first character. Every
// such remark in the real programs lists whole: ":REM" and every byte stored up to the line's end.
TEST(RealPrograms, ColonRemRemarksKeepEveryCharacter) {
  const fs::path dir = kPrograms / "tokenized";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
  int remarks = 0;
  for (const char* name : {"ANALYSIS.BAS", "DATAFICH.BAS", "VIDFUS.BAS"}) {
    SCOPED_TRACE(name);
    const std::string bytes = readFile(dir / name);
    const Listing listing = list(dir / name);
    for (std::size_t at = bytes.find("\x3A\x8F"); at != std::string::npos;
         at = bytes.find("\x3A\x8F", at + 2)) {
      if (static_cast<std::uint8_t>(bytes[at + 2]) == 0xD9) continue;
      // 0x3A can also be the high byte of a line number whose line starts with REM.
      const unsigned number = static_cast<std::uint8_t>(bytes[at - 1]) | 0x3A00u;
      if (std::any_of(listing.lines.begin(), listing.lines.end(), [&](const ListedLine& l) {
            return l.number == number && l.text.starts_with(std::to_string(number) + " REM");
          })) {
        continue;
      }
      const std::string stored = bytes.substr(at + 2, bytes.find('\0', at) - (at + 2));
      SCOPED_TRACE(stored);
      const std::string expected = ":REM" + stored;
      EXPECT_TRUE(std::any_of(listing.lines.begin(), listing.lines.end(), [&](const ListedLine& l) {
        return l.text.size() >= expected.size() &&
               l.text.compare(l.text.size() - expected.size(), expected.size(), expected) == 0;
      }));
      ++remarks;
    }
  }
  EXPECT_EQ(remarks, 4);
}

// A remark is kept as typed: its letters of code page 437 list as themselves, never as the
// keywords of their codes ("donn\x82es" once listed as "donnFORes").
TEST(RealPrograms, RemarksListAsStored) {
  const fs::path dir = kPrograms / "tokenized";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
  struct Expected {
    const char* file;
    std::uint16_t number;
    std::string text;
  };
  const Expected lines[] = {
      {"DUNNETT2.BAS", 700, "700 REM *************************** Entree des donn\x82" "es"},
      {"DUNNETT2.BAS", 8500, "8500 REM *************** Correction des donn\x82" "es"},
      {"TRACEY.BAS", 39,
       "39 REM ------------- convertion binaire ====> code caract\x8Are CHR$() ------------"},
      {"FRAC2.BAS", 230,
       "230 REM ========================= Param\x8Atres ==================================="},
  };
  for (const Expected& expected : lines) {
    SCOPED_TRACE(expected.file);
    const Listing listing = list(dir / expected.file);
    EXPECT_EQ(listing.end, RunEnd::Finished);
    const auto line = std::find_if(listing.lines.begin(), listing.lines.end(),
                                   [&](const ListedLine& l) { return l.number == expected.number; });
    ASSERT_NE(line, listing.lines.end());
    EXPECT_EQ(line->text, expected.text);
  }
}

TEST(RealPrograms, ProtectedFilesAreNotBinaryWithoutDeciphering) {
  const fs::path dir = kPrograms / "protected";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
  for (const fs::path& path : filesIn(dir)) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_FALSE(list(path).binary);
  }
}

// Deciphered, each protected program lists to its own end link: the same lines come out when
// its plain bytes are followed by more non-zero bytes, which a listing that ran into the zeros
// past the end of the file would have taken for another record.
TEST(RealPrograms, ProtectedFilesListToTheirEndLinkDeciphered) {
  const fs::path dir = kPrograms / "protected";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
  int files = 0;
  for (const fs::path& path : filesIn(dir)) {
    SCOPED_TRACE(path.filename().string());
    const Listing listing = list(path, true);
    EXPECT_TRUE(listing.binary);
    EXPECT_EQ(listing.end, RunEnd::Finished);
    EXPECT_GT(listing.lines.size(), 10u);

    testing::MemorySource file(readFile(path));
    UnprotectingSource source(file, true);
    std::string plain;
    std::uint8_t buffer[256];
    while (const std::size_t got = source.read(buffer, sizeof buffer)) {
      plain.append(buffer, buffer + got);
    }
    const Listing again = listBytes(plain + std::string(8, '\x41'), false);
    EXPECT_EQ(again.end, RunEnd::Finished);
    ASSERT_EQ(again.lines.size(), listing.lines.size());
    for (std::size_t i = 0; i < listing.lines.size(); ++i) {
      EXPECT_EQ(again.lines[i].text, listing.lines[i].text);
    }
    ++files;
  }
  EXPECT_EQ(files, 3);
}

TEST(RealPrograms, CodedListsExactlyAsUncoded) {
  const fs::path coded = kPrograms / "protected" / "CODED.BAS";
  const fs::path uncoded = kPrograms / "tokenized" / "UNCODED.BAS";
  if (!fs::exists(coded) || !fs::exists(uncoded)) GTEST_SKIP() << "the pair is absent";
  const Listing deciphered = list(coded, true);
  const Listing plain = list(uncoded);
  EXPECT_EQ(deciphered.end, RunEnd::Finished);
  ASSERT_EQ(deciphered.lines.size(), plain.lines.size());
  for (std::size_t i = 0; i < plain.lines.size(); ++i) {
    EXPECT_EQ(deciphered.lines[i].number, plain.lines[i].number);
    EXPECT_EQ(deciphered.lines[i].text, plain.lines[i].text);
  }
}

// 0xFE 0xA4 and 0xFE 0xA5, past the end of the FE table, are NOISE and PCOPY in the programs
// written for the machines that have those statements.
TEST(RealPrograms, NoiseAndPcopyListByName) {
  const fs::path dir = kPrograms / "tokenized";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
  int noise = 0;
  int pcopy = 0;
  for (const char* name : {"JRMUSIC8.BAS", "MIDNIGHT.BAS", "VIDFUS.BAS", "PIX1000F.BAS"}) {
    SCOPED_TRACE(name);
    const Listing listing = list(dir / name);
    EXPECT_EQ(listing.end, RunEnd::Finished);
    for (const ListedLine& line : listing.lines) {
      if (line.text.find("NOISE ") != std::string::npos) ++noise;
      if (line.text.find("PCOPY ") != std::string::npos) ++pcopy;
    }
  }
  EXPECT_EQ(noise, 8);
  EXPECT_EQ(pcopy, 68);
}

TEST(RealPrograms, ListingsMatchTheirAsciiTwins) {
  const fs::path dir = kPrograms / "ascii";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
  int compared = 0;
  int backslashLines = 0;
  int paletteLines = 0;
  int blankDifferences = 0;
  for (const fs::path& twinPath : filesIn(dir)) {
    const std::string name = twinPath.filename().string();
    SCOPED_TRACE(name);
    const Listing listing = list(kPrograms / "tokenized" / name);
    const std::vector<std::string> twin = twinLines(twinPath);
    ASSERT_EQ(listing.lines.size(), twin.size());
    for (std::size_t i = 0; i < twin.size(); ++i) {
      const ListedLine& line = listing.lines[i];
      SCOPED_TRACE(line.text);
      const std::string number = std::to_string(line.number);
      ASSERT_EQ(twin[i].substr(0, twin[i].find(' ')), number);
      // Float constants have their own forms and suffixes here; lines with "!" or "#" are left out.
      if (line.text.find_first_of("!#") != std::string::npos) continue;
      ++compared;
      const std::string listed = normalized(line.text);
      const std::string saved = normalized(twin[i]);
      if (listed == saved) {
        if (line.text.find('\\') != std::string::npos) ++backslashLines;
        if (line.text.find("PALETTE") != std::string::npos) ++paletteLines;
      } else {
        EXPECT_EQ(withoutBlanksOutsideStrings(listed), withoutBlanksOutsideStrings(saved));
        ++blankDifferences;
      }
    }
  }
  EXPECT_GT(compared, 1000);
  EXPECT_LT(blankDifferences * 100, compared);
  EXPECT_GT(backslashLines, 0);
  EXPECT_GT(paletteLines, 0);
}

}  // namespace
}  // namespace dtk
