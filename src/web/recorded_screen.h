// The screen mode's host in a page: every frame the lister shows is kept, in order, for the page
// to show one at a time; the prompt is always answered "list on".
//
// The lister's screen after a key at a prompt depends only on whether the key quits: every other
// key lists on alike. So one run answered "list on" throughout gives every frame the user can see,
// and a quit at frame k simply stops showing there. The page answers its keys from these frames;
// the listing never waits inside the module, which a browser's one thread could not afford.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "console/presenter.h"
#include "console/printer.h"
#include "console/screen.h"
#include "console/text_sink.h"

namespace dtk {

// Keeps the first limit frames (4000 bytes each), so that a file of any size cannot fill the
// page's memory with pages nobody steps through; cut() tells that more were shown.
class FrameRecorder : public Presenter {
 public:
  explicit FrameRecorder(std::size_t limit) : limit_(limit) {}
  void showFrame(const Screen& screen) override {
    if (frames_.size() < limit_) {
      frames_.push_back(screen);
    } else {
      cut_ = true;
    }
  }
  bool cut() const { return cut_; }
  std::vector<Screen> takeFrames() { return std::move(frames_); }

 private:
  std::size_t limit_;
  std::vector<Screen> frames_;
  bool cut_ = false;
};

// Answers every prompt with Enter, which lists on.
class ListingOnKeyboard : public Keyboard {
 public:
  std::string pollKey() override { return "\r"; }
  void waitForKey() override {}
};

// A page has no printer.
class NoPrinter : public Printer {
 public:
  bool present() override { return false; }
  PrinterStatus send(std::string_view) override { return PrinterStatus::Unavailable; }
  PrinterStatus close() override { return PrinterStatus::Ok; }
};

// Text written to a string, as standard output or standard error would take it.
class StringSink : public TextSink {
 public:
  bool write(std::string_view bytes) override {
    text_.append(bytes);
    return true;
  }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace dtk
