// In-memory stand-ins for the host pieces behind the console: keyboard, presenter, printer, file
// system and the sink of plain frames. Each one records what was asked of it and has knobs to make
// it fail, so tests can drive the console, the pager and the whole run without a terminal, a disk
// or a print queue.
//
// Typical use:
//   FakeConsole rig;                       // screen, fakes and a Console over them
//   rig.keyboard.keys = {"1", "2"};        // the keys the user types
//   rig.files.failWriteAfter(256, ENOSPC); // the disk fills after two records
//   std::optional<RunEnded> end = runEndOf([&] { ... });
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/file_system.h"
#include "console/keyboard.h"
#include "console/plain_presenter.h"
#include "console/presenter.h"
#include "console/printer.h"
#include "console/screen.h"
#include "base/run_end.h"

namespace dtk::testing {

// Runs f and returns the ending it raised through endRun()/failRun(), or nullopt when it returned.
template <typename F>
std::optional<RunEnded> runEndOf(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const RunEnded& end) {
    return end;
  }
  return std::nullopt;
}

// Keys as pollKey returns them: one character, or "\0" and a scan code. Build two-character keys
// with this (a string literal "\0;" would be cut at the 0).
inline std::string scanKey(std::uint8_t scanCode) {
  return std::string(1, '\0') + static_cast<char>(scanCode);
}

// A keyboard fed from a queue of key texts.
//
// With endOfInput set (the default) an empty queue answers "\r", as the real keyboard does at the
// end of standard input, so a pager never waits. With endOfInput cleared an empty queue answers ""
// and waitForKey() counts the wait and then lets the next key of keysAfterWait arrive (an empty
// text there is a wait that returns early with no key); waiting
// with nothing left to arrive more than kMaxWaits times throws std::logic_error instead of hanging
// the test.
class FakeKeyboard : public Keyboard {
 public:
  static constexpr int kMaxWaits = 1000;

  std::deque<std::string> keys;           // waiting now, oldest first
  std::deque<std::string> keysAfterWait;  // one arrives at each waitForKey()
  bool endOfInput = true;
  int polls = 0;
  int waits = 0;
  std::function<void()> onWait;  // optional, called at each waitForKey() (e.g. to raise a signal)

  std::string pollKey() override {
    ++polls;
    if (keys.empty()) return endOfInput ? std::string("\r") : std::string();
    std::string key = std::move(keys.front());
    keys.pop_front();
    return key;
  }

  void waitForKey() override {
    ++waits;
    if (onWait) onWait();
    if (!keysAfterWait.empty()) {
      keys.push_back(std::move(keysAfterWait.front()));
      keysAfterWait.pop_front();
    } else if (keys.empty() && !endOfInput && waits > kMaxWaits) {
      throw std::logic_error("FakeKeyboard: waiting for a key that never comes");
    }
  }
};

// Keeps a copy of every frame shown and counts progress calls and beeps.
class RecordingPresenter : public Presenter {
 public:
  std::vector<Screen> frames;
  int progressCalls = 0;
  int beeps = 0;
  int flushes = 0;

  void showFrame(const Screen& screen) override { frames.push_back(screen); }
  void progress(const Screen& screen) override {
    (void)screen;
    ++progressCalls;
  }
  void beep() override { ++beeps; }
  void flush() override { ++flushes; }
  bool showsFrameAfterQuit() const override { return framesAfterQuit; }
  int frameCount() const { return static_cast<int>(frames.size()); }

  bool framesAfterQuit = true;  // false: as the plain frames without a terminal
};

// A printer that records the bytes it takes. failAfter(n, status): the send that would pass n bytes
// in all takes only the bytes up to n and reports status (as the real printer keeps what it printed
// before a failure); every later send takes nothing and reports it again. closeStatus is what
// close() reports.
class FakePrinter : public Printer {
 public:
  bool isPresent = true;
  std::string bytes;
  PrinterStatus closeStatus = PrinterStatus::Ok;
  int sends = 0;
  int closes = 0;

  void failAfter(std::size_t byteCount, PrinterStatus status) {
    failAt_ = byteCount;
    failStatus_ = status;
  }

  bool present() override { return isPresent; }

  PrinterStatus send(std::string_view data) override {
    ++sends;
    if (failAt_ && bytes.size() + data.size() > *failAt_) {
      if (bytes.size() < *failAt_) bytes.append(data.substr(0, *failAt_ - bytes.size()));
      return failStatus_;
    }
    bytes.append(data);
    return PrinterStatus::Ok;
  }

  PrinterStatus close() override {
    ++closes;
    return closeStatus;
  }

 private:
  std::optional<std::size_t> failAt_;
  PrinterStatus failStatus_ = PrinterStatus::Fault;
};

// A directory tree in memory: path -> content. Paths are compared exactly (as on a POSIX disk);
// "SUB/X" is the file X in the directory SUB (listed in `directories`); links are not modelled.
// Each file's id is fixed by its path, so two paths are the same file only when equal. Output
// files write straight into the map, so a test sees what reached the "disk" at any moment; a
// replacement lives under "path~" (more "~" while that name is taken) until closed.
//
// Knobs (each stays in force until changed; errno 0 turns it off):
//   failCreate(e)            createOutput and createReplacement fail with e, old files left alone
//   failWriteAfter(n, e)     the disk has room for n bytes of output: a write that would take
//                            the output past them writes the bytes up to n and fails with e
//                            (ENOSPC for a full disk), as a real disk that fills up part way
//   failClose(e)             OutputFile::close fails with e (after the bytes are kept)
//   failOpen(e)              openProgram fails with e
//   failRead(e, n)           reading the program fails with e once n bytes have been read
//   maxReadSize              at most this many bytes per read() call (0: no limit)
//   standardInput            what "-" reads (as a pipe: it cannot be read again)
//
// The workers of a text-mode batch (--jobs) open, create, write and close files on several
// threads at once, so every call that looks at or changes the tree and the records holds one
// lock. A program file's bytes are copied when it is opened: its reads take no lock. The knobs
// and the public fields are for a test to set before a run and read after it, not during it.
class FakeFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  std::vector<std::string> created;  // names passed to a successful createOutput, in order
  bool tellsRegular = false;         // see probeProgramKind
  std::vector<std::string> listed;   // every directory listed, in order
  std::optional<std::string> standardInput;
  std::size_t maxReadSize = 0;
  int outputCloses = 0;
  int outputWrites = 0;
  // By every program file and standard input; atomic, as it is counted outside the lock.
  std::atomic<std::size_t> bytesRead{0};
  int rewinds = 0;            // program files read again from their start

  void failCreate(int error) { createError_ = error; }
  void failWriteAfter(std::size_t byteCount, int error) {
    writeLimit_ = byteCount;
    writeError_ = error;
  }
  void failClose(int error) { closeError_ = error; }
  void failOpen(int error) { openError_ = error; }
  void failRead(int error, std::size_t afterBytes = 0) {
    readError_ = error;
    readLimit_ = afterBytes;
  }

  // The content of a file; empty when it does not exist.
  std::string content(const std::string& name) const {
    const std::lock_guard<std::mutex> held(lock_);
    auto it = files.find(name);
    return it == files.end() ? std::string() : it->second;
  }
  bool exists(const std::string& name) const {
    const std::lock_guard<std::mutex> held(lock_);
    return files.count(name) != 0;
  }

  std::vector<std::string> listNames(const std::string& directory) override {
    const std::lock_guard<std::mutex> held(lock_);
    listed.push_back(directory);
    std::vector<std::string> names;
    auto add = [&](const std::string& path) {
      if (path.compare(0, directory.size(), directory) != 0) return;
      const std::string rest = path.substr(directory.size());
      if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
    };
    for (const auto& entry : files) add(entry.first);
    for (const std::string& dir : directories) add(dir);
    return names;
  }

  int openProgram(const std::string& path, std::unique_ptr<InputFile>& file) override {
    if (openError_ != 0) return openError_;
    const std::lock_guard<std::mutex> held(lock_);
    if (directories.count(path) != 0) return EISDIR;
    const auto it = files.find(path);
    if (it == files.end()) {
      // A path through a file leads nowhere, as a path through a missing directory does.
      const std::size_t slash = path.rfind('/');
      return slash != std::string::npos && files.count(path.substr(0, slash)) != 0 ? ENOTDIR
                                                                                    : ENOENT;
    }
    file = std::make_unique<Input>(*this, it->second, idOf(path), true);
    return 0;
  }

  int probeProgram(const std::string& path, FileId& id) override {
    std::unique_ptr<InputFile> file;
    const int error = openProgram(path, file);
    if (error == 0) id = file->id();
    return error;
  }

  // With tellsRegular, a probe tells that a file is a regular one, as the host's does (then a
  // batch into a folder looks at each file in its turn, through the read that lists it).
  int probeProgramKind(const std::string& path, FileId& id,
                       std::optional<bool>& regular) override {
    regular.reset();
    const int error = probeProgram(path, id);
    if (error == 0 && tellsRegular) regular = true;
    return error;
  }

  int openStandardInput(std::unique_ptr<InputFile>& file) override {
    if (!standardInput) return EBADF;
    file = std::make_unique<Input>(*this, *standardInput, FileId{0, 0}, false);
    return 0;
  }

  int createOutput(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    if (createError_ != 0) return createError_;
    const std::lock_guard<std::mutex> held(lock_);
    files[name] = std::string();
    created.push_back(name);
    file = std::make_unique<Output>(*this, name, std::string());
    return 0;
  }

  std::optional<FileId> entryId(const std::string& path) override {
    const std::lock_guard<std::mutex> held(lock_);
    if (files.count(path) == 0 && directories.count(path) == 0) return std::nullopt;
    return idOf(path);
  }

  bool isDirectory(const std::string& path) override {
    const std::lock_guard<std::mutex> held(lock_);
    return isDirectoryHeld(path);
  }

  int makeDirectory(const std::string& path) override {
    const std::lock_guard<std::mutex> held(lock_);
    return makeDirectoryHeld(path);
  }

  std::set<std::string> standardOutputs = {"/dev/stdout"};  // what isStandardOutput says yes to
  bool isStandardOutput(const std::string& path) override {
    return standardOutputs.count(path) != 0;
  }

  int createReplacement(const std::string& path, std::unique_ptr<OutputFile>& file) override {
    if (createError_ != 0) return createError_;
    const std::lock_guard<std::mutex> held(lock_);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && !isDirectoryHeld(path.substr(0, slash))) return ENOENT;
    // Created exclusively, as the real one is: a file that is already there (the program itself,
    // say) is never the temporary.
    std::string temporary = path + "~";
    while (files.count(temporary) != 0) temporary += "~";
    files[temporary] = std::string();
    file = std::make_unique<Output>(*this, temporary, path);
    return 0;
  }

 private:
  FileId idOf(const std::string& path) const {
    return FileId{1, std::hash<std::string>{}(path)};
  }

  // These two run with lock_ held.
  bool isDirectoryHeld(const std::string& path) const {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return directories.count(name) != 0 || name == ".";
  }
  int makeDirectoryHeld(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (directories.count(name) != 0) return 0;
    if (files.count(name) != 0) return EEXIST;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos && slash != 0) {
      if (const int error = makeDirectoryHeld(name.substr(0, slash)); error != 0) return error;
    }
    directories.insert(name);
    return 0;
  }

  class Input : public InputFile {
   public:
    Input(FakeFileSystem& fs, std::string data, FileId id, bool rewindable)
        : fs_(fs), data_(std::move(data)), id_(id), rewindable_(rewindable) {}
    int read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
      got = 0;
      if (fs_.readError_ != 0 && pos_ >= fs_.readLimit_) return fs_.readError_;
      std::size_t n = std::min(size, data_.size() - pos_);
      if (fs_.maxReadSize != 0) n = std::min(n, fs_.maxReadSize);
      if (fs_.readError_ != 0) n = std::min(n, fs_.readLimit_ - pos_);
      for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(data_[pos_ + i]);
      pos_ += n;
      got = n;
      fs_.bytesRead += n;
      return 0;
    }
    FileId id() const override { return id_; }
    bool canRewind() const override { return rewindable_; }
    int rewind() override {
      if (!rewindable_) return ESPIPE;
      const std::lock_guard<std::mutex> held(fs_.lock_);
      ++fs_.rewinds;
      pos_ = 0;
      return 0;
    }

   private:
    FakeFileSystem& fs_;
    std::string data_;
    FileId id_;
    bool rewindable_;
    std::size_t pos_ = 0;
  };

  // Writes into files[name_]; a replacement (placeAt_ not empty) is renamed there on close and
  // removed when destroyed unclosed.
  class Output : public OutputFile {
   public:
    Output(FakeFileSystem& fs, std::string name, std::string placeAt)
        : fs_(fs), name_(std::move(name)), placeAt_(std::move(placeAt)) {}
    ~Output() override {
      const std::lock_guard<std::mutex> held(fs_.lock_);
      if (!placeAt_.empty() && !closed_) fs_.files.erase(name_);
    }
    int write(const std::uint8_t* bytes, std::size_t size, std::size_t& written) override {
      const std::lock_guard<std::mutex> held(fs_.lock_);
      ++fs_.outputWrites;
      written = 0;
      if (closed_) return EBADF;
      std::string& data = fs_.files[name_];
      if (fs_.writeError_ != 0 && data.size() + size > fs_.writeLimit_) {
        if (data.size() < fs_.writeLimit_) written = fs_.writeLimit_ - data.size();
        data.append(reinterpret_cast<const char*>(bytes), written);
        return fs_.writeError_;
      }
      data.append(reinterpret_cast<const char*>(bytes), size);
      written = size;
      return 0;
    }
    int truncate(std::uint64_t length) override {
      if (closed_) return EBADF;
      const std::lock_guard<std::mutex> held(fs_.lock_);
      std::string& data = fs_.files[name_];
      if (length < data.size()) data.resize(static_cast<std::size_t>(length));
      return 0;
    }
    int close() override {
      const std::lock_guard<std::mutex> held(fs_.lock_);
      ++fs_.outputCloses;
      closed_ = true;
      if (fs_.closeError_ != 0) {
        if (!placeAt_.empty()) fs_.files.erase(name_);
        return fs_.closeError_;
      }
      if (!placeAt_.empty()) {
        fs_.files[placeAt_] = fs_.files[name_];
        fs_.files.erase(name_);
      }
      return 0;
    }

   private:
    FakeFileSystem& fs_;
    std::string name_;
    std::string placeAt_;
    bool closed_ = false;
  };

  mutable std::mutex lock_;
  int createError_ = 0;
  int writeError_ = 0;
  std::size_t writeLimit_ = 0;
  int closeError_ = 0;
  int openError_ = 0;
  int readError_ = 0;
  std::size_t readLimit_ = 0;
};

// A TextSink into a string. Set away (or awayAfterWrites) to act as a reader that has gone:
// write() then takes nothing and returns false.
class StringSink : public TextSink {
 public:
  std::string text;
  bool away = false;
  std::optional<int> awayAfterWrites;  // the writes that still succeed before it goes away
  int writes = 0;

  bool write(std::string_view bytes) override {
    ++writes;
    if (awayAfterWrites && writes > *awayAfterWrites) away = true;
    if (away) return false;
    text.append(bytes);
    return true;
  }
};

// A screen, all the fakes and a Console over them, for tests of anything that uses the console.
struct FakeConsole {
  Screen screen;
  RecordingPresenter presenter;
  FakeKeyboard keyboard;
  FakePrinter printer;
  FakeFileSystem files;
  Console console{screen, presenter, keyboard, printer, files};

  // The characters of a row (or of columns first..last of it) as a string.
  std::string rowText(int row, int first = 1, int last = kScreenColumns) const {
    std::string text;
    for (int column = first; column <= last; ++column) {
      text += static_cast<char>(screen.at(row, column).ch);
    }
    return text;
  }
};

}  // namespace dtk::testing
