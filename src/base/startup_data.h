// The lister's built-in start-up data: an ordered list of comma-separated items, held as text in
// several lines. First come the 166 character codes of the three banner lines (40, 64 and 62
// codes, each a printable character), then the 188 keyword texts: the one-byte table 0x81..0xF3,
// then the tables after the prefixes 0xFD (0x81..0x86), 0xFE (0x81..0x9E) and 0xFF (0x81..0xA5).
//
// Item syntax: blanks before an item are skipped; an item between double quotes stands for the
// characters between them (how the apostrophe of 0xD9 is written); any other item runs to the
// next comma or the end of its line and loses trailing blanks.
//
// The text is made, and split into its items, while the lister is compiled: every run uses the
// same list, and a run that lists one small program would otherwise spend a good part of its
// start-up making and parsing it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dtk_version.h"

namespace dtk {

inline constexpr int kBannerLineLengths[3] = {40, 64, 62};
inline constexpr int kBannerCodeCount = 166;
inline constexpr int kKeywordTextCount = 188;
inline constexpr std::size_t kStartupItemCount = kBannerCodeCount + kKeywordTextCount;

namespace startup {

// The first c in text at or after from, else npos. (A loop of its own: the library's search
// compares pointers, which GCC does not take as constant under its sanitizers.)
constexpr std::size_t indexOf(std::string_view text, char c, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

}  // namespace startup

// Calls item(std::string_view) for each item of a list text, in order, by the syntax above. Lines
// are separated by line feeds. A line that is empty or holds only blanks holds no item; otherwise
// a line of n commas holds n + 1 items. After a quoted item's closing quote the rest of the item,
// up to the next comma, is ignored; a missing closing quote ends the item at the end of its line.
template <typename Item>
constexpr void forEachStartupItem(std::string_view text, Item&& item) {
  using startup::indexOf;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = indexOf(text, '\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) continue;

    for (;;) {
      while (i < line.size() && line[i] == ' ') ++i;
      std::size_t comma;
      if (i < line.size() && line[i] == '"') {
        std::size_t close = indexOf(line, '"', i + 1);
        if (close == std::string_view::npos) close = line.size();
        item(line.substr(i + 1, close - i - 1));
        comma = indexOf(line, ',', close);
      } else {
        comma = indexOf(line, ',', i);
        std::string_view plain =
            line.substr(i, comma == std::string_view::npos ? line.npos : comma - i);
        while (!plain.empty() && plain.back() == ' ') plain.remove_suffix(1);
        item(plain);
      }
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    }
  }
}

namespace startup {

// The banner as it is shown. Each line is padded with blanks to its exact length when its codes
// are written into the list; the version comes from the build.
inline constexpr char kBanner1[] = "DTK " DTK_VERSION " - BASIC lister - 2026-12-20";
inline constexpr char kBanner2[] = "Written and distributed by the dtk project, free for any use";
inline constexpr char kBanner3[] = "Source kept in the dtk project's repository; see its README";

static_assert(static_cast<int>(sizeof kBanner1) - 1 <= kBannerLineLengths[0],
              "banner line 1 too long");
static_assert(static_cast<int>(sizeof kBanner2) - 1 <= kBannerLineLengths[1],
              "banner line 2 too long");
static_assert(static_cast<int>(sizeof kBanner3) - 1 <= kBannerLineLengths[2],
              "banner line 3 too long");
static_assert(kBannerLineLengths[0] + kBannerLineLengths[1] + kBannerLineLengths[2] ==
              kBannerCodeCount);

constexpr bool allPrintable(std::string_view text) {
  for (char c : text) {
    if (c < 32 || c > 126) return false;
  }
  return true;
}
static_assert(allPrintable(kBanner1) && allPrintable(kBanner2) && allPrintable(kBanner3));

// The keyword texts in token order: the one-byte codes 0x81..0xF3 (one line per sixteen codes,
// the first line starting at 0x81), then the tables after 0xFD, 0xFE and 0xFF. The apostrophe of
// 0xD9 is quoted so that it reads as one character.
inline constexpr std::string_view kKeywordItems =
    R"(END, FOR, NEXT, DATA, INPUT, DIM, READ, LET, GOTO, RUN, IF, RESTORE, GOSUB, RETURN, REM
STOP, PRINT, CLEAR, LIST, NEW, ON, WAIT, DEF, POKE, CONT, NU, NU, OUT, LPRINT, LLIST, NU
WIDTH, ELSE, TRON, TROFF, SWAP, ERASE, EDIT, ERROR, RESUME, DELETE, AUTO, RENUM, DEFSTR, DEFINT, DEFSNG, DEFDBL
LINE, WHILE, WEND, CALL, NU, NU, NU, WRITE, OPTION, RANDOMIZE, OPEN, CLOSE, LOAD, MERGE, SAVE, COLOR
CLS, MOTOR, BSAVE, BLOAD, SOUND, BEEP, PSET, PRESET, SCREEN, KEY, LOCATE, NU, TO, THEN, TAB(, STEP
USR, FN, SPC, NOT, ERL, ERR, STRING$, USING, INSTR, "'", VARPTR, CSRLIN, POINT, OFF, INKEY$, NU
NU, NU, NU, NU, NU, NU, >, =, <, +, -, *, /, ^, AND, OR
XOR, EQV, IMP, MOD
CVI, CVS, CVD, MKI$, MKS$, MKD$
FILES, FIELD, SYSTEM, NAME, LSET, RSET, KILL, PUT, GET, RESET, COMMON, CHAIN, DATE$, TIME$, PAINT
COM, CIRCLE, DRAW, PLAY, TIMER, ERDEV, IOCTL, CHDIR, MKDIR, RMDIR, SHELL, ENVIRON, VIEW, WINDOW, PMAP
LEFT$, RIGHT$, MID$, SGN, INT, ABS, SQR, RND, SIN, LOG, EXP, COS, TAN, ATN, FRE
INP, POS, LEN, STR$, VAL, ASC, CHR$, PEEK, SPACE$, OCT$, HEX$, LPOS, CINT, CSNG, CDBL, FIX
PEN, STICK, STRIG, EOF, LOC, LOF
)";

constexpr std::string_view kBannerTexts[3] = {kBanner1, kBanner2, kBanner3};

// The length of the list text: each banner code in two or three digits and a separator, then the
// keyword items.
constexpr std::size_t dataTextLength() {
  std::size_t length = kKeywordItems.size();
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < kBannerLineLengths[i]; ++k) {
      const int code =
          k < static_cast<int>(kBannerTexts[i].size())
              ? static_cast<unsigned char>(kBannerTexts[i][static_cast<std::size_t>(k)])
              : ' ';
      length += (code >= 100 ? 3 : 2) + 1;
    }
  }
  return length;
}

// The banner's codes, sixteen to a line, each line of the banner starting a new line of codes
// (each line padded with blanks to its exact length), then the keyword items.
constexpr std::array<char, dataTextLength()> makeDataText() {
  std::array<char, dataTextLength()> text{};
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const auto length = static_cast<std::size_t>(kBannerLineLengths[i]);
    for (std::size_t k = 0; k < length; ++k) {
      // A printable code, 32 to 126: two or three digits.
      const int code =
          k < kBannerTexts[i].size() ? static_cast<unsigned char>(kBannerTexts[i][k]) : ' ';
      if (code >= 100) text[at++] = static_cast<char>('0' + code / 100);
      text[at++] = static_cast<char>('0' + code / 10 % 10);
      text[at++] = static_cast<char>('0' + code % 10);
      text[at++] = (k + 1 == length || k % 16 == 15) ? '\n' : ',';
    }
  }
  for (const char c : kKeywordItems) text[at++] = c;
  return text;
}

inline constexpr std::array<char, dataTextLength()> kDataText = makeDataText();

constexpr std::size_t countItems(std::string_view text) {
  std::size_t count = 0;
  forEachStartupItem(text, [&count](std::string_view) { ++count; });
  return count;
}
static_assert(countItems({kDataText.data(), kDataText.size()}) == kStartupItemCount,
              "the start-up data holds the banner codes and the keyword texts");

constexpr std::array<std::string_view, kStartupItemCount> splitItems() {
  std::array<std::string_view, kStartupItemCount> items{};
  std::size_t next = 0;
  forEachStartupItem({kDataText.data(), kDataText.size()},
                     [&](std::string_view item) { items[next++] = item; });
  return items;
}

inline constexpr std::array<std::string_view, kStartupItemCount> kItems = splitItems();

// The banner's characters, its three lines one after the other, made from their codes.
constexpr std::array<char, kBannerCodeCount> makeBanner() {
  std::array<char, kBannerCodeCount> banner{};
  for (std::size_t k = 0; k < banner.size(); ++k) {
    // Each item is a code in decimal digits.
    int code = 0;
    for (const char digit : kItems[k]) code = code * 10 + (digit - '0');
    banner[k] = static_cast<char>(code);
  }
  return banner;
}

inline constexpr std::array<char, kBannerCodeCount> kBanner = makeBanner();

}  // namespace startup

// The built-in list as text.
constexpr std::string_view startupDataText() {
  return {startup::kDataText.data(), startup::kDataText.size()};
}

// Splits a list text into its items by the syntax above.
std::vector<std::string> parseStartupItems(std::string_view text);

// The built-in list (166 + 188 items), split while the lister is compiled.
using StartupItems = std::array<std::string_view, kStartupItemCount>;
constexpr const StartupItems& startupItems() { return startup::kItems; }

// The three banner lines, made from their codes.
constexpr std::array<std::string_view, 3> bannerLines() {
  const std::string_view all(startup::kBanner.data(), startup::kBanner.size());
  constexpr auto first = static_cast<std::size_t>(kBannerLineLengths[0]);
  constexpr auto second = static_cast<std::size_t>(kBannerLineLengths[1]);
  return {all.substr(0, first), all.substr(first, second), all.substr(first + second)};
}

}  // namespace dtk
