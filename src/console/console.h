// The console: the 80x25 screen with its cursor and colours, the key poll, the printer and the one
// output file, as the driver and the pager use them.
//
// Writing at the cursor: a text longer than what is left of the row starts on a new line unless
// the cursor is in column 1. Codes 13 and 10 end the line, 7 beeps, 9 tabs to the next column
// 1+8k, 12 clears, 28 and 29 move the cursor right and left; every other code is written with the
// text attribute. A line end from row 24 or 25 scrolls rows 1..24 up and leaves row 25 alone.
//
// A presenter that makes its frames as text (Presenter::takesHeldRows) gets the listed lines
// that fit a row as text: they are held back from the cells (see HeldRows) and written into them
// only when something else reads or changes those rows, which in a run without a terminal is
// rarely more than the last page. A presenter that shows nothing at all (NoPresenter: no frame,
// no beep) has no screen kept for it: listed lines, text written at the cursor and clears leave
// the cells and the cursor as they are, and only what goes to the printer and the output file
// is made. For every other presenter every other operation keeps the cells exact. While a
// console works on a screen, nothing else changes its cells, but through screen().
//
// The output file is made of 128-byte records; closing it appends the byte 26 and pads the last
// record with more 26 bytes. The records are gathered and go out in large pieces: those of the
// lines listed since the last flushOutput() (the pager calls it at a prompt that is to wait for
// a key) in one write, or 96 KiB of them when that many gather first, and at closeFiles() the
// rest with the last record.
// A write that fails, wholly or part way, leaves the file cut back to its last whole record, so
// the disk keeps exactly the records that fitted; the failure is reported there and then. A
// printer or disk failure ends the run with a failure report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/file_system.h"
#include "console/held_rows.h"
#include "console/keyboard.h"
#include "console/presenter.h"
#include "console/printer.h"
#include "console/screen.h"
#include "console/short_copy.h"
#include "base/run_end.h"

namespace dtk {

class Console {
 public:
  static constexpr std::size_t kRecordSize = 128;
  // The most record bytes gathered before they are written: 768 records, so that the text of
  // any program the interpreter could hold in its 64 KiB usually goes out in one write.
  static constexpr std::size_t kGatherSize = 96 * 1024;
  static constexpr int kPrinterWidth = 80;

  Console(Screen& screen, Presenter& presenter, Keyboard& keyboard, Printer& printer,
          FileSystem& files);
  // The held rows go into the cells: the screen outlives the console.
  ~Console() { settle(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void printText(std::string_view text);
  void printLine(std::string_view text);
  // REQUIRES: 1 <= row <= 25, 1 <= column <= 80 (else the failure "Illegal function call").
  void locate(int row, int column);
  // foreground 0..31, background 0..15 (left out: keeps the previous background).
  void setColor(int foreground, std::optional<int> background = std::nullopt);
  void clearScreen();
  // A listed line: text goes into the cells from column 1 of row on, as writeAt() writes it (run
  // on in cell order, cut at the last cell); the cursor is neither used nor moved. Nothing, for a
  // presenter that shows no listed line.
  // REQUIRES: 1 <= row <= 25.
  void writeListed(std::string_view text, int row, std::uint8_t attribute) {
    if (seen_ && !text.empty()) writeShownListed(text, row, attribute);
  }

  // See Keyboard::pollKey. Checks for a pending signal first.
  std::string pollKey();
  // Shows the whole screen to the user, as before a wait for a key.
  void showFrame();
  // After a listed line: the presenter may show progress.
  void progress() {
    if (seen_) presenter_.progress(screen_);
  }
  // Sleeps until a key may be waiting (it may return early), then checks for a pending signal.
  // Shows nothing: the caller shows the frame once before its loop of polls and waits, so that a
  // presenter writing whole frames writes each page once however often the wait returns. What
  // the presenter held back is handed over first.
  void waitForKey();

  // Creates the output file under a file name already made by the short-name rule.
  void createOutput(const std::string& fileName);
  // What the printer gets of a line. Glyphs: each code as the screen shows it, in UTF-8 (the
  // control codes too, one character each), CR LF after every 80th character and after the line;
  // no byte of the program can drive the printer. StoredBytes (for a queue that passes bytes on
  // to a printer of the PC's time): each byte unchanged, CR LF after every 80th byte of code 32 or
  // above, a 10 after each 13, CR LF after the line.
  enum class PrinterForm { Glyphs, StoredBytes };
  void setPrinterForm(PrinterForm form) { printerForm_ = form; }
  void printerLine(std::string_view text);
  void fileLine(std::string_view text) {
    // The line and its end fit without filling the buffer, which is the usual case: one copy.
    if (output_ != nullptr && text.size() + 2 < kGatherSize - gathered_) {
      char* at = reinterpret_cast<char*>(pending_.get()) + gathered_;
      copyBytes(at, text.data(), text.size());
      at[text.size()] = 13;
      at[text.size() + 1] = 10;
      gathered_ += text.size() + 2;
      return;
    }
    gatherLine(text);
  }
  // Writes the whole records gathered so far in one write (the start of a partly filled record
  // stays gathered). Does nothing when no output file is open.
  void flushOutput();
  // Closes every open file, completing the output file. Safe to call more than once.
  void closeFiles();

  std::uint8_t textAttribute() const { return textAttr_; }
  std::uint8_t fillAttribute() const { return fillAttr_; }
  bool outputOpen() const { return output_ != nullptr; }

  // The cells exact, the held rows written into them (for a presenter that shows something);
  // the caller may change them.
  Screen& screen() {
    settle();
    cleanRows_ = 0;
    return screen_;
  }
  Presenter& presenter() { return presenter_; }

 private:
  void lineEnd();
  void putChar(std::uint8_t ch);
  // Writes codes at the cursor and moves it on past them, as putChar() each would.
  // REQUIRES: 1 <= codes.size() <= the columns left of the row from the cursor on.
  void putChars(std::string_view codes);
  void advance();
  void blankRow(int row);
  // REQUIRES: seen_, text not empty.
  void writeShownListed(std::string_view text, int row, std::uint8_t attribute);
  // fileLine() for a line that fills the buffer, or with no file open.
  void gatherLine(std::string_view text);
  // Writes the rows held among rows (bit r for row r; all of them by default) into the cells.
  void settle(std::uint32_t rows = ~0u);
  void gather(const std::uint8_t* bytes, std::size_t size);
  // Writes the first size gathered bytes (whole records) in one write and keeps the rest. On a
  // failure the file is cut back to its last whole record, released and closed (no end-of-file
  // byte is added) and the run is to end with the failure: at the place given when the bytes of the
  // listed lines all fitted (the record that failed is the closing one), else at kFileWrite.
  // Returns the failure to report, if any (the caller raises it).
  std::optional<RunEnded> writeGathered(std::size_t size, std::size_t lineBytes,
                                        FailurePlace place);
  void sendToPrinter(std::string_view bytes);

  Screen& screen_;
  Presenter& presenter_;
  Keyboard& keyboard_;
  Printer& printer_;
  FileSystem& files_;
  // Whether the presenter takes held rows (it says so once, for its whole life).
  bool holds_;
  // Whether it shows anything at all: when not, no operation writes the cells (listed lines
  // neither) or moves the cursor but locate().
  bool seen_;
  HeldRows held_;
  // Bit r set: every cell of row r is Cell{0x20, cleanAttr_}, so a clear with that fill need not
  // write the row again and a listed line there can be held.
  std::uint32_t cleanRows_ = 0;
  std::uint8_t cleanAttr_ = 0;
  std::uint8_t textAttr_ = 7;
  std::uint8_t fillAttr_ = 7;
  PrinterForm printerForm_ = PrinterForm::Glyphs;
  int printerColumn_ = 0;
  bool printerUsed_ = false;
  // A send already failed and was reported; closing the printer then reports nothing more.
  bool printerFailed_ = false;
  std::string printerBytes_;
  std::unique_ptr<OutputFile> output_;
  // The records not written yet: whole ones, then the start of the next; gathered_ bytes in use
  // of kGatherSize. Not zero-filled: no byte is read before it is written, and a page of it is
  // only touched when the text reaches it.
  std::unique_ptr<std::uint8_t[]> pending_;
  std::size_t gathered_ = 0;
  // The bytes in the file: whole records written so far.
  std::uint64_t written_ = 0;
};

}  // namespace dtk
