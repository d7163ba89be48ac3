// The real walk through libarchive, over small ZIP and tar archives that the input lays out
// (member names, data, folders, links, archives inside archives), then damaged at one place the
// input chooses. The library itself is fuzzed by its own project; what is checked here is how dtk
// uses it: no crash, no hang, and after every walk
// - no entry lies deeper than eight containers, and none has an empty, "." or ".." level;
// - no problem's message holds a control code (the library's words are made inert);
// - a link is never followed: the walk is never handed a file outside the archive.
//
// Input layout (missing bytes read as 0):
//   1 byte     the top archive's form: bit 0 tar (else ZIP)
//   then the archive: a member count (byte mod 8) and each member:
//     kind byte: mod 4: 0 a file, 1 an archive inside (its form from bit 2, then as above),
//                2 a folder, 3 a symbolic link (tar; a file in a ZIP) to the file SECRET beside
//                the archive when bit 3 is set, else to a name from the input
//     name: length byte (mod 64) and its bytes; a file: length byte (mod 128) and its bytes,
//     or a short program when bit 3 of the kind is set
//   2 bytes    a place in the archive (low first) and 1 byte to put there, when the place is
//              inside it (0: no damage)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/walk.h"
#include "host/posix_walk.h"
#include "support/program_builder.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string bytes(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>(byte());
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : data) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct Member {
  std::string name;
  std::string data;
  int kind = 0;  // 0 file, 2 folder, 3 link
};

// A ZIP of stored members: local headers, then the central directory and its end.
std::string zip(const std::vector<Member>& members) {
  std::string out, central;
  for (const Member& m : members) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::string name = m.kind == 2 && (m.name.empty() || m.name.back() != '/') ? m.name + "/" : m.name;
    const std::uint32_t crc = crc32(m.data);
    std::string head;
    put16(head, 20);   // version needed
    put16(head, 0);    // flags
    put16(head, 0);    // stored
    put32(head, 0);    // time and date
    put32(head, crc);
    put32(head, static_cast<std::uint32_t>(m.data.size()));
    put32(head, static_cast<std::uint32_t>(m.data.size()));
    put16(head, static_cast<unsigned>(name.size()));
    put16(head, 0);
    out += "PK\x03\x04" + head + name + m.data;
    central += "PK\x01\x02";
    put16(central, 20);
    central += head;
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, m.kind == 2 ? 0x10 : 0);
    put32(central, offset);
    central += name;
  }
  const std::uint32_t at = static_cast<std::uint32_t>(out.size());
  out += central;
  out += "PK\x05\x06";
  put32(out, 0);
  put16(out, static_cast<unsigned>(members.size()));
  put16(out, static_cast<unsigned>(members.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, at);
  put16(out, 0);
  return out;
}

std::string octal(std::uint64_t value, std::size_t width) {
  std::string digits(width - 1, '0');
  for (std::size_t i = width - 1; i-- > 0; value >>= 3) digits[i] = static_cast<char>('0' + (value & 7));
  return digits + '\0';
}

// A ustar archive: a header of 512 bytes for each member, its data padded to 512.
std::string tar(const std::vector<Member>& members) {
  std::string out;
  for (const Member& m : members) {
    std::string head(512, '\0');
    head.replace(0, std::min<std::size_t>(m.name.size(), 100), m.name.substr(0, 100));
    head.replace(100, 8, octal(0644, 8));
    head.replace(108, 8, octal(0, 8));
    head.replace(116, 8, octal(0, 8));
    const std::string& data = m.kind == 0 ? m.data : std::string();
    head.replace(124, 12, octal(data.size(), 12));
    head.replace(136, 12, octal(0, 12));
    head[156] = m.kind == 2 ? '5' : m.kind == 3 ? '2' : '0';
    if (m.kind == 3) head.replace(157, std::min<std::size_t>(m.data.size(), 100), m.data.substr(0, 100));
    head.replace(257, 6, std::string("ustar\0", 6));
    head.replace(263, 2, "00");
    head.replace(148, 8, "        ");
    unsigned sum = 0;
    for (const char c : head) sum += static_cast<std::uint8_t>(c);
    head.replace(148, 7, octal(sum, 7));
    out += head + data + std::string((512 - data.size() % 512) % 512, '\0');
  }
  return out + std::string(1024, '\0');
}

std::string archive(Input& in, bool asTar, int level) {
  std::vector<Member> members;
  const int count = in.byte() % 8;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t kind = in.byte();
    Member m;
    m.name = in.bytes(in.byte() % 64);
    switch (kind % 4) {
      case 1:
        m.data = level < 10 ? archive(in, (kind & 4) != 0, level + 1) : std::string();
        break;
      case 2:
        m.kind = 2;
        break;
      case 3:
        m.kind = asTar ? 3 : 0;
        m.data = (kind & 8) != 0 ? "SECRET" : in.bytes(in.byte() % 100);
        break;
      default:
        m.data = (kind & 8) != 0 ? dtk::testing::numberedProgram(1 + in.byte() % 5)
                                 : in.bytes(in.byte() % 128);
        break;
    }
    members.push_back(m);
  }
  return asTar ? tar(members) : zip(members);
}

[[noreturn]] void fail() { std::abort(); }

// A file beside the archive that links in it may name: its bytes must never come out of a walk.
// They are compared by a hash, which the fuzzer cannot learn to match as it learns compared bytes.
constexpr std::size_t kSecretSize = 4096;
const std::string& secret() {
  static const std::string bytes = [] {
    std::string s(kSecretSize, '\0');
    std::uint32_t x = 0x2545F491u;
    for (char& c : s) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    return s;
  }();
  return bytes;
}
std::uint64_t hash(const std::string& data) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : data) h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
  return h;
}

class CheckingVisitor : public dtk::WalkVisitor {
 public:
  bool file(const dtk::WalkEntry& entry, dtk::ByteStream& bytes) override {
    check(entry);
    std::string data;
    std::uint8_t block[512];
    while (const std::size_t n = bytes.read(block, sizeof block)) {
      data.append(reinterpret_cast<const char*>(block), n);
    }
    if (data.size() == kSecretSize && hash(data) == hash(secret())) fail();  // a link followed
    return true;
  }
  void enterContainer(const dtk::WalkEntry& entry, std::string_view) override { check(entry); }
  void folder(const dtk::WalkEntry& entry) override { check(entry); }
  void problem(const std::string&, const std::string& message) override {
    for (const char c : message) {
      const auto code = static_cast<unsigned char>(c);
      if (code < 0x20 || code == 0x7F) fail();
    }
  }

 private:
  static void check(const dtk::WalkEntry& entry) {
    if (entry.depth > dtk::kMaxContainerDepth) fail();
    for (const std::string& part : entry.parts) {
      if (part.empty() || part == "." || part == "..") fail();
    }
  }
};

// The folder's path, for its removal when the fuzzer exits.
char gFolder[] = "/tmp/dtk-fuzz-archive-XXXXXX";

void removeFolder() {
  const int dir = open(gFolder, O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    unlinkat(dir, "A", 0);
    unlinkat(dir, "SECRET", 0);
    close(dir);
  }
  rmdir(gFolder);
}

int folder() {
  static int fd = [] {
    if (mkdtemp(gFolder) == nullptr) std::abort();
    std::atexit(removeFolder);
    const int dir = open(gFolder, O_RDONLY | O_DIRECTORY);
    const int out = openat(dir, "SECRET", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || write(out, secret().data(), kSecretSize) != static_cast<ssize_t>(kSecretSize)) {
      std::abort();
    }
    close(out);
    return dir;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const bool asTar = (in.byte() & 1) != 0;
  std::string bytes = archive(in, asTar, 1);
  const std::size_t place = in.byte() | (in.byte() << 8);
  const std::uint8_t value = in.byte();
  if (place != 0 && place < bytes.size()) bytes[place] = static_cast<char>(value);

  const int dir = folder();
  const int fd = openat(dir, "A", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  close(fd);

  dtk::PosixWalk walk(dir);
  CheckingVisitor visitor;
  walk.walk(dtk::WalkStart{"A", "A", {}, false}, visitor);
  return 0;
}
