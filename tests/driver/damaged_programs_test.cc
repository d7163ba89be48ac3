// Programs cut short, in both modes: every cut of a program before the end of its end link is
// listed as before and then reported, with exit status 1; a whole program never is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/identify.h"
#include "decode/keyword_tables.h"
#include "driver/run.h"
#include "driver/text_mode.h"
#include "support/fakes.h"
#include "support/memory_source.h"

namespace dtk {
namespace {

namespace fs = std::filesystem;
using testing::FakeFileSystem;
using testing::FakeKeyboard;
using testing::FakePrinter;
using testing::RecordingPresenter;
using testing::StringSink;

struct Outcome {
  int status;
  std::string output;  // the text mode's
  std::string errors;
};

Outcome textRun(const std::string& bytes, bool unprotect) {
  FakeFileSystem files;
  files.files["P.BAS"] = bytes;
  StringSink out, errors;
  TextHost host{files, out, errors};
  CommandLine line;
  line.text = true;
  line.unprotect = unprotect;
  line.programs = {"P.BAS"};
  const int status = runTextMode(line, host);
  return {status, out.text, errors.text};
}

// Standard output is no terminal: the screen's messages go to standard error too.
Outcome screenRun(const std::string& bytes, bool unprotect, std::string& shown) {
  Screen screen;
  RecordingPresenter presenter;
  FakeKeyboard keyboard;
  FakePrinter printer;
  FakeFileSystem files;
  files.files["P.BAS"] = bytes;
  StringSink errors;
  RunHost host{presenter, keyboard, printer, files, &errors};
  CommandLine line;
  line.unprotect = unprotect;
  line.programs = {"P.BAS"};
  const int status = runScreenMode(line, screen, host);
  shown.clear();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      shown += static_cast<char>(screen.at(row, column).ch);
    }
  }
  return {status, "", errors.text};
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program of every kind of item, cut anywhere: its bytes fall inside a line head, a string, a
// remark, a constant and right after a prefix byte.
std::string builtProgram() {
  return std::string(
      "\xFF"
      "\x10\x80\x0A\x00\x91 \"A:B\";\xFF\x96(\x0F\x41):\x8F\xD9 x\x00"
      "\x20\x80\x14\x00X\xE7\x1D\x00\x00\x40\x81\xE9\x0C\x1F\x00:\x89 \x0E\x0A\x00\x00"
      "\x30\x80\x1E\x00Y#\xE7\x1F\xCD\xCC\xCC\xCC\xCC\xCC\x4C\x7D:\xFE\x81\x00"
      "\x00\x00\x1A",
      70);
}

TEST(DamagedPrograms, EveryCutIsReportedInBothModes) {
  struct Program {
    std::string name;
    std::string bytes;
    bool isProtected;
  };
  std::vector<Program> programs = {{"built", builtProgram(), false}};
  const fs::path shared = DTK_SHARED_PROGRAMS;
  for (const char* name : {"tokenized/BD.BAS", "tokenized/GUY.BAS", "tokenized/SRCHNAME.BAS",
                           "tokenized/COMBAT.BAS", "protected/AMERICA.BAS"}) {
    if (fs::exists(shared / name)) {
      programs.push_back({name, readFile(shared / name), name[0] == 'p'});
    }
  }
  if (programs.size() == 1) std::cerr << "no real programs: the built one alone\n";
  static const LineTexts texts(loadKeywordTables());
  for (const Program& program : programs) {
    testing::MemorySource whole(program.bytes);
    const Identification found = identify(whole, texts);
    ASSERT_EQ(found.damage, Damage::None) << program.name;
    const std::size_t endOfEndLink = program.bytes.size() - found.bytesAfterEnd;
    for (std::size_t cut = 1; cut <= program.bytes.size(); ++cut) {
      SCOPED_TRACE(program.name + " cut to " + std::to_string(cut) + " bytes");
      const std::string bytes = program.bytes.substr(0, cut);
      const Outcome text = textRun(bytes, program.isProtected);
      std::string shown;
      const Outcome screen = screenRun(bytes, program.isProtected, shown);
      if (cut >= endOfEndLink) {
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(text.errors, "");
        EXPECT_EQ(screen.status, 0);
        EXPECT_EQ(screen.errors, "");
        continue;
      }
      // The last line written names the line the message names.
      std::string expected = "dtk: P.BAS: cut short before its first line\n";
      if (!text.output.empty()) {
        const std::size_t start = text.output.rfind('\n', text.output.size() - 2) + 1;
        const std::string last = text.output.substr(start, text.output.find(' ', start) - start);
        expected = "dtk: P.BAS: cut short after line " + last + "\n";
      }
      ASSERT_EQ(text.status, 1);
      ASSERT_EQ(text.errors, expected);
      ASSERT_EQ(screen.status, 1);
      ASSERT_EQ(screen.errors, expected);
      // The screen shows what the lister showed: no word of the cut.
      ASSERT_EQ(shown.find("cut short"), std::string::npos);
      ASSERT_EQ(shown.find("CUT"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace dtk
