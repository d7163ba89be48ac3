#include "base/startup_data.h"

#include <cstddef>
#include <string>
#include <utility>

#include "dtk_version.h"

namespace dtk {
namespace {

// The banner as it is shown. Each line is padded with blanks to its exact length when its codes
// are written into the list; the version comes from the build.
constexpr char kBanner1[] = "DTK " DTK_VERSION " - BASIC lister - 2026-12-20";
constexpr char kBanner2[] = "Written and distributed by the dtk project, free for any use";
constexpr char kBanner3[] = "Source kept in the dtk project's repository; see its README";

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
constexpr std::string_view kKeywordItems =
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

// The banner's codes, sixteen to a line, each line of the banner starting a new line of codes.
std::string makeStartupDataText() {
  std::string text;
  // At most three digits and a separator for each code.
  text.reserve(4 * kBannerCodeCount + kKeywordItems.size());
  const std::string_view lines[3] = {kBanner1, kBanner2, kBanner3};
  for (int i = 0; i < 3; ++i) {
    std::string line(lines[i]);
    line.resize(static_cast<std::size_t>(kBannerLineLengths[i]), ' ');
    for (std::size_t k = 0; k < line.size(); ++k) {
      // A printable code, 32 to 126: two or three digits.
      const int code = static_cast<unsigned char>(line[k]);
      if (code >= 100) text += static_cast<char>('0' + code / 100);
      text += static_cast<char>('0' + code / 10 % 10);
      text += static_cast<char>('0' + code % 10);
      text += (k + 1 == line.size() || k % 16 == 15) ? '\n' : ',';
    }
  }
  text += kKeywordItems;
  return text;
}

}  // namespace

std::string_view startupDataText() {
  static const std::string text = makeStartupDataText();
  return text;
}

// Lines are separated by line feeds. A line that is empty or holds only blanks holds no item;
// otherwise a line of n commas holds n + 1 items. After a quoted item's closing quote the rest of
// the item, up to the next comma, is ignored; a missing closing quote ends the item at the end of
// its line.
std::vector<std::string> parseStartupItems(std::string_view text) {
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(kBannerCodeCount + kKeywordTextCount));
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;

    std::size_t i = 0;
    for (;;) {
      while (i < line.size() && line[i] == ' ') ++i;
      std::size_t comma;
      if (i < line.size() && line[i] == '"') {
        std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) close = line.size();
        items.emplace_back(line.substr(i + 1, close - i - 1));
        comma = line.find(',', close);
      } else {
        comma = line.find(',', i);
        std::string_view item =
            line.substr(i, comma == std::string_view::npos ? line.npos : comma - i);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        items.emplace_back(item);
      }
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    }
  }
  return items;
}

const std::vector<std::string>& startupItems() {
  static const std::vector<std::string> items = parseStartupItems(startupDataText());
  return items;
}

std::vector<std::string> bannerLines() {
  const std::vector<std::string>& items = startupItems();
  std::vector<std::string> lines;
  std::size_t next = 0;
  lines.reserve(3);
  for (int length : kBannerLineLengths) {
    std::string line;
    line.reserve(static_cast<std::size_t>(length));
    for (int k = 0; k < length; ++k) {
      // Each item is a code in decimal digits.
      int code = 0;
      for (const char digit : items[next++]) code = code * 10 + (digit - '0');
      line += static_cast<char>(code);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace dtk
