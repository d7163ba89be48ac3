#include "decode/text_save.h"

namespace dtk {
namespace {

constexpr std::uint8_t kEndOfText = 26;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
constexpr std::uint32_t kLargestLineNumber = 65535;

}  // namespace

void TextSaveScan::endLine() {
  if (at_ != At::Indent) ++lines_;
  at_ = At::Indent;
}

void TextSaveScan::feed(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size && wantsMore(); ++i) {
    const std::uint8_t b = bytes[i];
    if (!started_) {
      started_ = true;
      if (b == 0xFF || b == 0xFE) {
        refused_ = true;
        break;
      }
    }
    if (b == kEndOfText) {
      ended_ = true;
      break;
    }
    ++textLength_;
    if (b == 0) {
      refused_ = true;
      break;
    }
    // The mark, at the very start only. A file that begins with part of it begins its first
    // line with a byte that is no digit, and is refused below.
    if (bomMatched_ < 3 && textLength_ == bomMatched_ + 1u && b == kMark[bomMatched_]) {
      ++bomMatched_;
      continue;
    }
    if (bomMatched_ != 0 && bomMatched_ < 3) {
      refused_ = true;
      break;
    }
    const bool afterCr = afterCr_;
    afterCr_ = false;
    if (b == kLf) {
      // After a CR the line has ended already: the pair is one line end.
      if (afterCr) {
        sawLineEnd(LineEnd::CrLf);
      } else {
        endLine();
        sawLineEnd(LineEnd::Lf);
      }
      continue;
    }
    // A CR's kind is known only at the byte after it; no other line end can come between.
    if (afterCr) sawLineEnd(LineEnd::Cr);
    if (b == kCr) {
      endLine();
      afterCr_ = true;
      continue;
    }
    switch (at_) {
      case At::Indent:
        if (b == ' ' || b == '\t') break;
        if (b < '0' || b > '9') {
          refused_ = true;
          break;
        }
        number_ = b - '0';
        at_ = At::Number;
        break;
      case At::Number:
        if (b < '0' || b > '9') {
          at_ = At::Rest;
          break;
        }
        number_ = number_ * 10 + (b - '0');
        if (number_ > kLargestLineNumber) refused_ = true;
        break;
      case At::Rest:
        break;
    }
  }
}

void TextSaveScan::finish() {
  if (finished_) return;
  finished_ = true;
  if (refused_) return;
  if (bomMatched_ != 0 && bomMatched_ < 3) refused_ = true;
  if (afterCr_) sawLineEnd(LineEnd::Cr);
  afterCr_ = false;
  endLine();
}

}  // namespace dtk
