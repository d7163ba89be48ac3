// The screen mode's host in a page: every frame the lister shows is kept, in order, for the page
// to show one at a time; the prompt is always answered "list on".
//
// The lister's screen after a key at a prompt depends only on whether the key quits: every other
// key lists on alike. So one run answered "list on" throughout gives every frame the user can see,
// and a quit at frame k simply stops showing there. The page answers its keys from these frames;
// the listing never waits inside the module, which a browser's one thread could not afford.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "console/presenter.h"
#include "console/printer.h"
#include "console/screen.h"
#include "console/text_sink.h"

namespace dtk {

class FrameRecorder : public Presenter {
 public:
  void showFrame(const Screen& screen) override { frames_.push_back(screen); }
  const std::vector<Screen>& frames() const { return frames_; }
  std::vector<Screen> takeFrames() { return std::move(frames_); }

 private:
  std::vector<Screen> frames_;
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
