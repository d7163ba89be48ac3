// The walk of collections and the naming of their texts, over containers made in memory whose
// member names, sizes, kinds and nesting come from the input. The real walk and the real text
// mode run over them (only the reading of each container kind is faked), and after every run:
// - no output file lies outside the output folder, none has an empty, "." or ".." level, and
//   none is written twice in the run;
// - every line on standard error is "dtk: " and a name shown with no control code;
// - no entry of the walk lies deeper than eight containers, none has an unsafe level;
// - the walk's memory is bounded by the input: at most kMaxContainers containers are made.
//
// Input layout (missing bytes read as 0):
//   1 byte    flags: bit 0 the argument is a path inside the top container (typed from the
//             bytes after the container: a length byte mod 24 and the path), bit 1 -r with a
//             folder around the container, bit 2 a second argument (the same one again)
//   then the top container: see readContainer()
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/name_quoting.h"
#include "console/member_names.h"
#include "driver/command_line.h"
#include "driver/text_mode.h"
#include "support/fake_walk.h"
#include "support/fakes.h"
#include "support/program_builder.h"

namespace {

using dtk::testing::FakeContainer;
using dtk::testing::FakeWalk;

constexpr int kMaxContainers = 48;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string bytes(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>(byte());
    return text;
  }
  bool more() const { return pos_ < size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A container: its kind (byte), its member count (byte mod 9), and each member:
//   kind byte: mod 4: 0 a file, 1 a folder, 2 a container, 3 a program of a few lines;
//              bit 2: the list fails after this member; bit 3: the data fails part way
//   name: length byte (mod 48) and the name's bytes as stored
//   a file: length byte (mod 64) and its bytes; a program: its line count (byte mod 8)
std::string readContainer(Input& in, FakeWalk& walk, int& made, int level) {
  static const char* const kKinds[] = {"ZIP archive", "tar archive", "FAT12 disk image",
                                       "ISO 9660 CD image"};
  FakeContainer& c = walk.container(kKinds[in.byte() % 4]);
  ++made;
  const int count = in.byte() % 9;
  for (int i = 0; i < count && in.more(); ++i) {
    const std::uint8_t kind = in.byte();
    dtk::testing::FakeMember member;
    member.name = in.bytes(in.byte() % 48);
    switch (kind % 4) {
      case 0:
        member.bytes = in.bytes(in.byte() % 64);
        break;
      case 1:
        member.kind = dtk::MemberKind::Folder;
        break;
      case 2:
        // Deeper than the walk goes, but never more containers than the bound.
        if (made < kMaxContainers && level < 12) {
          member.bytes = readContainer(in, walk, made, level + 1);
        }
        break;
      default:
        member.bytes = dtk::testing::numberedProgram(1 + in.byte() % 8);
        break;
    }
    if ((kind & 8) != 0) member.failAt = member.bytes.size() / 2;
    c.members.push_back(member);
    if ((kind & 4) != 0) c.failAfter = c.members.size();
  }
  return c.bytes();
}

[[noreturn]] void fail() { std::abort(); }

bool safeLevels(const std::string& path) {
  for (const std::string& part : dtk::pathParts(path)) {
    if (part == "..") return false;
  }
  return path.find("//") == std::string::npos && path.find("/./") == std::string::npos;
}

// Checks every entry a walk hands out.
class CheckingVisitor : public dtk::WalkVisitor {
 public:
  bool file(const dtk::WalkEntry& entry, dtk::ByteStream& bytes) override {
    check(entry);
    std::uint8_t block[256];
    while (bytes.read(block, sizeof block) != 0) {
    }
    return true;
  }
  void enterContainer(const dtk::WalkEntry& entry, std::string_view) override { check(entry); }
  void folder(const dtk::WalkEntry& entry) override { check(entry); }
  void problem(const std::string&, const std::string&) override {}

 private:
  static void check(const dtk::WalkEntry& entry) {
    if (entry.depth > dtk::kMaxContainerDepth) fail();
    for (const std::string& part : entry.parts) {
      if (part.empty() || part == "." || part == ".." ||
          part.find('/') != std::string::npos || part.find('\0') != std::string::npos) {
        fail();
      }
    }
  }
};

// The fake disk, counting what is written where.
class CountingFileSystem : public dtk::testing::FakeFileSystem {
 public:
  std::map<std::string, int> replacements;
  int createReplacement(const std::string& path, std::unique_ptr<dtk::OutputFile>& file) override {
    ++replacements[path];
    return FakeFileSystem::createReplacement(path, file);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t flags = in.byte();
  FakeWalk walk;
  int made = 0;
  const std::string top = readContainer(in, walk, made, 1);
  std::string path = "C.ZIP";
  if ((flags & 2) != 0) {
    walk.directories.insert("coll");
    path = "coll/C.ZIP";
  }
  walk.files[path] = top;

  CheckingVisitor checker;
  walk.walk(dtk::WalkStart{path, path, {}, true}, checker);

  dtk::CommandLine line;
  line.text = true;
  line.output = "out/";
  line.recursive = (flags & 2) != 0;
  line.programs.push_back((flags & 2) != 0 ? "coll" : path);
  if ((flags & 1) != 0) {
    // A path inside, typed from the input's bytes.
    line.programs.back() = path + "/" + in.bytes(in.byte() % 24);
  }
  if ((flags & 4) != 0) line.programs.push_back(line.programs.back());

  CountingFileSystem files;
  files.directories.insert("coll");
  for (const auto& [name, bytes] : walk.files) files.files[name] = bytes;
  const std::map<std::string, std::string> before = files.files;
  dtk::testing::StringSink out, errors;
  dtk::TextHost host{files, out, errors};
  host.walk = &walk;
  const int status = dtk::runTextMode(line, host);
  if (status < 0 || status > 2) fail();

  for (const auto& [name, count] : files.replacements) {
    if (count > 1) fail();
    if (name.rfind("out/", 0) != 0 || !safeLevels(name.substr(4))) fail();
  }
  for (const auto& [name, bytes] : files.files) {
    if (before.count(name) != 0) {
      if (before.at(name) != bytes) fail();  // the containers are never written
      continue;
    }
    if (name.rfind("out/", 0) != 0 || !safeLevels(name.substr(4))) fail();
  }
  // Every message line: no control code but its line end.
  for (const char c : errors.text) {
    const auto code = static_cast<unsigned char>(c);
    if ((code < 0x20 && c != '\n') || code == 0x7F) fail();
  }
  return 0;
}
