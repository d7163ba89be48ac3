// The whole run over fakes: a command text, the keys typed, failures of the disk and the printer,
// a signal from outside, and the program file, all taken from the input. After every run the
// things that must hold whatever happened are checked, and a violation traps:
// - the run ends in one of the six endings (or passes a signal through); nothing else escapes;
// - an output file that was created is closed once and completed: its length a whole number of
//   records, the byte 26 right after the last line end and nothing but 26 after it; when a write
//   failed (a full disk), it still holds whole records only;
// - the output file's text is the first lines of the listing (decoded apart from the run), whole
//   and in order, and all of them when the run finished; after a failed write, the start of it;
// - the program file's bytes are unchanged, and a missing one is left behind empty;
// - no file appears but the program (when missing) and the output file, and no name handed to the
//   file system holds "/" or "\" or is anything but a short name;
// - the cursor is on the screen, and a plain frame holds no control code but line feeds and form
//   feeds.
//
// Input layout (missing bytes read as 0):
//   1 byte     length of the command text (modulo 64), then the command text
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

#include "console/plain_presenter.h"
#include "decode/keyword_tables.h"
#include "decode/line_decoder.h"
#include "decode/program_reader.h"
#include "driver/run.h"
#include "base/run_end.h"
#include "driver/run_options.h"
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

// What the short-name rule can make: a base of 1 to 8 characters, optionally "." and an extension
// of 1 to 3, no "/" or "\\" and no control character anywhere.
bool isShortName(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 32 || c == '/' || c == '\\') return false;
  }
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return !name.empty() && name.size() <= 8;
  const std::string_view extension = name.substr(dot + 1);
  return dot >= 1 && dot <= 8 && !extension.empty() && extension.size() <= 3 &&
         extension.find('.') == std::string_view::npos;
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

// The fake file system, watching every name it is handed and every write and close of the output.
class WatchedFileSystem : public FakeFileSystem {
 public:
  std::vector<std::string> namesTouched;
  bool writeFailed = false;
  int closes = 0;

  int openProgram(const std::string& name, std::unique_ptr<dtk::InputFile>& file,
                  bool& created) override {
    namesTouched.push_back(name);
    return FakeFileSystem::openProgram(name, file, created);
  }

  int createOutput(const std::string& name, std::unique_ptr<dtk::OutputFile>& file) override {
    namesTouched.push_back(name);
    std::unique_ptr<dtk::OutputFile> inner;
    const int error = FakeFileSystem::createOutput(name, inner);
    if (error == 0) file = std::make_unique<Output>(*this, std::move(inner));
    return error;
  }

  bool sameFile(const std::string& a, const std::string& b) override {
    namesTouched.push_back(a);
    namesTouched.push_back(b);
    return FakeFileSystem::sameFile(a, b);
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
  void progress(const dtk::Screen& screen) override {
    inner_.progress(screen);
    if (signalAfter_ > 0 && --signalAfter_ == 0) dtk::gPendingSignal = SIGTERM;
  }
  void beep() override { inner_.beep(); }

 private:
  dtk::Presenter& inner_;
  int signalAfter_;
};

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
  static const dtk::KeywordTables tables = dtk::loadKeywordTables();
  StringSource source(program);
  dtk::ProgramReader reader(source);
  ExpectedLines expected;
  if (!reader.readHeader()) return expected;
  dtk::LineDecoder decoder(reader, tables);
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

  // The directory: the program under its short name (or under the name with its letter case
  // turned round, or not at all), sometimes an old file under the output name, and a bystander.
  // The bystander's base is longer than eight characters: no short name can name it.
  WatchedFileSystem files;
  files.files["BYSTANDER.TXT"] = "left alone";
  const dtk::RunOptions options = dtk::deriveOptions(commandText);
  const std::optional<std::string> programName = dtk::shortFileName(options.inputName);
  std::optional<std::string> programFile;
  if (programName && (placement & 3) != 2) {
    programFile = (placement & 3) == 1 ? otherCase(*programName) : *programName;
    files.files[*programFile] = program;
  }
  if ((placement & 4) != 0 && options.toFile) {
    const std::optional<std::string> outputName = dtk::shortFileName(options.outputName);
    if (outputName && !(programName && sameIgnoringCase(*outputName, *programName))) {
      files.files[(placement & 8) != 0 ? otherCase(*outputName) : *outputName] = "OLD CONTENT";
    }
  }
  const std::map<std::string, std::string> before = files.files;

  files.failCreate(createError);
  files.failOpen(openError);
  if (readError != 0) files.failRead(readError, readAfter);
  if (writeError != 0) files.failWriteAfter(writeLimit, writeError);
  files.failClose(closeError);
  files.maxReadSize = maxReadSize;

  FakePrinter printer;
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

  dtk::Screen screen;
  dtk::RunHost host{presenter, keyboard, printer, files};
  bool signalled = false;
  bool finished = false;
  dtk::gPendingSignal = 0;
  try {
    const dtk::RunEnded ended = dtk::runLister(commandText, screen, host);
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
    check((ended.end == dtk::RunEnd::Usage) == commandText.empty());
  } catch (const dtk::SignalRaised& raised) {
    check(raised.signalNumber == SIGTERM && (signalAfter > 0 || keysWhileWaiting));
    signalled = true;
  } catch (...) {
    check(false);
  }
  dtk::gPendingSignal = 0;

  // The output file: closed once and completed, unless a write failed.
  check(files.created.size() <= 1);
  if (!files.created.empty()) {
    const std::string& output = files.created.front();
    check(files.closes == 1);
    const std::string content = files.content(output);
    // The run read the program placed in the directory, or an empty file created for it.
    const ExpectedLines expected = expectedLines(programFile ? program : std::string());
    if (files.writeFailed) {
      check(content.size() % dtk::Console::kRecordSize == 0);
      checkOutputStart(content, expected);
    } else {
      checkOutputText(completedText(content), expected, finished);
    }
  }

  // The program file: unchanged, or left behind empty when it was missing and could be created.
  if (programFile) {
    check(files.exists(*programFile) && files.content(*programFile) == program);
  }
  std::set<std::string> allowed;
  for (const auto& entry : before) allowed.insert(entry.first);
  for (const std::string& name : files.created) allowed.insert(name);
  if (programName && !programFile) {
    allowed.insert(*programName);
    if (files.exists(*programName) && std::find(files.created.begin(), files.created.end(),
                                                *programName) == files.created.end()) {
      check(files.content(*programName).empty());
    }
  }
  for (const auto& entry : files.files) check(allowed.count(entry.first) != 0);
  check(files.content("BYSTANDER.TXT") == "left alone");
  for (const std::string& name : files.namesTouched) check(isShortName(name));

  check(screen.cursorRow >= 1 && screen.cursorRow <= dtk::kScreenRows);
  check(screen.cursorColumn >= 1 && screen.cursorColumn <= dtk::kScreenColumns);
  for (const char c : sink.text) {
    const auto code = static_cast<unsigned char>(c);
    check(code >= 0x20 || c == '\n' || c == '\f');
  }
  if (!usePlain && !signalled)
    check(!recording.frames.empty() && recording.frames.back() == screen);
  return 0;
}
