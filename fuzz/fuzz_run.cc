// The whole command over fakes: an argument vector, the keys typed, failures of the disk and the
// printer, a signal from outside, and the program file, all taken from the input. The arguments
// go through the real scanner and interpreter, then to the screen or the text mode as main sends
// them. After every run the things that must hold whatever happened are checked, and a violation
// traps:
// - the exit status is 0, 1 or 2; a usage error (2) writes its message and the hint and changes
//   no file; help and version change nothing;
// - a screen run ends in one of the six endings (or passes a signal through); nothing else
//   escapes;
// - an output file that was created is closed once and completed: its length a whole number of
//   records, the byte 26 right after the last line end and nothing but 26 after it; when a write
//   failed (a full disk), it still holds whole records only;
// - the output file's text is the first lines of the listing (decoded apart from the run), whole
//   and in order, and all of them when the run finished; after a failed write, the start of it;
// - the program files' bytes are unchanged, and no file appears but the /F output file, whose
//   name is a short name;
// - in text mode no temporary file is left, every file that changed is an output (a name ending
//   in ".txt" or the --output path) holding inert UTF-8 text, and standard output is inert (with
//   --crlf a CR may end a line before its line feed; with --dos both hold the stored bytes);
// - in text mode with --jobs above 1 (run with 2 to 4 workers), the standard output, standard
//   error, files, directories and exit status are those of the same input with one worker; each
//   program named after the first is then a file too, holding a shorter start of the program
//   (the last of N programs the first 1/N of it), so that the workers have programs to list;
// - the text mode walks collections over a fake walk: the folder DIR (with -r) and the archive
//   C.ZIP, whose members are made from the program (whole, a half, whole again under a name that
//   is no program's, one whose data fails half way, one with an unsafe name);
// - the cursor is on the screen, and a plain frame holds no control code but line feeds and form
//   feeds; a plain run's frames reach the sink, the last one (with one program) the screen as the
//   run left it;
// - the printer gets exactly the first listed lines, whole and in order, each as the UTF-8 glyphs
//   of its codes with a line end after every 80 (with --dos the stored bytes, a line end after
//   every 80 characters of code 32 or above, a 10 after every 13) and a line end at its end,
//   and all of them when the run finished; after a failing send it gets nothing more (what it
//   took of that send stays), and a printer used is closed once.
//
// Input layout (missing bytes read as 0):
//   1 byte     length of the command text (modulo 64), then the command text: the arguments,
//              separated by blanks; an argument that starts with byte 1 is one of kArguments
//              (chosen by the byte after it), byte 2 alone is an empty argument
//   14 knobs   placement of the files (bits 0-1: exact name, other case, none; bit 2: an old
//              output file, bit 3: under the other case); the errors of create, open and read
//              (a byte of 128 or more picks an errno), bytes read before the read error; the
//              write error and its limit (times 64 bytes); the close error; the printer (bit 0:
//              absent, bits 1 up: the failing status) and its limit (times 16 bytes); its close
//              status; the largest read (modulo 8, 0: no limit); the presenter (bit 0: plain
//              frames, bits 1-3: the sink goes away after that many writes, bit 4: keys come
//              while waiting); a signal after that many listed lines (modulo 64, 0: none)
//   1 byte     key count (modulo 32), then the keys: one byte a key, a 0 byte takes the next
//              byte as a scan code
//   the rest   the program file's bytes
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/collection_walk.h"
#include "console/glyph_table.h"
#include "console/plain_presenter.h"
#include "decode/keyword_tables.h"
#include "decode/line_decoder.h"
#include "decode/program_reader.h"
#include "base/run_end.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "driver/run_options.h"
#include "driver/text_mode.h"
#include "host/argument_scanner.h"
#include "support/fake_walk.h"
#include "support/fakes.h"

namespace {

using dtk::testing::FakeFileSystem;
using dtk::testing::FakeKeyboard;
using dtk::testing::FakePrinter;
using dtk::testing::RecordingPresenter;
using dtk::testing::StringSink;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Reads the input front to back; past its end every byte is 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string bytes(std::size_t count) {
    std::string text;
    while (count-- > 0 && pos_ < size_) text += static_cast<char>(data_[pos_++]);
    return text;
  }
  std::string rest() { return bytes(size_ - pos_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A knob byte below 128 leaves the step working; above, it picks one of these errors.
constexpr int kErrors[] = {ENOSPC, EDQUOT, EROFS,  EACCES, EPERM,     EMFILE, ENFILE, ENXIO,
                           ENODEV, EIO,    EISDIR, EBADF,  ETIMEDOUT, EINVAL, ENOENT, ENOTDIR};
int errorFrom(std::uint8_t knob) {
  return knob < 128 ? 0 : kErrors[knob % (sizeof kErrors / sizeof kErrors[0])];
}

constexpr dtk::PrinterStatus kStatuses[] = {
    dtk::PrinterStatus::Ok, dtk::PrinterStatus::Fault, dtk::PrinterStatus::Timeout,
    dtk::PrinterStatus::Unavailable, dtk::PrinterStatus::OutOfPaper};
dtk::PrinterStatus statusFrom(std::uint8_t knob) {
  return kStatuses[knob % (sizeof kStatuses / sizeof kStatuses[0])];
}

// The number of characters (UTF-8 sequences, or bytes that start none) of a text.
std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    char32_t codePoint;
    text.remove_prefix(dtk::nextCharacter(text, codePoint));
    ++count;
  }
  return count;
}

// What the short-name rule can make: a base of 1 to 8 characters, optionally "." and an extension
// of 1 to 3, no "/" or "\\" and no control character anywhere.
bool isShortName(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 32 || c == '/' || c == '\\') return false;
  }
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return !name.empty() && characterCount(name) <= 8;
  const std::string_view extension = name.substr(dot + 1);
  return dot >= 1 && characterCount(name.substr(0, dot)) <= 8 && !extension.empty() &&
         characterCount(extension) <= 3 && extension.find('.') == std::string_view::npos;
}

std::string otherCase(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return name;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The fake file system, watching every write and close of the screen mode's output file (/F;
// the text mode's workers create theirs with createReplacement, which is not watched).
class WatchedFileSystem : public FakeFileSystem {
 public:
  bool writeFailed = false;
  int closes = 0;

  int createOutput(const std::string& name, std::unique_ptr<dtk::OutputFile>& file) override {
    std::unique_ptr<dtk::OutputFile> inner;
    const int error = FakeFileSystem::createOutput(name, inner);
    if (error == 0) file = std::make_unique<Output>(*this, std::move(inner));
    return error;
  }


 private:
  class Output : public dtk::OutputFile {
   public:
    Output(WatchedFileSystem& fs, std::unique_ptr<dtk::OutputFile> inner)
        : fs_(fs), inner_(std::move(inner)) {}
    int write(const std::uint8_t* bytes, std::size_t size, std::size_t& written) override {
      // The file is written in whole records, at most the gathering buffer's worth at a time.
      check(size > 0 && size % dtk::Console::kRecordSize == 0);
      check(size <= dtk::Console::kGatherSize);
      check(!closed_);
      const int error = inner_->write(bytes, size, written);
      if (error != 0) fs_.writeFailed = true;
      return error;
    }
    int truncate(std::uint64_t length) override {
      check(!closed_ && fs_.writeFailed);  // only to cut a failed write back
      return inner_->truncate(length);
    }
    int close() override {
      check(!closed_);
      closed_ = true;
      ++fs_.closes;
      return inner_->close();
    }

   private:
    WatchedFileSystem& fs_;
    std::unique_ptr<dtk::OutputFile> inner_;
    bool closed_ = false;
  };
};

// Shows frames through a recording or a plain presenter, and raises a signal from outside after a
// chosen number of listed lines.
class FuzzPresenter : public dtk::Presenter {
 public:
  FuzzPresenter(dtk::Presenter& inner, int signalAfter)
      : inner_(inner), signalAfter_(signalAfter) {}
  void showFrame(const dtk::Screen& screen) override { inner_.showFrame(screen); }
  bool takesHeldRows() const override { return inner_.takesHeldRows(); }
  void showHeldFrame(const dtk::Screen& screen, const dtk::HeldRows& held) override {
    inner_.showHeldFrame(screen, held);
  }
  void progress(const dtk::Screen& screen) override {
    inner_.progress(screen);
    if (signalAfter_ > 0 && --signalAfter_ == 0) dtk::gPendingSignal = SIGTERM;
  }
  void beep() override { inner_.beep(); }
  void flush() override { inner_.flush(); }

 private:
  dtk::Presenter& inner_;
  int signalAfter_;
};

// The walk of the text mode's collections. Whether a file is a container is told from what the
// fake file system gives when the file is opened and its head read, as the host's walk does, so
// a failing open or read (the knobs) fails there too.
class FuzzWalk : public dtk::testing::FakeWalk {
 public:
  explicit FuzzWalk(FakeFileSystem& fs) : fs_(fs) {}
  bool isContainer(const std::string& path, int& error) override {
    error = 0;
    if (fs_.isDirectory(path)) return false;
    std::unique_ptr<dtk::InputFile> file;
    if ((error = fs_.openProgram(path, file)) != 0) return false;
    std::vector<std::uint8_t> head(dtk::CollectionWalker::kHeadSize);
    std::size_t size = 0;
    bool whole = false;
    while (size < head.size()) {
      std::size_t got = 0;
      if (file->read(head.data() + size, head.size() - size, got) != 0) break;
      if (got == 0) {
        whole = true;
        break;
      }
      size += got;
    }
    if (size == 0 || head[0] == 0xFF || head[0] == 0xFE) return false;
    std::string problem;
    return !containerKind(head.data(), size, whole, problem).empty() || !problem.empty();
  }

 private:
  FakeFileSystem& fs_;
};

// The text mode's collections: the files and directories as they are laid out, and among them
// (when the name is free) C.ZIP, an archive whose members are made from the program. Returns
// the archive's bytes.
std::string layOutWalk(dtk::testing::FakeWalk& walk, const std::string& program) {
  dtk::testing::FakeContainer& zip = walk.container("ZIP archive");
  zip.file("A.BAS", program);
  zip.file("SUB/B.BAS", program.substr(0, program.size() / 2));
  zip.file("SUB/GAME.BAK", program);
  zip.file("CUT.BAS", program);
  zip.members.back().failAt = program.size() / 2;
  zip.file("../EVIL.BAS", program);
  return zip.bytes();
}

// Arguments that reach the interesting paths, picked by a byte of the input.
constexpr const char* kArguments[] = {
    "P.BAS", "p.bas", "DIR/Q.BAS", "A:P.BAS", "./P.BAS", "-", "-t", "-o", "OUT.txt", "DIR",
    "DIR/", "/P", "/F:OUT.TXT", "/f:p.bas", "--keys", "-u", "--", "/?", "--output=DIR/X.txt",
    "-tu", "--text", "-o-", "MISSING.BAS", "DIR/NONE/X", "P.BAS/", "/F:DIR", "--help", "-V",
    "-x", "--out", "OUT.TXT", "/F:\\X", "--dos",
};

// The command text's arguments, split at blanks; see the input layout.
std::vector<std::string> argumentsOf(const std::string& commandText) {
  std::vector<std::string> arguments;
  std::size_t from = 0;
  while (from <= commandText.size()) {
    std::size_t blank = commandText.find(' ', from);
    if (blank == std::string::npos) blank = commandText.size();
    std::string argument = commandText.substr(from, blank - from);
    from = blank + 1;
    if (argument == "\x02") {
      arguments.emplace_back();
    } else if (!argument.empty() && argument[0] == '\x01') {
      const std::size_t pick = argument.size() > 1 ? static_cast<unsigned char>(argument[1]) : 0;
      arguments.emplace_back(kArguments[pick % (sizeof kArguments / sizeof kArguments[0])]);
    } else if (!argument.empty()) {
      arguments.push_back(argument);
    }
  }
  return arguments;
}

dtk::CommandLine commandLineOf(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "dtk");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return dtk::interpretArguments(dtk::scanArguments(static_cast<int>(arguments.size()), argv.data()));
}

// The path with the letter case of its last part turned round.
std::string otherCaseOfLast(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, from) + otherCase(path.substr(from));
}

// Text that cannot act on a terminal: no control code but line feeds.
bool isInertText(const std::string& text, bool crlf) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto code = static_cast<unsigned char>(text[i]);
    // With --crlf a line ends in CR LF: a CR right before a line feed.
    if (crlf && code == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if ((code < 0x20 && code != '\n') || code == 0x7F) return false;
  }
  return true;
}

// A usage error: its two lines on standard error and no file changed.
void checkUsageError(const std::string& errors, const std::map<std::string, std::string>& before,
                     const FakeFileSystem& files) {
  check(errors.rfind("dtk: ", 0) == 0);
  const std::string hint = "\nTry 'dtk --help'.\n";
  check(errors.size() > hint.size() && errors.compare(errors.size() - hint.size(), hint.size(), hint) == 0);
  check(files.files == before);
}

// What a text-mode run gave: all that is compared between one worker and several.
struct TextRunResult {
  int status = -1;
  std::string out;
  std::string errors;
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  bool operator==(const TextRunResult&) const = default;
};

// The text mode over the fakes; checks what it leaves. The progress line's clock stands still, so
// that what standard error gets does not hang on the time a run takes.
TextRunResult runAndCheckTextMode(const dtk::CommandLine& line, FakeFileSystem& files,
                                  const std::map<std::string, std::string>& before,
                                  dtk::testing::FakeWalk& walk) {
  StringSink out;
  StringSink errors;
  dtk::TextHost host{files, out, errors, true};
  host.walk = &walk;
  host.now = [] { return std::chrono::steady_clock::time_point{}; };
  int status = -1;
  try {
    status = dtk::runTextMode(line, host);
  } catch (...) {
    check(false);
  }
  check(status >= 0 && status <= 2);
  if (status == 2) checkUsageError(errors.text, before, files);
  // DOS text is the stored bytes, control codes and all; every other text is inert.
  check(line.dos || isInertText(out.text, line.crlf));
  for (const auto& [name, content] : files.files) {
    const auto old = before.find(name);
    if (old != before.end() && old->second == content) continue;
    const bool isNamedOutput = line.output && name == *line.output;
    const bool isOutput =
        isNamedOutput || (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0);
    check(isOutput);
    // No temporary file left ("NAME~" while written), unless "-o" itself named one so.
    check(isNamedOutput || name.empty() || name.back() != '~');
    check(line.dos || isInertText(content, line.crlf));
  }
  for (const auto& [name, content] : before) check(files.exists(name));
  return TextRunResult{status, out.text, errors.text, files.files, files.directories};
}

// A completed output file; returns its text, the bytes before the end-of-file byte.
std::string completedText(const std::string& content) {
  check(!content.empty() && content.size() % dtk::Console::kRecordSize == 0);
  const std::size_t lineEnd = content.rfind("\r\n");
  const std::size_t end = lineEnd == std::string::npos ? 0 : lineEnd + 2;
  check(end < content.size());
  check(content.size() - end <= dtk::Console::kRecordSize);
  for (std::size_t i = end; i < content.size(); ++i) check(content[i] == 26);
  return content.substr(0, end);
}

class StringSource : public dtk::ByteSource {
 public:
  explicit StringSource(const std::string& data) : data_(data) {}
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::string& data_;
  std::size_t pos_ = 0;
};

// The program's listed lines, each with the file's line end, decoded apart from the run; complete
// is false when decoding stopped at an ending (a malformed byte, a line too long).
struct ExpectedLines {
  std::vector<std::string> lines;
  bool complete = true;
};

ExpectedLines expectedLines(const std::string& program) {
  static const dtk::LineTexts texts(dtk::loadKeywordTables());
  StringSource source(program);
  dtk::ProgramReader reader(source);
  ExpectedLines expected;
  if (!reader.readHeader()) return expected;
  dtk::LineDecoder decoder(reader, texts);
  try {
    while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
      expected.lines.push_back(std::string(decoder.decodeLine(*number)) + "\r\n");
    }
  } catch (const dtk::RunEnded&) {
    expected.complete = false;
  }
  return expected;
}

// The output file's text is the first lines of the listing, whole, in order; all of them when the
// run finished.
void checkOutputText(const std::string& text, const ExpectedLines& expected, bool finished) {
  std::size_t at = 0;
  std::size_t lines = 0;
  while (at < text.size()) {
    check(lines < expected.lines.size());
    const std::string& line = expected.lines[lines++];
    check(text.compare(at, line.size(), line) == 0);
    at += line.size();
  }
  if (finished) check(expected.complete && lines == expected.lines.size());
}

// After a failed write the file holds the start of the listing's bytes, cut anywhere.
void checkOutputStart(const std::string& text, const ExpectedLines& expected) {
  std::string all;
  for (const std::string& line : expected.lines) {
    all += line;
    if (all.size() >= text.size()) break;
  }
  check(all.compare(0, text.size(), text) == 0);
}

// The fake printer, watching for a send after one that failed in the same job (a run closes the
// printer at its end, which ends the job; with several programs the next run starts another).
class WatchedPrinter : public FakePrinter {
 public:
  bool failed = false;   // a send of the job failed
  bool everFailed = false;

  dtk::PrinterStatus send(std::string_view data) override {
    check(!failed);
    const dtk::PrinterStatus status = FakePrinter::send(data);
    if (status != dtk::PrinterStatus::Ok) failed = everFailed = true;
    return status;
  }
  dtk::PrinterStatus close() override {
    failed = false;
    return FakePrinter::close();
  }
};

// What the printer gets for one listed line: the glyphs of its codes in UTF-8, a line end after
// every 80 of them; with --dos the stored bytes, a line end after every 80 characters of code 32
// or above and a 10 after every 13.
std::string printedForm(std::string_view line, bool storedBytes) {
  std::string out;
  int column = 0;
  if (!storedBytes) {
    for (const char c : line) {
      out += dtk::glyphUtf8(static_cast<std::uint8_t>(c));
      if (++column == 80) {
        out += "\r\n";
        column = 0;
      }
    }
    return out + "\r\n";
  }
  for (const char c : line) {
    out += c;
    const auto code = static_cast<unsigned char>(c);
    if (code == 13) {
      out += '\n';
      column = 0;
    } else if (code >= 32 && ++column == 80) {
      out += "\r\n";
      column = 0;
    }
  }
  return out + "\r\n";
}

void checkPrinted(const WatchedPrinter& printer, bool toPrinter, bool storedBytes,
                  const ExpectedLines& expected, bool finished) {
  if (!toPrinter || !printer.isPresent) {
    check(printer.sends == 0 && printer.bytes.empty() && printer.closes == 0);
    return;
  }
  check(printer.closes == (printer.sends > 0 ? 1 : 0));
  std::string all;
  std::size_t lines = 0;
  while (all.size() < printer.bytes.size() && lines < expected.lines.size()) {
    const std::string& line = expected.lines[lines++];
    // The line without its "\r\n".
    all += printedForm(std::string_view(line).substr(0, line.size() - 2), storedBytes);
  }
  if (printer.everFailed) {
    // The failing send may have been taken in part.
    check(all.compare(0, printer.bytes.size(), printer.bytes) == 0);
    return;
  }
  check(all == printer.bytes);
  if (finished) check(expected.complete && lines == expected.lines.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::string commandText = in.bytes(in.byte() % 64);

  const std::uint8_t placement = in.byte();
  const int createError = errorFrom(in.byte());
  const int openError = errorFrom(in.byte());
  const int readError = errorFrom(in.byte());
  const std::size_t readAfter = in.byte();
  const int writeError = errorFrom(in.byte());
  const std::size_t writeLimit = std::size_t{in.byte()} * 64;
  const int closeError = errorFrom(in.byte());
  const std::uint8_t printerKnob = in.byte();
  const std::size_t printerFailAfter = std::size_t{in.byte()} * 16;
  const dtk::PrinterStatus printerClose = statusFrom(in.byte());
  const std::size_t maxReadSize = in.byte() % 8;
  const std::uint8_t presenterKnob = in.byte();
  const int signalAfter = in.byte() % 64;

  // Keys typed ahead, or (with bit 4 of the presenter knob) typed one at a time while the lister
  // waits; once those run out, the user gives up and the lister is killed from outside.
  FakeKeyboard keyboard;
  const bool keysWhileWaiting = (presenterKnob & 0x10) != 0;
  std::deque<std::string>& typed = keysWhileWaiting ? keyboard.keysAfterWait : keyboard.keys;
  for (int keys = in.byte() % 32; keys > 0; --keys) {
    const std::uint8_t key = in.byte();
    typed.push_back(key == 0 ? dtk::testing::scanKey(in.byte())
                             : std::string(1, static_cast<char>(key)));
  }
  if (keysWhileWaiting) {
    keyboard.endOfInput = false;
    keyboard.onWait = [&keyboard] {
      if (keyboard.keysAfterWait.empty()) dtk::gPendingSignal = SIGTERM;
    };
  }
  const std::string program = in.rest();

  // The directory: the first program under the name typed (or under the name with the letter
  // case of its last part turned round, or not at all), a directory DIR, sometimes an old file
  // under the output name, and a bystander. The bystander's base is longer than eight
  // characters: no /F short name can name it.
  WatchedFileSystem files;
  files.files["BYSTANDER.TXT"] = "left alone";
  files.directories.insert("DIR");
  files.standardInput = program;
  dtk::CommandLine line = commandLineOf(argumentsOf(commandText));
  // Workers: 2 to 4 of them (more only cost time here); any other count runs as one.
  const int jobs = line.jobs && *line.jobs > 1 ? 2 + (*line.jobs - 2) % 3 : 1;
  line.jobs = jobs;
  const bool compareJobs = line.text && jobs > 1;
  // The text mode's archive, and its walks (see layOutWalk). A path inside it is no file of the
  // directory.
  FuzzWalk walk(files);
  const std::string archive = layOutWalk(walk, program);
  if (line.text) files.files["C.ZIP"] = archive;
  auto insideArchive = [&](const std::string& path) {
    return line.text && path.size() > 6 && path[5] == '/' &&
           sameIgnoringCase(path.substr(0, 5), "C.ZIP");
  };
  std::optional<std::string> programFile;
  if (!line.programs.empty() && line.programs[0] != "-" && (placement & 3) != 2 &&
      !files.isDirectory(line.programs[0]) && !insideArchive(line.programs[0])) {
    programFile = (placement & 3) == 1 ? otherCaseOfLast(line.programs[0]) : line.programs[0];
    if (files.exists(*programFile)) {
      programFile.reset();  // the bystander stays what it is
    } else {
      files.files[*programFile] = program;
    }
  }
  // With workers, the later programs named are files too (in the current directory or in DIR),
  // each a shorter start of the program.
  if (compareJobs) {
    const std::size_t count = line.programs.size();
    for (std::size_t k = 1; k < count; ++k) {
      const std::string& name = line.programs[k];
      const std::size_t slash = name.rfind('/');
      if (name.empty() || name == "-" || name.back() == '/' || files.isDirectory(name) ||
          files.exists(name) || insideArchive(name) ||
          (slash != std::string::npos && name.substr(0, slash) != "DIR")) {
        continue;
      }
      files.files[name] = program.substr(0, program.size() * (count - k) / count);
    }
  }
  const std::optional<std::string> outputName =
      line.toFile ? dtk::shortFileName(line.outputName) : line.output;
  if ((placement & 4) != 0 && outputName && !files.isDirectory(*outputName) &&
      !(programFile && sameIgnoringCase(*outputName, *programFile))) {
    files.files[(placement & 8) != 0 ? otherCase(*outputName) : *outputName] = "OLD CONTENT";
  }
  const std::map<std::string, std::string> before = files.files;
  const std::set<std::string> directoriesBefore = files.directories;
  walk.files = before;
  walk.directories = directoriesBefore;

  auto setKnobs = [&](FakeFileSystem& fs) {
    fs.failCreate(createError);
    fs.failOpen(openError);
    if (readError != 0) fs.failRead(readError, readAfter);
    if (writeError != 0) fs.failWriteAfter(writeLimit, writeError);
    fs.failClose(closeError);
    fs.maxReadSize = maxReadSize;
  };
  setKnobs(files);

  WatchedPrinter printer;
  printer.isPresent = (printerKnob & 1) == 0;
  if ((printerKnob >> 1) % 5 != 0)
    printer.failAfter(printerFailAfter, statusFrom(printerKnob >> 1));
  printer.closeStatus = printerClose;

  RecordingPresenter recording;
  StringSink sink;
  if ((presenterKnob & 0x0E) != 0) sink.awayAfterWrites = (presenterKnob >> 1) & 7;
  dtk::PlainPresenter plain(sink);
  const bool usePlain = (presenterKnob & 1) != 0;
  FuzzPresenter presenter(usePlain ? static_cast<dtk::Presenter&>(plain) : recording, signalAfter);

  if (line.action != dtk::CommandLine::Action::Run) {
    if (line.action == dtk::CommandLine::Action::UsageError) {
      StringSink errors;
      check(dtk::reportUsageError(errors, line.error) == 2);
      checkUsageError(errors.text, before, files);
    }
    return 0;
  }
  if (line.text) {
    dtk::gPendingSignal = 0;
    const TextRunResult result = runAndCheckTextMode(line, files, before, walk);
    // One worker writing to standard output looks at each argument in its turn, through the
    // listing's own open and first read, where several look at them all first through the walk.
    // The two still tell a container apart differently when its read fails after its first
    // bytes (the first read failing: not a container; the walk: one, from the bytes it got).
    // Here that is C.ZIP failing right after its last byte (the fake walk knows a container by
    // all its bytes), and such runs are not compared.
    const bool toStandardOutput =
        !line.output || *line.output == "-" || files.isStandardOutput(*line.output);
    if (compareJobs && !(toStandardOutput && readError != 0 && readAfter == archive.size())) {
      // The same input with one worker, over a file system laid out and failing the same way.
      FakeFileSystem alone;
      alone.files = before;
      alone.directories = directoriesBefore;
      alone.standardInput = program;
      setKnobs(alone);
      FuzzWalk aloneWalk(alone);
      layOutWalk(aloneWalk, program);
      aloneWalk.files = before;
      aloneWalk.directories = directoriesBefore;
      dtk::CommandLine oneByOne = line;
      oneByOne.jobs = 1;
      check(runAndCheckTextMode(oneByOne, alone, before, aloneWalk) == result);
    }
    return 0;
  }

  dtk::Screen screen;
  StringSink errors;
  dtk::RunHost host{presenter, keyboard, printer, files, &errors};
  bool signalled = false;
  bool finished = false;
  dtk::gPendingSignal = 0;
  try {
    // Each program of the command line as main runs it; the last run's ending is looked at.
    dtk::RunOptions options;
    options.toPrinter = line.toPrinter;
    options.toFile = line.toFile;
    options.outputName = line.outputName;
    options.dos = line.dos;
    if (!line.programs.empty()) options.inputName = line.programs.front();
    const dtk::RunEnded ended = dtk::runLister(options, screen, host).ending;
    finished = ended.end == dtk::RunEnd::Finished;
    switch (ended.end) {
      case dtk::RunEnd::Finished:
      case dtk::RunEnd::Quit:
      case dtk::RunEnd::FileError:
      case dtk::RunEnd::NotBinary:
      case dtk::RunEnd::Usage:
      case dtk::RunEnd::Failure:
        break;
      default:
        check(false);
    }
    check((ended.end == dtk::RunEnd::Usage) == line.programs.empty());
    if (line.programs.size() > 1) check(dtk::runScreenMode(line, screen, host) <= 1);
  } catch (const dtk::SignalRaised& raised) {
    check(raised.signalNumber == SIGTERM && (signalAfter > 0 || keysWhileWaiting));
    signalled = true;
  } catch (...) {
    check(false);
  }
  dtk::gPendingSignal = 0;

  // The run read the program placed in the directory or on standard input: the same bytes.
  const ExpectedLines expected = expectedLines(program);
  // With several programs the printer also has the later runs' lines.
  if (line.programs.size() <= 1) {
    checkPrinted(printer, line.toPrinter, line.dos, expected, finished);
  }

  // The output file: closed once and completed, unless a write failed.
  check(files.created.size() <= 1);
  if (!files.created.empty()) {
    const std::string& output = files.created.front();
    check(files.closes == 1);
    const std::string content = files.content(output);
    if (files.writeFailed) {
      check(content.size() % dtk::Console::kRecordSize == 0);
      checkOutputStart(content, expected);
    } else {
      checkOutputText(completedText(content), expected, finished);
    }
  }

  // The program file: unchanged; no file appears but the output.
  if (programFile) {
    check(files.exists(*programFile) && files.content(*programFile) == program);
  }
  std::set<std::string> allowed;
  for (const auto& entry : before) allowed.insert(entry.first);
  for (const std::string& name : files.created) allowed.insert(name);
  for (const auto& entry : files.files) check(allowed.count(entry.first) != 0);
  check(files.content("BYSTANDER.TXT") == "left alone");
  for (const std::string& name : files.created) check(isShortName(name));
  check(errors.text.empty() || errors.text.rfind("dtk: ", 0) == 0);

  check(screen.cursorRow >= 1 && screen.cursorRow <= dtk::kScreenRows);
  check(screen.cursorColumn >= 1 && screen.cursorColumn <= dtk::kScreenColumns);
  for (const char c : sink.text) {
    const auto code = static_cast<unsigned char>(c);
    check(code >= 0x20 || c == '\n' || c == '\f');
  }
  if (!usePlain && !signalled)
    check(!recording.frames.empty() && recording.frames.back() == screen);
  // A plain run hands its frames over by the time it ends: with one program the last of them is
  // the screen as the run left it.
  if (usePlain && !signalled && !sink.away) {
    check(!sink.text.empty());
    const std::size_t feed = sink.text.rfind('\f');
    const std::string last = feed == std::string::npos ? sink.text : sink.text.substr(feed + 1);
    if (line.programs.size() <= 1) check(last == dtk::plainFrame(screen));
  }
  return 0;
}
