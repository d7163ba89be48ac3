// Turning the bytes a terminal sends into the PC's keys. Pure: the caller reads the terminal and
// feeds the bytes one at a time, in order, however they were split into reads.
//
// A key is a text of one character, or of the code 0 and the PC scan code for a key without a
// character. Enter is 13, Backspace 8 (the byte 0x7F as well), Ctrl-@ (byte 0) the PC's 0 and 3.
// Function and cursor keys arrive as escape sequences, in the forms of xterm, the VT220 and the
// Linux console:
//   ESC O P..S                 F1..F4           ESC [ 11~ .. 15~       F1..F5
//   ESC [ 17~ .. 21~           F6..F10          ESC [ 23~, 24~         F11, F12
//   ESC [ [ A..E               F1..F5 (Linux)   ESC [ A B C D H F      Up Down Right Left Home End
//   ESC [ 1~ .. 8~             Home Ins Del End PgUp PgDn Home End
//   ESC O A B C D H F          the cursor keys in application mode
// Modifier parameters (ESC [ 1;5 A) are read and ignored: Ctrl-Up is Up. Any other complete
// sequence, or one broken off by a byte that cannot continue it, is one key with scan code 0.
//
// A lone Escape cannot be told from the start of a sequence by its byte: the caller calls flush()
// when no byte has come for about 50 ms while pending() is true, and the Escape (or a sequence
// cut short, as scan code 0) comes out then. An Escape followed at once by a printable byte
// other than "[" and "O" is what Alt and that key send: one key, the code 0 and the PC's Alt scan
// code (Alt+X 0x2D, Alt+1 0x78; 0 for a key the PC had no Alt code for), never a lone Escape.
// An Escape followed by a control byte is two keys: the Escape, then that byte's key.
//
// UTF-8: a multi-byte character is one key. A character that code page 437 has (é, ü, £, ...)
// is that code's one-character key, as the PC keyboard would give it; any other character, and a
// malformed byte, is one key with scan code 0. Each answers a prompt like any key.
//
// Byte 0x1A (Ctrl-Z) is not a key: the terminal is in raw mode, so it stands for the suspend
// request that the terminal would otherwise have turned into SIGTSTP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dtk {

struct DecodedKey {
  enum class Kind { Key, Suspend };
  Kind kind = Kind::Key;
  std::string text;  // for Key: the key text
  friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

class KeyDecoder {
 public:
  // Scan codes of the PC keys without a character.
  static constexpr std::uint8_t kF1 = 0x3B;  // F2..F10 follow up to 0x44
  static constexpr std::uint8_t kF11 = 0x85;
  static constexpr std::uint8_t kF12 = 0x86;
  static constexpr std::uint8_t kHome = 0x47;
  static constexpr std::uint8_t kUp = 0x48;
  static constexpr std::uint8_t kPageUp = 0x49;
  static constexpr std::uint8_t kLeft = 0x4B;
  static constexpr std::uint8_t kRight = 0x4D;
  static constexpr std::uint8_t kEnd = 0x4F;
  static constexpr std::uint8_t kDown = 0x50;
  static constexpr std::uint8_t kPageDown = 0x51;
  static constexpr std::uint8_t kInsert = 0x52;
  static constexpr std::uint8_t kDelete = 0x53;
  static constexpr std::uint8_t kUnknown = 0x00;

  // The key text of a key without a character: the code 0, then the scan code.
  static std::string scanKey(std::uint8_t scanCode) {
    return std::string{'\0', static_cast<char>(scanCode)};
  }

  // Takes one byte; appends the keys it completes (none, one or two) to out.
  void feed(std::uint8_t byte, std::vector<DecodedKey>& out);
  // Ends whatever is pending as if no byte will follow (a lone Escape, a cut sequence).
  void flush(std::vector<DecodedKey>& out);
  // Whether bytes are held waiting for the rest of a sequence or character.
  bool pending() const { return state_ != State::Ground; }
  // How many bytes of a sequence or character are held (a long sequence keeps only its start).
  std::size_t heldBytes() const;

 private:
  enum class State { Ground, Escape, Csi, CsiLinux, Ss3, Utf8 };
  static constexpr std::size_t kMaxSequence = 32;

  void ground(std::uint8_t byte, std::vector<DecodedKey>& out);
  void finishCsi(std::uint8_t final, std::vector<DecodedKey>& out);
  void finishUtf8(std::vector<DecodedKey>& out);
  void emit(std::vector<DecodedKey>& out, std::string text);

  State state_ = State::Ground;
  std::string params_;           // CSI or SS3 parameter and intermediate bytes
  std::uint32_t codePoint_ = 0;  // UTF-8 character so far
  int utf8Left_ = 0;
  int utf8Taken_ = 0;  // continuation bytes taken so far
};

}  // namespace dtk
