// A walk over collections made in memory, for the driver's tests and the fuzz targets: files and
// folders by path, and containers whose members (names as stored, kinds, bytes, containers
// inside) a test lays out. The real CollectionWalker runs over them, so names, nesting and paths
// inside behave as on the disk; only the reading of each kind of container is faked.
//
// Typical use:
//   FakeWalk walk;
//   FakeContainer& zip = walk.container("ZIP archive");
//   zip.file("SUB/TREK.BAS", programBytes);
//   zip.file("../EVIL.BAS", programBytes);      // an unsafe name
//   walk.files["GAMES.ZIP"] = zip.bytes();      // a file whose content is that container
//   zip.failAfter = 1;                          // damaged after its first member
//
// Threads: a text-mode batch with workers (--jobs) asks isContainer, readsOnce and containerKind
// from several threads while it looks at its arguments; those only read what the test laid out,
// so they take no lock. The walk itself (walk, and the opens it counts) runs on one thread.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/collection_walk.h"
#include "console/walk.h"

namespace dtk::testing {

// Bytes in memory as a stream; failure, when set, ends it after failAt bytes.
class StringStream : public ByteStream {
 public:
  explicit StringStream(std::string bytes, std::optional<std::size_t> failAt = std::nullopt,
                        std::string failure = "damaged")
      : bytes_(std::move(bytes)), failAt_(failAt), failure_(std::move(failure)) {}
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t end = failAt_ ? std::min(*failAt_, bytes_.size()) : bytes_.size();
    const std::size_t n = std::min(size, end - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    if (n == 0 && failAt_) failed_ = true;
    return n;
  }
  std::string failure() const override { return failed_ ? failure_ : std::string(); }

 private:
  std::string bytes_;
  std::optional<std::size_t> failAt_;
  std::string failure_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

struct FakeMember {
  std::string name;  // as stored
  MemberKind kind = MemberKind::File;
  std::string bytes;
  bool hostName = false;
  std::optional<std::size_t> failAt;  // the member's data fails after this many bytes
};

struct FakeContainer {
  std::string kind;
  std::string token;  // the bytes that stand for it
  std::vector<FakeMember> members;
  std::optional<std::size_t> failAfter;  // the list fails after this many members
  std::string failure = "damaged container";

  FakeContainer& file(std::string name, std::string bytes) {
    members.push_back({std::move(name), MemberKind::File, std::move(bytes), false, std::nullopt});
    return *this;
  }
  FakeContainer& folder(std::string name) {
    members.push_back({std::move(name), MemberKind::Folder, {}, false, std::nullopt});
    return *this;
  }
  const std::string& bytes() const { return token; }
};

class FakeWalk : public Walk, private ContainerReaders {
 public:
  std::map<std::string, std::string> files;  // path -> content
  std::set<std::string> directories;
  std::set<std::string> fifos;  // paths of files that read once (FIFOs), their content in files
  int opens = 0;  // containers opened (a pass that matches ignoring case opens again)

  FakeContainer& container(std::string kind) {
    auto owned = std::make_unique<FakeContainer>();
    owned->kind = std::move(kind);
    // A first byte that no program has, then a number no program text holds.
    owned->token = "\x01" "FAKE-CONTAINER-" + std::to_string(containers_.size());
    containers_.push_back(std::move(owned));
    return *containers_.back();
  }

  bool isContainer(const std::string& path, int& error) override {
    error = 0;
    auto it = files.find(path);
    if (it == files.end()) {
      error = ENOENT;
      return false;
    }
    return find(it->second) != nullptr;
  }

  bool readsOnce(const std::string& path) override { return fifos.count(path) != 0; }
  std::string containerKind(const std::uint8_t* head, std::size_t size, bool whole,
                            std::string& error) override {
    return detect(head, size, whole, error);
  }

  bool walk(const WalkStart& start, WalkVisitor& visitor) override {
    CollectionWalker walker(*this, visitor);
    if (start.bytes != nullptr) return walker.walkStream(start);
    if (directories.count(start.path) != 0) {
      if (!start.recursive) {
        visitor.problem(start.name, std::strerror(EISDIR));
        return true;
      }
      Listing list(*this, start.path);
      return walker.walkList(start, list);
    }
    auto it = files.find(start.path);
    if (it == files.end()) {
      visitor.problem(start.name, std::strerror(ENOENT));
      return true;
    }
    const std::string bytes = it->second;
    return walker.walkContainer(start, [bytes] { return std::make_unique<StringStream>(bytes); });
  }

 private:
  const FakeContainer* find(const std::string& bytes) const {
    for (const auto& c : containers_) {
      if (c->token == bytes) return c.get();
    }
    return nullptr;
  }

  std::string detect(const std::uint8_t* head, std::size_t size, bool whole,
                     std::string& error) override {
    (void)whole;
    (void)error;
    const FakeContainer* c = find(std::string(reinterpret_cast<const char*>(head), size));
    return c != nullptr ? c->kind : std::string();
  }

  class Members : public MemberList {
   public:
    explicit Members(const FakeContainer& c) : c_(c) {}
    bool next(MemberHeader& header) override {
      if (c_.failAfter && index_ >= *c_.failAfter) {
        failed_ = true;
        return false;
      }
      if (index_ == c_.members.size()) return false;
      const FakeMember& m = c_.members[index_++];
      header = MemberHeader{};
      header.name = m.name;
      header.kind = m.kind;
      header.hostName = m.hostName;
      header.size = m.bytes.size();
      data_ = std::make_unique<StringStream>(m.bytes, m.failAt);
      return true;
    }
    ByteStream& data() override { return *data_; }
    std::string failure() const override { return failed_ ? c_.failure : std::string(); }

   private:
    const FakeContainer& c_;
    std::size_t index_ = 0;
    bool failed_ = false;
    std::unique_ptr<StringStream> data_;
  };

  std::unique_ptr<MemberList> open(std::string& kind, ByteStream& bytes,
                                   std::optional<std::uint64_t> size,
                                   std::string& failure) override {
    (void)kind;
    (void)size;
    std::string content;
    std::uint8_t block[4096];
    while (const std::size_t n = bytes.read(block, sizeof block)) {
      content.append(reinterpret_cast<const char*>(block), n);
    }
    const FakeContainer* c = find(content);
    if (c == nullptr) {
      failure = "not a container";
      return nullptr;
    }
    ++opens;
    return std::make_unique<Members>(*c);
  }

  // A directory of files: every path below it, in byte order level by level.
  class Listing : public MemberList {
   public:
    Listing(FakeWalk& walk, const std::string& top) {
      const std::string prefix = top + "/";
      std::vector<std::string> names;
      for (const auto& [path, bytes] : walk.files) {
        if (path.compare(0, prefix.size(), prefix) == 0) names.push_back(path.substr(prefix.size()));
      }
      for (const std::string& dir : walk.directories) {
        if (dir.compare(0, prefix.size(), prefix) == 0) names.push_back(dir.substr(prefix.size()) + "/");
      }
      // Each folder's entries in byte order, a folder walked where it is met: sorting the paths
      // with "/" taken as the lowest byte gives that order.
      auto key = [](std::string s) {
        std::replace(s.begin(), s.end(), '/', '\x01');
        return s;
      };
      std::sort(names.begin(), names.end(),
                [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
      for (const std::string& name : names) {
        FakeMember m;
        if (!name.empty() && name.back() == '/') {
          m.name = name.substr(0, name.size() - 1);
          m.kind = MemberKind::Folder;
        } else {
          m.name = name;
          m.bytes = walk.files.at(prefix + name);
        }
        m.hostName = true;
        members_.members.push_back(m);
      }
    }
    bool next(MemberHeader& header) override { return inner_.next(header); }
    ByteStream& data() override { return inner_.data(); }
    std::string failure() const override { return inner_.failure(); }

   private:
    FakeContainer members_;
    Members inner_{members_};
  };

  std::vector<std::unique_ptr<FakeContainer>> containers_;
};

}  // namespace dtk::testing
