// Arbitrary bytes as a file for --identify. What identify says of a program must agree with what
// listing it does, and must hold under the cuts and extensions that its answer predicts:
// - the same bytes read in pieces of any size give the same identification;
// - the description is never empty and holds no control code;
// - the text mode (with --unprotect) writes as many lines as identify counts for a program, and
//   its message names the same damage: cut short, error in file, a line too long, or none;
//   a file identify calls a text save is one the text mode passes through, and no other is;
// - a whole program with K bytes after its end mark is whole with 0 after when cut to lose
//   those K bytes, and cut short, with the same lines, when cut by one byte more: so "cut short"
//   is exactly the data ending before the end mark, and K counts exactly the bytes after it;
// - a program cut short lists the same lines with zeros appended (the zeros the reader stood in
//   for are then the file's), no longer cut short: whole, or in error when the cut fell after
//   a prefix byte;
// - a whole program's numbers rise exactly when the listed lines' numbers do.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/identify.h"
#include "decode/keyword_tables.h"
#include "decode/unprotecting_source.h"
#include "driver/text_mode.h"
#include "support/fakes.h"
#include "support/memory_source.h"

namespace {

using dtk::Damage;
using dtk::FileKind;
using dtk::Identification;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const dtk::LineTexts& texts() {
  static const dtk::LineTexts kTexts(dtk::loadKeywordTables());
  return kTexts;
}

// maxRead: the most bytes one read gives (0: as many as are asked for).
Identification identified(const std::string& bytes, std::size_t maxRead = 0) {
  dtk::testing::MemorySource source(bytes, maxRead);
  return dtk::identify(source, texts());
}

bool same(const Identification& a, const Identification& b) {
  return a.kind == b.kind && a.lines == b.lines && a.damage == b.damage &&
         a.lastListed == b.lastListed && a.longLine == b.longLine &&
         a.bytesAfterEnd == b.bytesAfterEnd && a.numbersRise == b.numbersRise &&
         a.lineEnd == b.lineEnd && a.utf8 == b.utf8 && a.bsaveLength == b.bsaveLength;
}

bool isProgram(const Identification& found) {
  return found.kind == FileKind::Tokenized || found.kind == FileKind::Protected;
}

struct Listed {
  int status;
  std::vector<std::string> lines;
  std::string errors;
};

// The text mode over the bytes as a file, protected programs deciphered.
Listed textMode(const std::string& bytes) {
  dtk::testing::FakeFileSystem files;
  files.files["P.BAS"] = bytes;
  dtk::testing::StringSink out, errors;
  dtk::TextHost host{files, out, errors};
  dtk::CommandLine line;
  line.text = true;
  line.unprotect = true;
  line.programs = {"P.BAS"};
  Listed listed{dtk::runTextMode(line, host), {}, errors.text};
  std::size_t at = 0;
  while (at < out.text.size()) {
    const std::size_t end = out.text.find('\n', at);
    listed.lines.push_back(out.text.substr(at, end - at));
    at = end + 1;
  }
  return listed;
}

bool hasMessage(const Listed& listed, const std::string& words) {
  return listed.errors.find(words) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Identification found = identified(bytes);
  std::uint32_t seed = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  // Reads of a size chosen from the bytes themselves, so that every input has its own.
  check(same(found, identified(bytes, 1 + seed % 300)));

  const std::string description = dtk::describe(found);
  check(!description.empty());
  for (const char c : description) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);

  const Listed listed = textMode(bytes);
  check((found.kind == FileKind::TextSave) == (!isProgram(found) && listed.status == 0));
  if (found.kind == FileKind::TextSave) check(found.lines <= listed.lines.size());
  if (!isProgram(found)) return 0;

  check(found.lines == listed.lines.size());
  check((found.damage == Damage::None) == (listed.status == 0));
  check((found.damage == Damage::CutShort) == hasMessage(listed, ": cut short "));
  check((found.damage == Damage::FileError) == hasMessage(listed, ": error in file "));
  check((found.damage == Damage::LineTooLong) == hasMessage(listed, " is longer than 32767"));
  if (found.damage == Damage::None || found.damage == Damage::CutShort ||
      found.damage == Damage::FileError) {
    check(found.lastListed.has_value() == (found.lines != 0));
  }

  if (found.damage == Damage::None) {
    bool rising = true;
    for (std::size_t i = 1; i < listed.lines.size(); ++i) {
      rising = rising && std::stoul(listed.lines[i - 1]) < std::stoul(listed.lines[i]);
    }
    check(found.numbersRise == rising);
    const std::size_t end = size - found.bytesAfterEnd;
    check(end >= 1 && end <= size);
    const Identification trimmed = identified(bytes.substr(0, end));
    check(trimmed.damage == Damage::None && trimmed.bytesAfterEnd == 0 &&
          trimmed.lines == found.lines);
    if (end >= 2) {
      const Identification cut = identified(bytes.substr(0, end - 1));
      check(cut.damage == Damage::CutShort && cut.lines == found.lines);
    }
  }
  if (found.damage == Damage::CutShort) {
    // Zeros as the reader sees them: a protected file's bytes are enciphered first.
    std::string zeros(16, '\0');
    if (found.kind == FileKind::Protected) {
      for (std::size_t i = 0; i < zeros.size(); ++i) {
        const std::size_t n = size - 1 + i;  // the byte's place after the header
        zeros[i] = static_cast<char>(
            (static_cast<std::uint8_t>(0 - (13 - n % 13)) ^
             dtk::kProtectionKey[n % dtk::kProtectionPeriod]) +
            (11 - n % 11));
      }
    }
    const Identification extended = identified(bytes + zeros);
    check(extended.damage == Damage::None || extended.damage == Damage::FileError);
    check(extended.lines == found.lines && extended.lastListed == found.lastListed);
  }
  return 0;
}
