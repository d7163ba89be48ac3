#include "console/console.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/failure_places.h"
#include "console/glyph_table.h"
#include "console/screen_writer.h"

namespace dtk {
namespace {


constexpr std::uint8_t kEndOfFile = 26;
constexpr std::uint32_t kAllRows = ((1u << kScreenRows) - 1) << 1;  // bit r for row r

// Rows first to last, as bits.
constexpr std::uint32_t rowBits(int first, int last) {
  return ((1u << (last - first + 1)) - 1) << first;
}

void fillRow(Cell* cells, std::uint8_t attribute) {
  // Eight bytes (four blank cells) at a time.
  static_assert(sizeof(Cell) == 2 && kScreenColumns % 4 == 0);
  const Cell blank{0x20, attribute};
  unsigned char pattern[8];
  for (int k = 0; k < 4; ++k) std::memcpy(pattern + 2 * k, &blank, sizeof blank);
  std::uint64_t word;
  std::memcpy(&word, pattern, sizeof word);
  auto* bytes = reinterpret_cast<unsigned char*>(cells);
  for (std::size_t at = 0; at < kScreenColumns * sizeof(Cell); at += sizeof word) {
    std::memcpy(bytes + at, &word, sizeof word);
  }
}
constexpr int kTabWidth = 8;

// The codes printText() gives a meaning of their own: 7, 9, 10, 12, 13, 28 and 29.
constexpr bool isControl(std::uint8_t ch) {
  constexpr std::uint32_t kControls = 1u << 7 | 1u << 9 | 1u << 10 | 1u << 12 | 1u << 13 |
                                      1u << 28 | 1u << 29;
  return ch < 32 && (kControls >> ch & 1u) != 0;
}

FailureMessage printerFailure(PrinterStatus status) {
  switch (status) {
    case PrinterStatus::Timeout:
      return FailureMessage::DeviceTimeout;
    case PrinterStatus::OutOfPaper:
      return FailureMessage::OutOfPaper;
    case PrinterStatus::Unavailable:
      return FailureMessage::DeviceUnavailable;
    case PrinterStatus::Fault:
    case PrinterStatus::Ok:
      break;
  }
  return FailureMessage::DeviceFault;
}

}  // namespace

Console::Console(Screen& screen, Presenter& presenter, Keyboard& keyboard, Printer& printer,
                 FileSystem& files)
    : screen_(screen),
      presenter_(presenter),
      keyboard_(keyboard),
      printer_(printer),
      files_(files),
      holds_(presenter.takesHeldRows()),
      seen_(!presenter.showsNothing()) {}

void Console::printText(std::string_view text) {
  if (!seen_) return;
  const int left = kScreenColumns + 1 - screen_.cursorColumn;
  if (screen_.cursorColumn != 1 && text.size() > static_cast<std::size_t>(left)) lineEnd();
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto ch = static_cast<std::uint8_t>(text[at]);
    if (!isControl(ch)) {
      // The codes up to the next control code or the row's end go into the row in one step.
      const auto room = static_cast<std::size_t>(kScreenColumns + 1 - screen_.cursorColumn);
      std::size_t count = 1;
      while (count < room && at + count < text.size() &&
             !isControl(static_cast<std::uint8_t>(text[at + count]))) {
        ++count;
      }
      putChars(text.substr(at, count));
      at += count - 1;
      continue;
    }
    switch (ch) {
      case 13:
      case 10:
        lineEnd();
        break;
      case 7:
        presenter_.beep();
        break;
      case 9:
        do {
          putChar(' ');
        } while ((screen_.cursorColumn - 1) % kTabWidth != 0);
        break;
      case 12:
        clearScreen();
        break;
      case 28:
        advance();
        break;
      case 29:
        if (screen_.cursorColumn > 1) {
          --screen_.cursorColumn;
        } else if (screen_.cursorRow > 1) {
          --screen_.cursorRow;
          screen_.cursorColumn = kScreenColumns;
        }
        break;
    }
  }
}

void Console::printLine(std::string_view text) {
  if (!seen_) return;
  printText(text);
  lineEnd();
}

void Console::locate(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    failRun(FailureMessage::IllegalFunctionCall, places::kLocateRange);
  }
  screen_.cursorRow = row;
  screen_.cursorColumn = column;
}

void Console::setColor(int foreground, std::optional<int> background) {
  if (foreground < 0 || foreground > 31 || (background && (*background < 0 || *background > 15))) {
    failRun(FailureMessage::IllegalFunctionCall, places::kColorRange);
  }
  const int back = background ? *background % 8 : (textAttr_ >> 4) & 7;
  const int attr = foreground % 16 + 16 * back + (foreground >= 16 ? 128 : 0);
  textAttr_ = static_cast<std::uint8_t>(attr);
  fillAttr_ = textAttr_;
}

void Console::clearScreen() {
  // The held rows are written over: they never become cells. A row that is blank with the fill
  // attribute already is left as it is.
  if (!seen_) return;
  held_.clear();
  if (fillAttr_ != cleanAttr_) {
    cleanRows_ = 0;
    cleanAttr_ = fillAttr_;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    if ((cleanRows_ >> row & 1u) == 0) fillRow(&screen_.at(row, 1), fillAttr_);
  }
  cleanRows_ = kAllRows;
  screen_.cursorRow = 1;
  screen_.cursorColumn = 1;
}

void Console::writeShownListed(std::string_view text, int row, std::uint8_t attribute) {
  const std::uint32_t bit = 1u << row;
  if (holds_ && text.size() <= static_cast<std::size_t>(kScreenColumns) &&
      (cleanRows_ & bit) != 0 && (held_.rows() & bit) == 0) {
    held_.hold(row, text, attribute);
    return;
  }
  const int last =
      std::min(kScreenRows, row + static_cast<int>((text.size() - 1) / kScreenColumns));
  const std::uint32_t rows = rowBits(row, last);
  settle(rows);
  writeAt(screen_, text, row, 1, attribute);
  cleanRows_ &= ~rows;
}

void Console::settle(std::uint32_t rows) {
  rows &= held_.rows();
  if (rows == 0) return;
  for (int row = 1; row <= kScreenRows; ++row) {
    if ((rows >> row & 1u) != 0) {
      writeAt(screen_, held_.text(row), row, 1, held_.attribute(row));
      held_.release(row);
    }
  }
  cleanRows_ &= ~rows;
}

std::string Console::pollKey() {
  checkSignal();
  return keyboard_.pollKey();
}

void Console::showFrame() {
  if (holds_) {
    held_.setBlankRows(cleanRows_);
    presenter_.showHeldFrame(screen_, held_);
  } else {
    presenter_.showFrame(screen_);
  }
}

void Console::waitForKey() {
  // The user is to see the frames before the lister sleeps.
  presenter_.flush();
  keyboard_.waitForKey();
  checkSignal();
}

void Console::lineEnd() {
  // Row 25 lies outside the scroll area: a line end from it, as from row 24, scrolls rows 1..24.
  if (screen_.cursorRow >= kScreenRows - 1) {
    settle();
    auto first = screen_.cells.begin();
    std::copy(first + kScreenColumns, first + (kScreenRows - 1) * kScreenColumns, first);
    cleanRows_ = (cleanRows_ >> 1 & rowBits(1, kScreenRows - 2)) | (cleanRows_ & 1u << kScreenRows);
    blankRow(kScreenRows - 1);
    screen_.cursorRow = kScreenRows - 1;
  } else {
    ++screen_.cursorRow;
  }
  screen_.cursorColumn = 1;
}

void Console::blankRow(int row) {
  auto first = screen_.cells.begin() + (row - 1) * kScreenColumns;
  std::fill(first, first + kScreenColumns, Cell{0x20, fillAttr_});
  const std::uint32_t bit = 1u << row;
  cleanRows_ = fillAttr_ == cleanAttr_ ? cleanRows_ | bit : cleanRows_ & ~bit;
}

void Console::putChar(std::uint8_t ch) {
  const std::uint32_t bit = 1u << screen_.cursorRow;
  if ((held_.rows() & bit) != 0) settle(bit);
  cleanRows_ &= ~bit;
  screen_.at(screen_.cursorRow, screen_.cursorColumn) = Cell{ch, textAttr_};
  advance();
}

void Console::putChars(std::string_view codes) {
  const int row = screen_.cursorRow;
  const std::uint32_t bit = 1u << row;
  if ((held_.rows() & bit) != 0) settle(bit);
  cleanRows_ &= ~bit;
  Cell* cell = &screen_.at(row, screen_.cursorColumn);
  for (const char c : codes) *cell++ = Cell{static_cast<std::uint8_t>(c), textAttr_};
  screen_.cursorColumn += static_cast<int>(codes.size()) - 1;
  advance();
}

void Console::advance() {
  if (screen_.cursorColumn >= kScreenColumns) {
    lineEnd();
  } else {
    ++screen_.cursorColumn;
  }
}

void Console::createOutput(const std::string& fileName) {
  std::unique_ptr<OutputFile> file;
  const int error = files_.createOutput(fileName, file);
  if (error != 0 || file == nullptr) {
    failRun(failureForErrno(error, IoStep::Create), places::kOutputCreate);
  }
  output_ = std::move(file);
  // Left unset: every byte is written before it is read (the web build's library has no
  // make_unique_for_overwrite).
  if (!pending_) pending_.reset(new std::uint8_t[kGatherSize]);
  gathered_ = 0;
  written_ = 0;
}

void Console::gatherLine(std::string_view text) {
  // The line must go somewhere: a file that was never created (or is gone after a failure) is a
  // wrong file number, as it was for the interpreter.
  if (output_ == nullptr) failRun(FailureMessage::BadFileNumber, places::kFileWrite);
  gather(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  static constexpr std::uint8_t kLineEnd[2] = {13, 10};
  gather(kLineEnd, sizeof kLineEnd);
}

void Console::flushOutput() {
  if (output_ == nullptr) return;
  const std::size_t whole = gathered_ - gathered_ % kRecordSize;
  if (whole == 0) return;
  if (const std::optional<RunEnded> failed = writeGathered(whole, whole, places::kFileWrite)) {
    throw *failed;
  }
}

void Console::gather(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const std::size_t take = std::min(size, kGatherSize - gathered_);
    std::memcpy(pending_.get() + gathered_, bytes, take);
    gathered_ += take;
    bytes += take;
    size -= take;
    if (gathered_ == kGatherSize) {
      if (const std::optional<RunEnded> failed =
              writeGathered(kGatherSize, kGatherSize, places::kFileWrite)) {
        throw *failed;
      }
    }
  }
}

std::optional<RunEnded> Console::writeGathered(std::size_t size, std::size_t lineBytes,
                                               FailurePlace place) {
  std::size_t reached = 0;
  const int error = output_->write(pending_.get(), size, reached);
  if (error == 0) {
    written_ += size;
    gathered_ -= size;
    std::memmove(pending_.get(), pending_.get() + size, gathered_);
    return std::nullopt;
  }
  // Closed at once with the whole records that reached the disk; nothing more is written to it,
  // not even by closeFiles, which finds no file open. A cut that fails leaves a part of a record
  // at the end; the write's failure is still the one reported.
  const std::size_t fitted = std::min(reached, size) / kRecordSize * kRecordSize;
  std::unique_ptr<OutputFile> file = std::move(output_);
  gathered_ = 0;
  if (fitted != reached) file->truncate(written_ + fitted);
  file->close();
  return RunEnded{RunEnd::Failure, failureForErrno(error, IoStep::Write),
                  fitted < lineBytes ? places::kFileWrite : place};
}

void Console::printerLine(std::string_view text) {
  if (!printer_.present()) failRun(FailureMessage::DeviceUnavailable, places::kPrinterLine);
  printerBytes_.clear();
  if (printerForm_ == PrinterForm::Glyphs) {
    for (const char c : text) {
      printerBytes_ += glyphUtf8(static_cast<std::uint8_t>(c));
      if (++printerColumn_ == kPrinterWidth) {
        printerBytes_ += "\r\n";
        printerColumn_ = 0;
      }
    }
    printerBytes_ += "\r\n";
    printerColumn_ = 0;
    sendToPrinter(printerBytes_);
    return;
  }
  for (char c : text) {
    printerBytes_.push_back(c);
    const auto ch = static_cast<std::uint8_t>(c);
    if (ch == 13) {
      printerBytes_.push_back('\n');
      printerColumn_ = 0;
    } else if (ch >= 32 && ++printerColumn_ == kPrinterWidth) {
      printerBytes_ += "\r\n";
      printerColumn_ = 0;
    }
  }
  printerBytes_ += "\r\n";
  printerColumn_ = 0;
  sendToPrinter(printerBytes_);
}

void Console::sendToPrinter(std::string_view bytes) {
  printerUsed_ = true;
  const PrinterStatus status = printer_.send(bytes);
  if (status != PrinterStatus::Ok) {
    printerFailed_ = true;
    failRun(printerFailure(status), places::kPrinterLine);
  }
}

void Console::closeFiles() {
  // Every file is closed even when one fails; the first failure is the one reported.
  std::optional<RunEnded> failure;
  if (output_ != nullptr) {
    // The end-of-file byte and the filler complete the last record; it goes out with the records
    // gathered before it, in one write. There is always room: a full buffer has been written.
    const std::size_t lineBytes = gathered_ - gathered_ % kRecordSize;
    const std::size_t size = lineBytes + kRecordSize;
    std::fill(pending_.get() + gathered_, pending_.get() + size, kEndOfFile);
    gathered_ = size;
    failure = writeGathered(size, lineBytes, places::kFileClose);
    if (output_ != nullptr) {
      std::unique_ptr<OutputFile> file = std::move(output_);
      if (const int error = file->close(); error != 0) {
        failure = RunEnded{RunEnd::Failure, failureForErrno(error, IoStep::Close),
                           places::kFileClose};
      }
    }
  }
  if (printerUsed_) {
    printerUsed_ = false;
    printerColumn_ = 0;
    const PrinterStatus status = printer_.close();
    if (status != PrinterStatus::Ok && !printerFailed_ && !failure) {
      failure = RunEnded{RunEnd::Failure, printerFailure(status), places::kPrinterClose};
    }
  }
  if (failure) failRun(failure->message, failure->place);
}

}  // namespace dtk
