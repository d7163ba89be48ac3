#include "driver/identify_mode.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/failure_places.h"
#include "base/name_quoting.h"
#include "base/run_end.h"
#include "decode/identify.h"
#include "decode/keyword_tables.h"
#include "driver/collections.h"
#include "driver/program_file.h"

namespace dtk {
namespace {

constexpr std::size_t kWriteSize = 64 * 1024;

// A file of a walk as the identification's byte source.
class StreamSource : public ByteSource {
 public:
  explicit StreamSource(ByteStream& bytes) : bytes_(bytes) {}
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    return bytes_.read(buffer, size);
  }

 private:
  ByteStream& bytes_;
};

class IdentifyRun : public WalkVisitor {
 public:
  IdentifyRun(const CommandLine& line, IdentifyHost& host)
      : line_(line), host_(host), names_(host.files), texts_(builtInLineTexts()) {}

  int run() {
    const std::vector<std::string> programs =
        line_.programs.empty() ? std::vector<std::string>{"-"} : line_.programs;
    for (const std::string& typed : programs) {
      checkSignal();
      identifyNamed(typed);
      if (stdoutGone_) break;
    }
    flush();
    return failed_ ? 1 : 0;
  }

  // The walk's side.
  bool file(const WalkEntry& entry, ByteStream& bytes) override {
    checkSignal();
    StreamSource source(bytes);
    const Identification found = identify(source, texts_);
    if (const std::string failure = bytes.failure(); !failure.empty()) {
      problem(entry.name, failure);
    } else {
      add(entry.name, describe(found));
    }
    return !stdoutGone_;
  }
  // A container's count is of the files it holds itself, one inside it among them: also those
  // the walk passed over (an unsafe name, nested too deep, unreadable), each of which has its
  // line on standard error instead, so that every file counted is told one way or the other.
  void enterContainer(const WalkEntry& entry, std::string_view) override {
    open_.push_back(lines_.size());
    lines_.push_back(quotedName(entry.name) + ": ");
  }
  void leaveContainer(const WalkEntry&, std::string_view kind, std::size_t,
                      std::size_t held) override {
    lines_[open_.back()] += std::string(kind) + ", " + countOf(held, "file") + "\n";
    open_.pop_back();
    if (open_.empty()) release();
  }
  void folder(const WalkEntry& entry) override { add(entry.name, "directory"); }
  void problem(const std::string& name, const std::string& message) override {
    flush();
    host_.errors.write("dtk: " + quotedName(name) + ": " + message + "\n");
    failed_ = true;
  }

 private:
  void identifyNamed(const std::string& typed) {
    // A directory walked with -r, a container, or a path through one.
    // Standard input or a FIFO is opened there once, its head read: a lone file is read on
    // from it.
    std::unique_ptr<OnceInput> once;
    if (host_.walk != nullptr) {
      if (const std::optional<WalkStart> start = collectionOf(
              typed, line_.recursive, host_.files, names_, *host_.walk, nullptr, &once)) {
        if (start->inside.empty() && start->bytes == nullptr &&
            host_.files.isDirectory(start->path)) {
          add(typed, "directory");
        }
        host_.walk->walk(*start, *this);
        return;
      }
    }
    FoundProgram found;
    if (once) {
      found.file = std::move(once);
    } else {
      found = findProgram(typed, host_.files, names_);
    }
    if (found.error == EISDIR) {
      add(typed, "directory");
      return;
    }
    if (found.error != 0) {
      problem(typed, std::strerror(found.error));
      return;
    }
    ProgramSource source(std::move(found.file));
    try {
      add(typed, describe(identify(source, texts_)));
    } catch (const RunEnded&) {
      problem(typed, std::strerror(source.error() != 0 ? source.error() : EIO));
    }
  }

  // A line for the file; within a container it waits for the container's own line.
  void add(const std::string& name, const std::string& description) {
    std::string line = quotedName(name) + ": " + description + "\n";
    if (!open_.empty()) {
      lines_.push_back(std::move(line));
      return;
    }
    text_ += line;
    if (text_.size() >= kWriteSize) flush();
  }

  // The lines of a container just left, its own first.
  void release() {
    for (const std::string& line : lines_) {
      text_ += line;
      if (text_.size() >= kWriteSize) flush();
    }
    lines_.clear();
  }

  void flush() {
    if (text_.empty() || stdoutGone_) return;
    if (!host_.out.write(text_)) {
      stdoutGone_ = true;
      const int error = host_.out.error() != 0 ? host_.out.error() : EIO;
      host_.errors.write("dtk: standard output: " + std::string(std::strerror(error)) + "\n");
      failed_ = true;
    }
    text_.clear();
  }

  const CommandLine& line_;
  IdentifyHost& host_;
  DirectoryNames names_;
  const LineTexts& texts_;
  std::string text_;                 // lines not yet written
  std::vector<std::string> lines_;   // the lines of the containers being walked
  std::vector<std::size_t> open_;    // where each open container's own line is in lines_
  bool failed_ = false;
  bool stdoutGone_ = false;
};

}  // namespace

int runIdentify(const CommandLine& line, IdentifyHost& host) {
  return IdentifyRun(line, host).run();
}

}  // namespace dtk
