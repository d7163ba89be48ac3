// Any byte stream through the key decoder, as the terminal hands it over: in reads of random
// sizes, and between reads now and then a pause long enough for the Escape wait, after which the
// caller flushes whatever is pending. What must hold, whatever the bytes:
// - each byte fed gives at most two keys, every key is one character or the code 0 and a scan
//   code, and a byte that gives no key is held (pending() is true): no byte is dropped;
// - what is held stays small, however long a sequence runs;
// - after a flush nothing is pending, and the decoder goes on as a fresh one would: the keys of
//   the whole stream are those of its pause-separated stretches, each decoded alone;
// - the keys of the stream read all at once, with no pause, are the keys of the stream's tokens
//   (a token: an escape sequence, Escape and a printable byte (Alt and a key), a UTF-8
//   character, a single byte), one key each, in order, by
//   the forms the decoder documents; splitting the stream into reads changes nothing.
//
// Input layout: 4 bytes seed the choice of read sizes and pauses; the rest is the byte stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/glyph_table.h"
#include "console/key_decoder.h"

namespace {

using dtk::DecodedKey;
using dtk::KeyDecoder;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr std::size_t kMaxHeld = 64;

class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed | 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

// Feeds one byte and checks the step.
void feedChecked(KeyDecoder& decoder, std::uint8_t byte, std::vector<DecodedKey>& keys) {
  const std::size_t before = keys.size();
  decoder.feed(byte, keys);
  const std::size_t made = keys.size() - before;
  check(made <= 2);
  if (made == 0) check(decoder.pending());
  check(decoder.heldBytes() <= kMaxHeld);
  check(decoder.pending() == (decoder.heldBytes() != 0));
}

void flushChecked(KeyDecoder& decoder, std::vector<DecodedKey>& keys) {
  const bool wasPending = decoder.pending();
  const std::size_t before = keys.size();
  decoder.flush(keys);
  check(keys.size() - before == (wasPending ? 1u : 0u));
  check(!decoder.pending() && decoder.heldBytes() == 0);
}

std::vector<DecodedKey> decodeAlone(const std::uint8_t* data, std::size_t size) {
  KeyDecoder decoder;
  std::vector<DecodedKey> keys;
  for (std::size_t i = 0; i < size; ++i) feedChecked(decoder, data[i], keys);
  flushChecked(decoder, keys);
  return keys;
}

// The stream's tokens and the key each must give, from the forms the decoder documents. Where a
// sequence's scan code depends on its table, only its shape is checked (the code 0 and a scan
// code); single bytes and UTF-8 characters are checked exactly.
struct Token {
  enum class Kind { Exact, Scan, Suspend } kind;
  std::string text;  // for Exact
};

bool isFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

std::string scan(std::uint8_t code) { return std::string{'\0', static_cast<char>(code)}; }

std::string characterKey(std::uint32_t codePoint) {
  if (codePoint >= 0x80) {
    for (int code = 0x80; code <= 0xFF; ++code) {
      if (static_cast<std::uint32_t>(dtk::glyphCodePoint(static_cast<std::uint8_t>(code))) ==
          codePoint) {
        return std::string(1, static_cast<char>(code));
      }
    }
  }
  return scan(0);
}

std::vector<Token> tokens(const std::uint8_t* s, std::size_t n) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = s[i];
    if (b == 0x1B) {
      if (i + 1 < n && s[i + 1] >= 0x20 && s[i + 1] <= 0x7E && s[i + 1] != '[' &&
          s[i + 1] != 'O') {
        // Alt and a printable key: one key, the code 0 and the Alt scan code.
        out.push_back({Token::Kind::Scan, {}});
        i += 2;
        continue;
      }
      if (i + 1 == n || (s[i + 1] != '[' && s[i + 1] != 'O')) {
        out.push_back({Token::Kind::Exact, "\x1b"});
        i += 1;
        continue;
      }
      std::size_t j = i + 2;
      if (s[i + 1] == '[' && j < n && s[j] == '[') {
        // The Linux console's function keys: ESC [ [ A..E.
        if (j + 1 < n && s[j + 1] >= 'A' && s[j + 1] <= 'E') {
          out.push_back({Token::Kind::Exact, scan(static_cast<std::uint8_t>(0x3B + s[j + 1] - 'A'))});
          i = j + 2;
        } else if (j + 1 < n && isFinal(s[j + 1])) {
          out.push_back({Token::Kind::Exact, scan(0)});
          i = j + 2;
        } else {
          out.push_back({Token::Kind::Exact, scan(0)});
          i = j + 1;
        }
        continue;
      }
      const bool csi = s[i + 1] == '[';
      while (j < n && (csi ? s[j] >= 0x20 && s[j] <= 0x3F
                           : (s[j] >= '0' && s[j] <= '9') || s[j] == ';')) {
        ++j;
      }
      if (j < n && isFinal(s[j])) {
        out.push_back({Token::Kind::Scan, {}});
        i = j + 1;
      } else {
        out.push_back({Token::Kind::Exact, scan(0)});  // broken off, or cut by the end
        i = j;
      }
    } else if (b == 0x1A) {
      out.push_back({Token::Kind::Suspend, {}});
      i += 1;
    } else if (b == 0x7F) {
      out.push_back({Token::Kind::Exact, "\x08"});
      i += 1;
    } else if (b == 0x00) {
      out.push_back({Token::Kind::Exact, scan(3)});
      i += 1;
    } else if (b < 0x80) {
      out.push_back({Token::Kind::Exact, std::string(1, static_cast<char>(b))});
      i += 1;
    } else if (b >= 0xC2 && b <= 0xF4) {
      const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      std::uint32_t codePoint = b & (length == 4 ? 0x07u : length == 3 ? 0x0Fu : 0x1Fu);
      std::size_t j = i + 1;
      while (j < i + length && j < n && (s[j] & 0xC0) == 0x80) {
        codePoint = (codePoint << 6) | (s[j] & 0x3Fu);
        ++j;
      }
      out.push_back({Token::Kind::Exact, j == i + length ? characterKey(codePoint) : scan(0)});
      i = j;
    } else {
      out.push_back({Token::Kind::Exact, scan(0)});
      i += 1;
    }
  }
  return out;
}

void checkAgainstTokens(const std::vector<DecodedKey>& keys, const std::uint8_t* data,
                        std::size_t size) {
  const std::vector<Token> expected = tokens(data, size);
  check(keys.size() == expected.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const DecodedKey& key = keys[k];
    switch (expected[k].kind) {
      case Token::Kind::Suspend:
        check(key.kind == DecodedKey::Kind::Suspend);
        break;
      case Token::Kind::Exact:
        check(key.kind == DecodedKey::Kind::Key && key.text == expected[k].text);
        break;
      case Token::Kind::Scan:
        check(key.kind == DecodedKey::Kind::Key && key.text.size() == 2 && key.text[0] == '\0');
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  Random random(static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16) |
                static_cast<std::uint32_t>(data[3]) << 24);
  const std::uint8_t* stream = data + 4;
  const std::size_t length = size - 4;

  // All at once: the tokens' keys.
  const std::vector<DecodedKey> whole = decodeAlone(stream, length);
  checkAgainstTokens(whole, stream, length);

  // In reads, with pauses between some of them.
  KeyDecoder decoder;
  std::vector<DecodedKey> keys;
  std::vector<DecodedKey> expected;
  std::size_t stretchStart = 0;
  std::size_t at = 0;
  while (at < length) {
    const std::uint32_t r = random.next();
    std::size_t read = 1 + (r & 7);
    if ((r >> 3) % 8 == 0) read += (r >> 6) % 300;  // now and then a paste
    if (read > length - at) read = length - at;
    for (std::size_t i = 0; i < read; ++i) feedChecked(decoder, stream[at + i], keys);
    at += read;
    // A long pause: the caller's Escape wait runs out and it flushes what is pending.
    if ((r >> 16) % 4 == 0 && at < length) {
      if (decoder.pending()) flushChecked(decoder, keys);
      const std::vector<DecodedKey> stretch = decodeAlone(stream + stretchStart, at - stretchStart);
      expected.insert(expected.end(), stretch.begin(), stretch.end());
      stretchStart = at;
    }
  }
  flushChecked(decoder, keys);
  const std::vector<DecodedKey> last = decodeAlone(stream + stretchStart, length - stretchStart);
  expected.insert(expected.end(), last.begin(), last.end());
  check(keys == expected);
  return 0;
}
