#include "decode/line_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/failure_places.h"
#include "base/printable_ascii.h"
#include "base/run_end.h"
#include "decode/constant_decoder.h"
#include "decode/number_text.h"

namespace dtk {
namespace {

constexpr std::uint8_t kColon = 0x3A;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kData = 0x84;
constexpr std::uint8_t kRem = 0x8F;
constexpr std::uint8_t kElse = 0xA1;
constexpr std::uint8_t kApostrophe = 0xD9;
constexpr std::uint8_t kFirstSecondByte = 0x81;

// What a byte that is no fixed text means in normal mode.
enum class ByteClass : std::uint8_t {
  Fixed,
  LongText,
  LineEnd,
  Malformed,
  OneByte,
  LineReference,
  Constant,
  Quote,
  Data,
  Rem,
  Else,
  Prefix,
  // 0x7F, whose short text begins with it.
  Delete = 0x7F
};

constexpr std::uint8_t kOneByte = 0x0F;
constexpr std::uint8_t kLineReference = 0x0E;
// The one byte copied as itself in normal mode that is no printable character: a fixed text of
// its own, except where the decoding tracks whether its line is plain.
constexpr std::uint8_t kDelete = 0x7F;
static_assert(static_cast<std::uint8_t>(ByteClass::Delete) == kDelete);

constexpr bool isDigitCode(int b) { return b >= 0x11 && b <= 0x1A; }

constexpr std::array<ByteClass, 256> makeByteClasses() {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    ByteClass c = ByteClass::Fixed;
    if (b == 0) {
      c = ByteClass::LineEnd;
    } else if (b <= 0x0A || b == 0x0D || b == 0x10 || b == 0x1B) {
      c = ByteClass::Malformed;
    } else if (b == kOneByte) {
      c = ByteClass::OneByte;
    } else if (b == kLineReference) {
      c = ByteClass::LineReference;
    } else if (b <= 0x1F && !isDigitCode(b)) {
      c = ByteClass::Constant;
    } else if (b == kQuote) {
      c = ByteClass::Quote;
    } else if (b == kData) {
      c = ByteClass::Data;
    } else if (b == kRem) {
      c = ByteClass::Rem;
    } else if (b == kElse) {
      c = ByteClass::Else;
    } else if (b >= 0xFD) {
      c = ByteClass::Prefix;
    }
    classes[static_cast<std::size_t>(b)] = c;
  }
  return classes;
}

constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();

// The texts of the values 0..255 of the one-byte constant, the most frequent constant after the
// digits, made at compile time in slots like the keywords'.
struct ValueText {
  char text[15];
  std::uint8_t length;
};

constexpr std::array<ValueText, 256> kByteValueTexts = [] {
  std::array<ValueText, 256> texts{};
  for (int v = 0; v < 256; ++v) {
    ValueText& t = texts[static_cast<std::size_t>(v)];
    const char digits[3] = {static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10),
                            static_cast<char>('0' + v % 10)};
    const int skip = v >= 100 ? 0 : v >= 10 ? 1 : 2;
    for (int i = skip; i < 3; ++i) t.text[i - skip] = digits[i];
    t.length = static_cast<std::uint8_t>(3 - skip);
  }
  return texts;
}();

template <typename Slot>
constexpr void setSlot(Slot& slot, std::string_view text) {
  // No keyword text is longer than nine characters; a longer one would be cut to the slot.
  const std::size_t length = std::min(text.size(), sizeof slot.text);
  for (std::size_t i = 0; i < length; ++i) slot.text[i] = text[i];
  slot.length = static_cast<std::uint8_t>(length);
}

template <typename Slot>
char* put(char* out, const Slot& slot) {
  std::memcpy(out, &slot, sizeof slot);
  return out + slot.length;
}

ListingLine lineOf(const char* begin, const char* end) {
  return ListingLine(begin, static_cast<std::size_t>(end - begin));
}

[[noreturn]] void failLength() {
  failRun(FailureMessage::IllegalFunctionCall, places::kLineLength);
}

// The line's buffer has room past the limit for every write made before the check after it.
void checkLength(const char* out, const char* limit) {
  if (out > limit) failLength();
}

#if !defined(__SSE2__)
// Eight bytes at a time. A word is read so that its lowest byte is the first (byte-swapped on a
// big-endian host); each test below sets the high bit of the bytes it finds. A borrow only runs
// upwards from a byte that is found itself, so the lowest bit set always marks the first such byte.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = kOnes * 0x80;

std::uint64_t load(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

std::uint64_t zeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; }

std::uint64_t bytesEqual(std::uint64_t word, std::uint8_t value) {
  return zeroBytes(word ^ (kOnes * value));
}
#endif

// Where decoding stands in the program's bytes and in the line. Passed and returned by value,
// so that neither pointer has its address taken: a store through the line's char pointer could
// otherwise alias them, and the compiler would reload them after every byte.
struct Cursor {
  const std::uint8_t* in;
  char* out;
};

// What a copy of stored bytes stops at: the line's zero, and in a string also its closing quote,
// and in the items of a DATA statement a quote or a colon too. Each gives, for eight bytes in a
// word, the high bit of each byte found, and where the processor has 16-byte registers, a bit for
// each of 16 bytes found, the first byte lowest.
template <bool kQuotes, bool kColons>
struct Stops {
#if !defined(__SSE2__)
  static std::uint64_t inWord(std::uint64_t word) {
    std::uint64_t found = zeroBytes(word);
    if constexpr (kQuotes) found |= bytesEqual(word, kQuote);
    if constexpr (kColons) found |= bytesEqual(word, kColon);
    return found;
  }
#else
  static unsigned inBlock(__m128i block) {
    __m128i found = _mm_cmpeq_epi8(block, _mm_setzero_si128());
    if constexpr (kQuotes) {
      found = _mm_or_si128(found, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(kQuote))));
    }
    if constexpr (kColons) {
      found = _mm_or_si128(found, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(kColon))));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(found));
  }
#endif
};
using ZeroStop = Stops<false, false>;
using StringStop = Stops<true, false>;
using DataStop = Stops<true, true>;

// Where a decoding that tracks whether its line is plain keeps that: nonzero once a byte that is
// no printable ASCII is in the line. The 8-bit line passes an empty value, which costs nothing.
struct NotTracked {};
template <bool kTrack>
using OddBytes = std::conditional_t<kTrack, unsigned&, NotTracked>;

template <bool kTrack>
OddBytes<kTrack> oddBytesOf([[maybe_unused]] unsigned& seen) {
  if constexpr (kTrack) {
    return seen;
  } else {
    return {};
  }
}

// Copies the bytes up to the first that the stops find, 16 at a time with fixed-size stores (the
// buffer has room for the bytes past the stop). Returns where that byte is and where it goes.
// With kTrack, sets odd when a byte copied (one before the stop) is not printable ASCII; the
// 8-bit line does without.
template <typename Stop, bool kTrack>
Cursor copyUntil(Cursor at, const char* limit, [[maybe_unused]] OddBytes<kTrack> odd) {
#if defined(__SSE2__)
  [[maybe_unused]] __m128i printable = _mm_set1_epi8(-1);  // over the whole blocks copied
#else
  [[maybe_unused]] std::uint64_t unprintable = 0;
#endif
  for (;;) {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at.in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at.out), block);
    const unsigned found = Stop::inBlock(block);
    [[maybe_unused]] const __m128i blockPrintable = printableBytes(block);
    if (found != 0) {
      const int n = std::countr_zero(found);
      if constexpr (kTrack) {
        odd |= (~static_cast<unsigned>(_mm_movemask_epi8(printable)) & 0xFFFFu) |
               (~static_cast<unsigned>(_mm_movemask_epi8(blockPrintable)) & ((1u << n) - 1));
      }
#else
    std::memcpy(at.out, at.in, 16);
    const std::uint64_t low = load(at.in);
    const std::uint64_t high = load(at.in + 8);
    const std::uint64_t foundLow = Stop::inWord(low);
    const std::uint64_t foundHigh = Stop::inWord(high);
    if ((foundLow | foundHigh) != 0) {
      const int n = foundLow != 0 ? std::countr_zero(foundLow) / 8
                                  : 8 + std::countr_zero(foundHigh) / 8;
      if constexpr (kTrack) {
        // Each found byte has its high bit set: the bits below the lowest are the bytes before
        // it.
        const std::uint64_t oddLow = unprintableInWord(low);
        if (foundLow != 0) {
          unprintable |= oddLow & ((foundLow & (0 - foundLow)) - 1);
        } else {
          unprintable |= oddLow | (unprintableInWord(high) & ((foundHigh & (0 - foundHigh)) - 1));
        }
        odd |= unprintable != 0;
      }
#endif
      at.in += n;
      at.out += n;
      checkLength(at.out, limit);
      return at;
    }
    if constexpr (kTrack) {
#if defined(__SSE2__)
      printable = _mm_and_si128(printable, blockPrintable);
#else
      unprintable |= unprintableInWord(low) | unprintableInWord(high);
#endif
    }
    at.in += 16;
    at.out += 16;
    checkLength(at.out, limit);
  }
}

// Whether the bytes [run, end) end with a colon that the colon rule looks at. A colon is one
// unless it is the byte right after one, so in a row of colons every other one is, counted from
// the first; afterRuleColon tells whether the byte before run was one.
bool endsWithRuleColon(const std::uint8_t* run, const std::uint8_t* end, bool afterRuleColon) {
  const std::uint8_t* first = end;
  while (first != run && first[-1] == kColon) --first;
  std::size_t colons = static_cast<std::size_t>(end - first);
  if (first == run && afterRuleColon) ++colons;
  return colons % 2 == 1;
}

// p stands on a zero byte. A zero within the data ends the line: the reader moves past it and
// the result is null. A zero at the end of the buffer is the padding after the data: when more
// data follows, the result is where it starts and the line goes on; when the data has ended,
// the zero past its end ends the line.
const std::uint8_t* afterZero(ProgramReader& reader, const std::uint8_t* p) {
  if (p >= reader.dataEnd()) {
    reader.moveTo(p);
    p = reader.ensure(1);
    if (p < reader.dataEnd()) return p;
  }
  reader.moveTo(p + 1);
  return nullptr;
}

// Comment mode: every byte is copied up to the line's zero. Returns the end of the line.
template <bool kTrack>
char* copyComment(ProgramReader& reader, Cursor at, const char* limit, OddBytes<kTrack> odd) {
  for (;;) {
    at = copyUntil<ZeroStop, kTrack>(at, limit, odd);
    at.in = afterZero(reader, at.in);
    if (at.in == nullptr) return at.out;
  }
}

// Quoted mode, from the byte after the opening quote (already in the line): every byte is copied
// up to the closing quote, which is copied too, or the line's zero. Returns where decoding goes on
// after the closing quote; in is null when the line ended, out its end.
template <bool kTrack>
Cursor copyQuoted(ProgramReader& reader, Cursor at, const char* limit, OddBytes<kTrack> odd) {
  for (;;) {
    at = copyUntil<StringStop, kTrack>(at, limit, odd);
    if (*at.in == kQuote) {
      *at.out++ = '"';
      checkLength(at.out, limit);
      return {at.in + 1, at.out};
    }
    at.in = afterZero(reader, at.in);
    if (at.in == nullptr) return at;
  }
}

// The items of a DATA statement, from the byte after the DATA code: the interpreter keeps them as
// typed, so every byte is copied as it is, strings in double quotes whole, up to a colon outside
// quotes or the line's zero. Returns where the colon stands (it goes through the colon rule), or
// a null in when the line ended.
template <bool kTrack>
Cursor copyData(ProgramReader& reader, Cursor at, const char* limit, OddBytes<kTrack> odd) {
  for (;;) {
    at = copyUntil<DataStop, kTrack>(at, limit, odd);
    if (*at.in == kColon) return at;
    if (*at.in == kQuote) {
      *at.out++ = '"';
      at = copyQuoted<kTrack>(reader, {at.in + 1, at.out}, limit, odd);
      if (at.in == nullptr) return at;
      continue;
    }
    at.in = afterZero(reader, at.in);
    if (at.in == nullptr) return at;
  }
}

}  // namespace

constexpr LineTexts::LineTexts(const KeywordTables& tables, Build) {
  static_assert(sizeof(TextSlot) == 16);
  for (int b = 0; b < 256; ++b) {
    TextSlot& slot = fixed_[static_cast<std::size_t>(b)];
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    ByteClass kind = kByteClasses[byte];
    if (kind != ByteClass::Fixed) {
      slot.length = 0;
    } else if (isDigitCode(b)) {
      const char digit[1] = {static_cast<char>('0' + (b - 0x11))};
      setSlot(slot, std::string_view(digit, 1));
    } else if (b < 0x80) {
      const char character[1] = {static_cast<char>(b)};
      setSlot(slot, std::string_view(character, 1));
    } else if (b >= 0x81 && b <= 0xF3) {
      setSlot(slot, tables.keywordText(byte));
    } else if (b == 0xF4) {
      // Listing 0xF4 as nothing would turn A\B into AB, another statement.
      setSlot(slot, "\\");
    }
    if (kind == ByteClass::Fixed && slot.length > sizeof(ShortText)) kind = ByteClass::LongText;
    ShortText& text = shortText_[static_cast<std::size_t>(b)];
    if (kind == ByteClass::Fixed) {
      shortLength_[static_cast<std::size_t>(b)] = slot.length;
      std::copy_n(slot.text, sizeof text, text.begin());
    } else {
      shortLength_[static_cast<std::size_t>(b)] = kNotShort;
      text[0] = static_cast<char>(kind);
      text[1] = static_cast<char>(byte);
    }
  }
  for (int prefix = 0xFD; prefix <= 0xFF; ++prefix) {
    for (int code = kFirstSecondByte; code <= 0xFF; ++code) {
      setSlot(prefixed_[static_cast<std::size_t>(prefix - 0xFD)][static_cast<std::size_t>(code - 0x80)],
              tables.prefixedKeywordText(static_cast<std::uint8_t>(prefix),
                                         static_cast<std::uint8_t>(code)));
    }
  }
  setSlot(data_, tables.keywordText(kData));
  setSlot(rem_, tables.keywordText(kRem));
  setSlot(else_, tables.keywordText(kElse));
  // ":" and REM's text, cut to the slot as any text is.
  const std::string_view rem = tables.keywordText(kRem);
  char colonRem[sizeof colonRem_.text] = {':'};
  const std::size_t remLength = std::min(rem.size(), sizeof colonRem - 1);
  for (std::size_t i = 0; i < remLength; ++i) colonRem[i + 1] = rem[i];
  setSlot(colonRem_, std::string_view(colonRem, remLength + 1));
  const auto printable = [](const TextSlot& slot) {
    return std::all_of(slot.text, slot.text + slot.length,
                       [](char c) { return c >= 0x20 && c <= 0x7E; });
  };
  for (std::size_t b = 0; b < fixed_.size(); ++b) {
    textsPrintable_ = textsPrintable_ && (b == kDelete || printable(fixed_[b]));
  }
  plainLength_ = shortLength_;
  plainLength_[kDelete] = kNotShort;
  for (const auto& table : prefixed_) {
    textsPrintable_ = textsPrintable_ && std::all_of(table.begin(), table.end(), printable);
  }
}

LineTexts::LineTexts(const KeywordTables& tables) : LineTexts(tables, Build{}) {}

const LineTexts& builtInLineTexts() {
  // Made while the lister is compiled, from the built-in keyword tables.
  static constexpr LineTexts kBuiltIn(loadKeywordTables(), LineTexts::Build{});
  return kBuiltIn;
}

LineDecoder::Buffer::Buffer() : bytes_(new char[kBufferSize + kPageSize]) {}

LineDecoder::LineDecoder(ProgramReader& reader, const LineTexts& texts)
    : LineDecoder(reader, texts, nullptr) {}

LineDecoder::LineDecoder(ProgramReader& reader, const LineTexts& texts, Buffer& buffer)
    : LineDecoder(reader, texts, buffer.bytes_.get()) {}

LineDecoder::LineDecoder(ProgramReader& reader, const LineTexts& texts, char* lent)
    : reader_(reader), texts_(texts), buffer_(lent ? nullptr : new char[kBufferSize + kPageSize]) {
  static_assert(kSlack >= kConstantRoom && kSlack >= sizeof(TextSlot) && kSlack >= 16);
  static_assert(kDistanceFromTexts >= sizeof texts.shortLength_ + sizeof texts.shortText_);
  char* const bytes = lent ? lent : buffer_.get();
  const auto tables = reinterpret_cast<std::uintptr_t>(texts.shortLength_.data());
  const auto buffer = reinterpret_cast<std::uintptr_t>(bytes);
  begin_ = bytes + (tables + kDistanceFromTexts - buffer) % kPageSize;
}

template <bool kTrack>
[[gnu::always_inline]] inline DecodedLine LineDecoder::decode(std::uint16_t lineNumber,
                                                              char* const begin) {
  const char* const limit = begin + kMaxLineLength;
  const std::uint8_t* const lengths =
      kTrack ? texts_.plainLength_.data() : texts_.shortLength_.data();
  const LineTexts::ShortText* const shortTexts = texts_.shortText_.data();
  char* out = writeUnsigned(lineNumber, begin);
  *out++ = ' ';
  // The reader's position and the end of its data are kept here and handed back to it only
  // where it has to read on: that is rare, at the end of its buffer.
  const std::uint8_t* p = reader_.position();
  const std::uint8_t* end = reader_.dataEnd();
  // Makes the count bytes at p readable, reading on when they pass the end of the buffer.
  const auto need = [&](std::size_t count) {
    if (static_cast<std::size_t>(end - p) < count) {
      reader_.moveTo(p);
      p = reader_.ensure(count);
      end = reader_.dataEnd();
    }
  };
  // Hands the position back after a step that moved the reader itself.
  const auto resume = [&](const std::uint8_t* at) {
    p = at;
    end = reader_.dataEnd();
  };
  // With kTrack, nonzero once a byte that is no printable ASCII is in the line.
  unsigned oddSeen = texts_.textsPrintable_ ? 0 : 1;
  [[maybe_unused]] OddBytes<kTrack> odd = oddBytesOf<kTrack>(oddSeen);
  const auto done = [&](char* lineEnd) { return DecodedLine{lineEnd, oddSeen == 0}; };
  // Whether the byte before the current run is a colon that the colon rule looks at; only a run
  // that goes on across the end of the buffer starts after one.
  bool afterRuleColon = false;
  for (;;) {
    // Plain characters, keywords and digit codes, the colon among them: one path, one copy of a
    // word each. The run ends at the latest at the zero after the data in the reader's buffer,
    // and the line's buffer has room for all of it, so the length is checked after it (nothing
    // in the run can end the run otherwise). Nothing here reads on into the reader's buffer, so
    // the run stays there, to be looked back at by REM and ELSE.
    const std::uint8_t* const run = p;
    for (;;) {
      // Two bytes a step, each tested on its own.
      const std::uint8_t length = lengths[p[0]];
      if (length == LineTexts::kNotShort) break;
      std::memcpy(out, &shortTexts[p[0]], sizeof(LineTexts::ShortText));
      out += length;
      const std::uint8_t nextLength = lengths[p[1]];
      if (nextLength == LineTexts::kNotShort) {
        ++p;
        break;
      }
      std::memcpy(out, &shortTexts[p[1]], sizeof(LineTexts::ShortText));
      out += nextLength;
      p += 2;
    }
    checkLength(out, limit);
    // The text of the byte that ends the run names its kind and the byte.
    const LineTexts::ShortText& special = shortTexts[*p];
    const auto kind = static_cast<ByteClass>(special[0]);
    const auto byte = static_cast<std::uint8_t>(special[1]);
    // The line's end, the most frequent way out of the run, goes first, before the switch.
    if (kind == ByteClass::LineEnd && p < end) {
      reader_.moveTo(p + 1);
      return done(out);
    }
    const bool runAfterRuleColon = afterRuleColon;
    afterRuleColon = false;
    switch (kind) {
      case ByteClass::Fixed:  // taken by the loop above
        break;
      // 0x7F ends the run only where the decoding tracks whether its line is plain; its short
      // text begins with it.
      case ByteClass::Delete:
        if constexpr (kTrack) {
          *out++ = static_cast<char>(kDelete);
          oddSeen = 1;
          checkLength(out, limit);
          ++p;
        }
        break;
      case ByteClass::LongText:
        out = put(out, texts_.fixed_[byte]);
        checkLength(out, limit);
        ++p;
        break;
      case ByteClass::LineEnd: {
        const bool ruleColon = endsWithRuleColon(run, p, runAfterRuleColon);
        const std::uint8_t* const next = afterZero(reader_, p);
        if (next == nullptr) return done(out);
        resume(next);
        afterRuleColon = ruleColon;
        break;
      }
      case ByteClass::Malformed:
        endRun(RunEnd::FileError);
      case ByteClass::OneByte:
        need(2);
        out = put(out, kByteValueTexts[p[1]]);
        checkLength(out, limit);
        p += 2;
        break;
      case ByteClass::LineReference:
        need(3);
        out = writeUnsigned(static_cast<std::uint16_t>(p[1] | (p[2] << 8)), out);
        checkLength(out, limit);
        p += 3;
        break;
      case ByteClass::Constant:
        // The value's bytes are read where they lie. Asking for as many as the longest value
        // has makes the reader read on a little early, and only near the end of its buffer.
        need(1 + kMaxConstantValueBytes);
        out = writeConstant(byte, p + 1, out);
        checkLength(out, limit);
        p += 1 + kConstantValueBytes[byte];
        break;
      case ByteClass::Quote: {
        *out++ = '"';
        const Cursor at = copyQuoted<kTrack>(reader_, {p + 1, out}, limit, odd);
        if (at.in == nullptr) return done(at.out);
        resume(at.in);
        out = at.out;
        break;
      }
      case ByteClass::Data: {
        out = put(out, texts_.data_);
        checkLength(out, limit);
        const Cursor at = copyData<kTrack>(reader_, {p + 1, out}, limit, odd);
        if (at.in == nullptr) return done(at.out);
        resume(at.in);
        out = at.out;
        break;
      }
      // The colon rule, for a colon that it looks at. ":" ELSE lists as ELSE alone. The
      // interpreter stores a remark typed as "'" as colon, REM and the apostrophe's own code
      // 0xD9: that lists as "'" alone. A remark typed as ":REM" has its first character right
      // after REM, so it lists as ":REM" and the remark text whole. Either way the rest of the
      // line is the remark. The colon is in the line already and is taken back. (Any other byte
      // after the colon is decoded normally, a second colon as a plain character.)
      case ByteClass::Else:
        if (endsWithRuleColon(run, p, runAfterRuleColon)) --out;
        out = put(out, texts_.else_);
        checkLength(out, limit);
        ++p;
        break;
      // A REM that follows no colon the rule looks at is listed as REM, and the rest of the line
      // is its remark, every byte as stored; 0xD9 right after it is still the apostrophe.
      case ByteClass::Rem: {
        const bool afterColon = endsWithRuleColon(run, p, runAfterRuleColon);
        need(2);
        const std::uint8_t first = p[1];
        p += 2;
        if (!afterColon) {
          out = put(out, texts_.rem_);
          if (first == kApostrophe) {
            *out++ = '\'';
          } else {
            --p;
          }
          checkLength(out, limit);
        } else if (first == kApostrophe) {
          --out;
          *out++ = '\'';
          checkLength(out, limit);
        } else {
          --out;
          out = put(out, texts_.colonRem_);
          checkLength(out, limit);
          if (first == 0) {
            reader_.moveTo(p);
            return done(out);
          }
          *out++ = static_cast<char>(first);
          if constexpr (kTrack) odd |= (first < 0x20 || first >= kDelete) ? 1u : 0u;
          checkLength(out, limit);
        }
        return done(copyComment<kTrack>(reader_, {p, out}, limit, odd));
      }
      case ByteClass::Prefix: {
        need(2);
        const std::uint8_t code = p[1];
        if (code < kFirstSecondByte) {
          // Both bytes are taken: when the second is missing from a file cut short, the reader
          // must know that it stood in for it.
          reader_.moveTo(p + 2);
          endRun(RunEnd::FileError);
        }
        out = put(out, texts_.prefixed_[byte - 0xFD][code - 0x80]);
        checkLength(out, limit);
        p += 2;
        break;
      }
      default:  // every byte that ends the run has one of the kinds above (see LineTexts)
        __builtin_unreachable();
    }
  }
}


ListingLine LineDecoder::decodeLine(std::uint16_t lineNumber) {
  return lineOf(begin_, decode<false>(lineNumber, begin_).end);
}

DecodedLine LineDecoder::decodeLineInto(std::uint16_t lineNumber, char* out) {
  return decode<true>(lineNumber, out);
}

}  // namespace dtk
