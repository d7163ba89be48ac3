/*
 * Turns the bytes a terminal sends into keys, one byte at a time. feed() is a state machine:
 * ground() takes plain bytes and notices where an escape or UTF-8 sequence starts, the later
 * states gather params_ or codePoint_, and the key found at the end is appended to out. The state
 * lives in the object, so a sequence may be split over several feed() calls; flush() ends one that
 * stops part way.
 */
#include "console/key_decoder.h"

#include <array>

#include "console/glyph_table.h"

namespace dtk {
namespace {

constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kSuspendByte = 0x1A;

// The code page 437 code whose glyph is the code point, among 0x80..0xFF; 0 when there is none.
std::uint8_t codeOfCodePoint(std::uint32_t codePoint) {
  // Filled from the run's glyph table at the first call and then kept, so useGlyphTable() has to
  // come before the first key that is not ASCII.
  static const std::array<char32_t, 128> glyphs = [] {
    std::array<char32_t, 128> table{};
    for (int code = 0x80; code <= 0xFF; ++code) {
      table[code - 0x80] = glyphCodePoint(static_cast<std::uint8_t>(code));
    }
    return table;
  }();
  for (int index = 0; index < 128; ++index) {
    if (static_cast<std::uint32_t>(glyphs[index]) == codePoint) {
      return static_cast<std::uint8_t>(0x80 + index);
    }
  }
  return 0;
}

// The key of the VT220 form ESC [ n ~.
std::uint8_t tildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return KeyDecoder::kHome;
    case 2:
      return KeyDecoder::kInsert;
    case 3:
      return KeyDecoder::kDelete;
    case 4:
    case 8:
      return KeyDecoder::kEnd;
    case 5:
      return KeyDecoder::kPageUp;
    case 6:
      return KeyDecoder::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint8_t>(KeyDecoder::kF1 + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      // The numbers skip 16, so 17 carries on at the sixth key: 21 gives kF1 + 9.
      return static_cast<std::uint8_t>(KeyDecoder::kF1 + 5 + number - 17);
    case 23:
      return KeyDecoder::kF11;
    case 24:
      return KeyDecoder::kF12;
    default:
      return KeyDecoder::kUnknown;
  }
}

// The key of a final byte that names a key by itself: cursor keys and, with SS3 or a modifier,
// F1..F4.
std::uint8_t letterKey(std::uint8_t final) {
  switch (final) {
    case 'A':
      return KeyDecoder::kUp;
    case 'B':
      return KeyDecoder::kDown;
    case 'C':
      return KeyDecoder::kRight;
    case 'D':
      return KeyDecoder::kLeft;
    case 'H':
      return KeyDecoder::kHome;
    case 'F':
      return KeyDecoder::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<std::uint8_t>(KeyDecoder::kF1 + final - 'P');
    default:
      return KeyDecoder::kUnknown;
  }
}

// Whether the parameters are plain numbers and separators (a private marker such as "?" or "<"
// makes the sequence a report, not a key), and the first number (0 when absent; -1 when too big).
bool firstNumber(const std::string& params, int& number) {
  number = 0;
  bool inFirst = true;
  for (char ch : params) {
    if (ch == ';') {
      inFirst = false;
    } else if (ch >= '0' && ch <= '9') {
      // Past 1000 the number becomes -1 and stays so, which keeps a long run of digits from
      // overflowing. Digits after the first ";" are checked but not used: "15;2" gives 15.
      if (inFirst && number >= 0) number = number > 1000 ? -1 : number * 10 + (ch - '0');
    } else {
      return false;
    }
  }
  return true;
}

// The PC's scan code of Alt and a key: the letters by their place on the keyboard, the digit
// row, "-" and "="; 0 for the others.
std::uint8_t altKey(std::uint8_t byte) {
  static constexpr std::uint8_t kLetters[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A..M
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N..Z
  };
  if (byte >= 'a' && byte <= 'z') return kLetters[byte - 'a'];
  if (byte >= 'A' && byte <= 'Z') return kLetters[byte - 'A'];
  // '1' gives 0x78 and '9' gives 0x80; '0' follows with 0x81, as it stands after 9 in the row.
  if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(0x78 + byte - '1');
  if (byte == '0') return 0x81;
  if (byte == '-') return 0x82;
  if (byte == '=') return 0x83;
  return KeyDecoder::kUnknown;
}

}  // namespace

void KeyDecoder::emit(std::vector<DecodedKey>& out, std::string text) {
  out.push_back(DecodedKey{DecodedKey::Kind::Key, std::move(text)});
}

void KeyDecoder::feed(std::uint8_t byte, std::vector<DecodedKey>& out) {
  switch (state_) {
    case State::Ground:
      ground(byte, out);
      return;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
        params_.clear();
      } else if (byte == 'O') {
        state_ = State::Ss3;
        params_.clear();
      } else if (byte >= 0x20 && byte <= 0x7E) {
        // Alt and a key: one key, the PC's Alt scan code where it has one.
        state_ = State::Ground;
        emit(out, scanKey(altKey(byte)));
      } else {
        // A lone Escape followed by another key.
        emit(out, std::string(1, static_cast<char>(kEscape)));
        // The state is reset before ground() runs, because ground() may set a new one: in ESC ESC
        // [ A the first Escape is a key and the second begins the cursor sequence.
        state_ = State::Ground;
        ground(byte, out);
      }
      return;
    case State::Csi:
      // Only a "[" right after the first one opens the ESC [ [ A form of F1 to F5; after a
      // parameter it is a final byte like the others.
      if (byte == '[' && params_.empty()) {
        state_ = State::CsiLinux;
      } else if (byte >= 0x20 && byte <= 0x3F) {
        // Bytes past the limit are dropped but still consumed, so params_ stays bounded and the
        // rest of an overlong sequence does not come out as typed characters.
        if (params_.size() < kMaxSequence) params_ += static_cast<char>(byte);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        finishCsi(byte, out);
      } else {
        // A control or non-ASCII byte cannot belong to the sequence: what came before it becomes
        // one unknown key, and the byte is then read afresh.
        emit(out, scanKey(kUnknown));
        state_ = State::Ground;
        ground(byte, out);
      }
      return;
    case State::CsiLinux:
      state_ = State::Ground;
      if (byte >= 'A' && byte <= 'E') {
        emit(out, scanKey(static_cast<std::uint8_t>(kF1 + byte - 'A')));
      } else if (byte >= 0x40 && byte <= 0x7E) {
        emit(out, scanKey(kUnknown));
      } else {
        emit(out, scanKey(kUnknown));
        ground(byte, out);
      }
      return;
    case State::Ss3:
      if ((byte >= '0' && byte <= '9') || byte == ';') {
        // The parameters are held for heldBytes() but do not choose the key: ESC O 5 P gives F1
        // just as ESC O P does.
        if (params_.size() < kMaxSequence) params_ += static_cast<char>(byte);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Ground;
        emit(out, scanKey(letterKey(byte)));
      } else {
        state_ = State::Ground;
        emit(out, scanKey(kUnknown));
        ground(byte, out);
      }
      return;
    case State::Utf8:
      if ((byte & 0xC0) == 0x80) {
        // Each continuation byte adds six bits: for C3 A9 the lead leaves 0x03, and 0x03 << 6 |
        // 0x29 is 0xE9.
        codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
        ++utf8Taken_;
        if (--utf8Left_ == 0) finishUtf8(out);
      } else {
        state_ = State::Ground;
        emit(out, scanKey(kUnknown));
        ground(byte, out);
      }
      return;
  }
}

void KeyDecoder::ground(std::uint8_t byte, std::vector<DecodedKey>& out) {
  if (byte == kEscape) {
    state_ = State::Escape;
  } else if (byte == kSuspendByte) {
    out.push_back(DecodedKey{DecodedKey::Kind::Suspend, {}});
  } else if (byte == 0x7F) {
    // DEL is reported as a backspace, the same key as byte 0x08.
    emit(out, "\x08");
  } else if (byte == 0x00) {
    emit(out, scanKey(0x03));
  } else if (byte < 0x80) {
    emit(out, std::string(1, static_cast<char>(byte)));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    // 0x80 to 0xC1 and 0xF5 up begin no valid sequence and fall through to the unknown key. For a
    // lead byte utf8Left_ is the number of continuation bytes to come, and codePoint_ starts with
    // the lead's payload bits.
    state_ = State::Utf8;
    utf8Left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    utf8Taken_ = 0;
    codePoint_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
  } else {
    emit(out, scanKey(kUnknown));
  }
}

void KeyDecoder::finishCsi(std::uint8_t final, std::vector<DecodedKey>& out) {
  state_ = State::Ground;
  int number = 0;
  std::uint8_t key = kUnknown;
  if (firstNumber(params_, number)) {
    if (final == '~') {
      key = tildeKey(number);
    } else if (number == 0 || number == 1) {
      key = letterKey(final);
    }
  }
  emit(out, scanKey(key));
}

void KeyDecoder::finishUtf8(std::vector<DecodedKey>& out) {
  state_ = State::Ground;
  // The second byte's range is not checked while gathering, so an overlong form can end below
  // 0x80, as E0 80 81 does with 1. It becomes an unknown key here, not the ASCII character.
  std::uint8_t code = codePoint_ >= 0x80 ? codeOfCodePoint(codePoint_) : 0;
  if (code != 0) {
    emit(out, std::string(1, static_cast<char>(code)));
  } else {
    emit(out, scanKey(kUnknown));
  }
}

// Counts the bytes taken in without a key for them yet: ESC [ 1 gives 3, and E2 94 gives 2.
// Parameter bytes dropped at the limit are not counted.
std::size_t KeyDecoder::heldBytes() const {
  switch (state_) {
    case State::Ground:
      return 0;
    case State::Escape:
      return 1;
    case State::Csi:
    case State::Ss3:
      return 2 + params_.size();
    case State::CsiLinux:
      return 3;
    case State::Utf8:
      return 1 + static_cast<std::size_t>(utf8Taken_);
  }
  return 0;
}

// A lone Escape looks like the start of a sequence until another byte comes, so it stays pending
// until this call makes it a key. Other unfinished sequences become one unknown key, however many
// bytes they held; in the ground state nothing is added.
void KeyDecoder::flush(std::vector<DecodedKey>& out) {
  switch (state_) {
    case State::Ground:
      return;
    case State::Escape:
      emit(out, std::string(1, static_cast<char>(kEscape)));
      break;
    case State::Csi:
    case State::CsiLinux:
    case State::Ss3:
    case State::Utf8:
      emit(out, scanKey(kUnknown));
      break;
  }
  // params_ can keep its old bytes, since entering Csi or Ss3 clears it.
  state_ = State::Ground;
}

}  // namespace dtk
