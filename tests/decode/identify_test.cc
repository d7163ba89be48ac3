/*
 * Checks identify() by handing it whole files as byte strings and comparing the kind, line count,
 * damage and number order it reports, or the one-line text describe() makes of them. Most tests go
 * through identifyBytes(), which wraps the bytes in a MemorySource and uses the one LineTexts that
 * texts() builds on its first call. The failure test brings its own source, whose second read
 * throws. The last test runs over program files in a folder named at build time and is skipped
 * where that folder is absent.
 */
#include "decode/identify.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/failure_places.h"
#include "base/run_end.h"
#include "decode/keyword_tables.h"
#include "support/memory_source.h"
#include "support/program_builder.h"
#include "support/protected_program.h"

using namespace std::string_literals;

namespace dtk {
namespace {

using testing::programBytes;

const LineTexts& texts() {
  static const LineTexts kTexts(loadKeywordTables());
  return kTexts;
}

// `maxRead` caps how many bytes one read hands over; 0 sets no cap.
Identification identifyBytes(const std::string& bytes, std::size_t maxRead = 0) {
  testing::MemorySource source(bytes, maxRead);
  return identify(source, texts());
}

// Each kind of file and each damage, with the description --identify gives it; read in one
// piece and a byte at a time.
TEST(Identify, DescribesEachKind) {
  const std::string three = testing::numberedProgram(3);
  const std::string noEnd = programBytes({{10, "A"}, {20, "B"}}, false);
  struct Case {
    const char* name;
    // A std::string, because many inputs hold zero bytes, which would end a C string; literals
    // with zeros inside need the `s` suffix for the same reason.
    std::string bytes;
    std::string description;
  };
  const Case cases[] = {
      {"empty", "", "empty"},
      {"empty program", "\xff\0\0\x1a"s, "tokenized BASIC program, 0 lines"},
      {"one line", programBytes({{10, "\x91"}}), "tokenized BASIC program, 1 line"},
      {"usual tail", three + "\x1a\xff\x1a", "tokenized BASIC program, 3 lines"},
      {"long tail", three + "\x1a\x1a\x1a\x1a",
       "tokenized BASIC program, 3 lines, 4 bytes after its end mark"},
      {"header alone", "\xff", "tokenized BASIC program, 0 lines, cut short before its first line"},
      {"no end link", noEnd, "tokenized BASIC program, 2 lines, cut short after line 20"},
      {"half an end link", noEnd + '\0', "tokenized BASIC program, 2 lines, cut short after line 20"},
      {"cut in a line", noEnd.substr(0, noEnd.size() - 2),
       "tokenized BASIC program, 2 lines, cut short after line 20"},
      {"cut in a line head", noEnd.substr(0, 8),
       "tokenized BASIC program, 2 lines, cut short after line 0"},
      {"cut after a prefix", "\xff\x01\x01\x0a\x00" "A\xff"s,
       "tokenized BASIC program, 0 lines, cut short before its first line"},
      {"malformed at the start", programBytes({{10, "\x05"}, {20, "B"}}),
       "tokenized BASIC program, 0 lines, error in file at its start"},
      {"malformed later", programBytes({{10, "A"}, {20, "\x0d"}, {30, "C"}}),
       "tokenized BASIC program, 1 line, error in file after line 10"},
      {"line too long", programBytes({{5, "A"}, {7, "\"" + std::string(40000, 'x')}}),
       "tokenized BASIC program, 1 line, line 7 longer than 32767 characters"},
      {"protected", testing::enciphered(three + "\x1a"),
       "protected BASIC program, 3 lines"},
      {"protected, cut", testing::enciphered(noEnd),
       "protected BASIC program, 2 lines, cut short after line 20"},
      {"QuickBASIC", "\xfc\x01\x02\x03", "QuickBASIC binary program, not listed"},
      {"BSAVE", "\xfd\x00\xb8\x00\x00\x00\x40\x01\x02"s, "BSAVE memory image, 16384 bytes"},
      {"BSAVE of one byte", "\xfd\x00\xb8\x00\x00\x01\x00"s, "BSAVE memory image, 1 byte"},
      {"text, CR LF", "10 PRINT\r\n20 END\r\n\x1a", "BASIC program saved as text, 2 lines, CR LF"},
      {"text, LF", "10 PRINT\n", "BASIC program saved as text, 1 line, LF"},
      {"text, CR", "10 A\r20 B\r30 C", "BASIC program saved as text, 3 lines, CR"},
      {"text, UTF-8", "\xEF\xBB\xBF" "10 A\n", "BASIC program saved as text, 1 line, LF, UTF-8"},
      {"a README", "10 A\nsee the manual\n", "not a BASIC program"},
      {"zeros", std::string(100000, '\0'), "not a BASIC program"},
      {"a photo", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "not a BASIC program"},
  };
  for (const Case& c : cases) {
    // One-byte reads split every link, line number and header between reads, so the result must
    // not depend on how the bytes arrive.
    for (const std::size_t maxRead : {std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + (maxRead ? ", a byte a read" : ""));
      EXPECT_EQ(describe(identifyBytes(c.bytes, maxRead)), c.description);
    }
  }
}

TEST(Identify, LinesCountedAsAListingShowsThem) {
  // A program longer than the reader's buffer, with a long tail: every byte is read.
  const std::string big = testing::numberedProgram(5000) + std::string(20000, '\x1a');
  // Reads of at most 777 bytes make the program and its tail arrive in many pieces. The count
  // after the end must be exactly the 20000 bytes appended, without the end mark itself.
  const Identification found = identifyBytes(big, 777);
  EXPECT_EQ(found.lines, 5000u);
  EXPECT_EQ(found.damage, Damage::None);
  EXPECT_EQ(found.bytesAfterEnd, 20000u);
  EXPECT_TRUE(found.numbersRise);
}

TEST(Identify, NumbersRise) {
  // With no lines there is no pair out of order, so an empty program passes.
  EXPECT_TRUE(identifyBytes("\xff\0\0"s).numbersRise);
  EXPECT_TRUE(identifyBytes(programBytes({{1, "A"}, {2, "B"}, {65535, "C"}})).numbersRise);
  EXPECT_FALSE(identifyBytes(programBytes({{20, "A"}, {10, "B"}})).numbersRise);
  // Equal numbers fail too: each must be greater than the one before.
  EXPECT_FALSE(identifyBytes(programBytes({{10, "A"}, {10, "B"}})).numbersRise);
  // Damaged programs are not whole, whatever their numbers.
  EXPECT_FALSE(identifyBytes(programBytes({{10, "A"}}, false)).numbersRise);
}

// A source that fails after some bytes, as a bad sector does: the failure passes through.
class FailingSource : public ByteSource {
 public:
  explicit FailingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    // The second read throws instead of returning 0, so a caller cannot take the failure for the
    // end of the data.
    if (done_) failRun(FailureMessage::DiskMediaError, places::kProgramRead);
    done_ = true;
    const std::size_t n = std::min(size, bytes_.size());
    std::copy_n(bytes_.data(), n, buffer);
    return n;
  }

 private:
  std::string bytes_;
  bool done_ = false;
};

TEST(Identify, AFailingReadPassesThrough) {
  // The tokenized program is complete with its end mark, yet identify() must still read on to
  // count what follows it, and so meets the failure.
  for (const std::string& bytes : {testing::numberedProgram(2), "10 A\n"s, "\xfd\0\0"s}) {
    FailingSource source(bytes);
    try {
      identify(source, texts());
      // Reached only if identify() returned normally, which would mean it swallowed the failure or
      // never read a second time.
      ADD_FAILURE() << "no failure";
    } catch (const RunEnded& ended) {
      EXPECT_EQ(ended.place, places::kProgramRead);
    }
  }
}

// Every real program is whole, and its ASCII twin says as many lines.
TEST(Identify, RealPrograms) {
  namespace fs = std::filesystem;
  const fs::path programs = DTK_SHARED_PROGRAMS;
  if (!fs::is_directory(programs / "tokenized")) GTEST_SKIP() << "no real programs";
  const auto read = [](const fs::path& path) {
    // Binary mode keeps CR LF pairs and 0x1A bytes as stored.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (const char* folder : {"tokenized", "protected"}) {
    for (const auto& entry : fs::directory_iterator(programs / folder)) {
      SCOPED_TRACE(entry.path().string());
      const Identification found = identifyBytes(read(entry.path()));
      // The folder's first letter picks the expected kind, so another folder in the list would
      // need its own rule here.
      EXPECT_EQ(found.kind, folder[0] == 't' ? FileKind::Tokenized : FileKind::Protected);
      EXPECT_EQ(found.damage, Damage::None);
      EXPECT_TRUE(found.numbersRise);
      const fs::path twin = programs / "ascii" / entry.path().filename();
      // A twin has the same file name in the ascii folder; a program without one is checked only
      // on its own.
      if (!fs::exists(twin)) continue;
      const Identification text = identifyBytes(read(twin));
      EXPECT_EQ(text.kind, FileKind::TextSave);
      EXPECT_EQ(text.lines, found.lines);
    }
  }
}

}  // namespace
}  // namespace dtk
