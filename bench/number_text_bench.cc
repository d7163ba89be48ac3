// Cost of one single or double text over the kinds of constants programs hold: small whole
// numbers, short decimals, large and tiny values in exponent form, and arbitrary bit patterns
// across the whole exponent range; through the string API and written in place as the line
// decoder writes them, with the 16-bit texts beside them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "decode/number_text.h"

namespace {

std::uint64_t nextRandom(std::uint64_t& state) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return state >> 11;
}

// count arbitrary patterns with a nonzero exponent byte, from the seed.
std::vector<dtk::SingleBytes> randomSingles(std::uint64_t seed, int count) {
  std::vector<dtk::SingleBytes> patterns;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t r = nextRandom(seed);
    patterns.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8),
                        static_cast<std::uint8_t>(r >> 16),
                        static_cast<std::uint8_t>(1 + (r >> 24) % 255)});
  }
  return patterns;
}

std::vector<dtk::DoubleBytes> randomDoubles(std::uint64_t seed, int count) {
  std::vector<dtk::DoubleBytes> patterns;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t r = nextRandom(seed);
    const std::uint64_t s = nextRandom(seed);
    patterns.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8),
                        static_cast<std::uint8_t>(r >> 16), static_cast<std::uint8_t>(r >> 24),
                        static_cast<std::uint8_t>(r >> 32), static_cast<std::uint8_t>(r >> 40),
                        static_cast<std::uint8_t>(s),
                        static_cast<std::uint8_t>(1 + (s >> 8) % 255)});
  }
  return patterns;
}

std::vector<dtk::SingleBytes> singlePatterns() {
  std::vector<dtk::SingleBytes> patterns = {
      {0x00, 0x00, 0x00, 0x81}, {0x00, 0x00, 0x00, 0x80}, {0x00, 0x00, 0x48, 0x87},
      {0x00, 0x40, 0x1C, 0x90}, {0xCD, 0xCC, 0x4C, 0x7D}, {0x4A, 0xCA, 0x04, 0x83},
      {0x38, 0xB4, 0x16, 0x95}, {0x80, 0x96, 0x18, 0x98}, {0x95, 0xBF, 0x56, 0x69},
      {0xDB, 0x0F, 0x49, 0x82}, {0xFF, 0xFF, 0x7F, 0xFF}, {0x00, 0x00, 0x00, 0x01},
  };
  const auto random = randomSingles(1, 244);
  patterns.insert(patterns.end(), random.begin(), random.end());
  return patterns;
}

std::vector<dtk::DoubleBytes> doublePatterns() {
  std::vector<dtk::DoubleBytes> patterns = {
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81},
      {0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D},
      {0xAB, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x2A, 0x80},
      {0xB4, 0xA4, 0x36, 0x32, 0xAA, 0x77, 0x38, 0x48},
      {0xFC, 0xFF, 0x03, 0xBF, 0xC9, 0x1B, 0x0E, 0xB6},
      {0x1C, 0x2E, 0xAD, 0x75, 0x51, 0x71, 0x2F, 0xB6},
      {0x00, 0x00, 0x00, 0x00, 0x39, 0xB4, 0x16, 0x95},
      {0xBE, 0x68, 0x21, 0xA2, 0xDA, 0x0F, 0x49, 0x82},
      {0x21, 0x18, 0x2A, 0x4B, 0xBA, 0xAC, 0x54, 0xC9},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF},
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
  };
  const auto random = randomDoubles(2, 245);
  patterns.insert(patterns.end(), random.begin(), random.end());
  return patterns;
}

void BM_SingleText(benchmark::State& state) {
  const auto patterns = singlePatterns();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dtk::singleText(patterns[i]));
    if (++i == patterns.size()) i = 0;
  }
}
BENCHMARK(BM_SingleText);

void BM_DoubleText(benchmark::State& state) {
  const auto patterns = doublePatterns();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dtk::doubleText(patterns[i]));
    if (++i == patterns.size()) i = 0;
  }
}
BENCHMARK(BM_DoubleText);

void BM_IntegerText(benchmark::State& state) {
  std::int16_t value = -32768;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dtk::integerText(value));
    value = static_cast<std::int16_t>(value + 257);
  }
}
BENCHMARK(BM_IntegerText);

// The in-place texts, written one after another into a line-sized buffer as a line is built.
template <typename Value, char* (*write)(const Value&, char*)>
void writeEach(benchmark::State& state, const std::vector<Value>& values) {
  char line[256 + dtk::kNumberRoom];
  std::size_t i = 0;
  char* out = line;
  for (auto _ : state) {
    out = write(values[i], out);
    if (out > line + 256) out = line;
    if (++i == values.size()) i = 0;
  }
  benchmark::DoNotOptimize(out);
}

void BM_WriteSingle(benchmark::State& state) {
  writeEach<dtk::SingleBytes, dtk::writeSingle>(state, singlePatterns());
}
BENCHMARK(BM_WriteSingle);

void BM_WriteDouble(benchmark::State& state) {
  writeEach<dtk::DoubleBytes, dtk::writeDouble>(state, doublePatterns());
}
BENCHMARK(BM_WriteDouble);

// 65,536 arbitrary patterns, too many for the branch predictor to learn, as in a program that
// holds thousands of different constants.
void BM_WriteSingleMany(benchmark::State& state) {
  writeEach<dtk::SingleBytes, dtk::writeSingle>(state, randomSingles(3, 65536));
}
BENCHMARK(BM_WriteSingleMany);

void BM_WriteDoubleMany(benchmark::State& state) {
  writeEach<dtk::DoubleBytes, dtk::writeDouble>(state, randomDoubles(4, 65536));
}
BENCHMARK(BM_WriteDoubleMany);

// The values k / 7 (single) and k / 3 (double) for k = 1..5000, as programs hold them: mostly in
// the fixed form, with every length of digits. The stored bits come from integer arithmetic:
// m = floor(k * 2^(bits - 1 + s) / d) with s chosen to bring m's leading 1 to the top.
template <typename Bytes, int kBits>
std::vector<Bytes> fractions(std::uint64_t divisor) {
  std::vector<Bytes> values;
  for (std::uint64_t k = 1; k <= 5000; ++k) {
    int shift = kBits + 4;  // k / d < 2^13, so m has at least kBits bits
    __extension__ unsigned __int128 m = (static_cast<unsigned __int128>(k) << shift) / divisor;
    while (m >> kBits != 0) {
      m >>= 1;
      --shift;
    }
    // The value is m * 2^-shift with 2^(kBits-1) <= m < 2^kBits: exponent byte 128 + kBits - shift.
    const auto bits = static_cast<std::uint64_t>(m) & ((std::uint64_t{1} << (kBits - 1)) - 1);
    Bytes bytes{};
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    bytes.back() = static_cast<std::uint8_t>(128 + kBits - shift);
    values.push_back(bytes);
  }
  return values;
}

void BM_WriteSingleFractions(benchmark::State& state) {
  writeEach<dtk::SingleBytes, dtk::writeSingle>(state, fractions<dtk::SingleBytes, 24>(7));
}
BENCHMARK(BM_WriteSingleFractions);

void BM_WriteDoubleFractions(benchmark::State& state) {
  writeEach<dtk::DoubleBytes, dtk::writeDouble>(state, fractions<dtk::DoubleBytes, 56>(3));
}
BENCHMARK(BM_WriteDoubleFractions);

// Every 257th value, so that all lengths and signs take part.
std::vector<std::uint16_t> sixteenBitValues() {
  std::vector<std::uint16_t> values;
  for (unsigned v = 0; v < 65536; v += 257) values.push_back(static_cast<std::uint16_t>(v));
  return values;
}

char* writeIntegerOf(const std::uint16_t& value, char* out) {
  return dtk::writeInteger(static_cast<std::int16_t>(value), out);
}
char* writeUnsignedOf(const std::uint16_t& value, char* out) { return dtk::writeUnsigned(value, out); }
char* writeHexOf(const std::uint16_t& value, char* out) { return dtk::writeHex(value, out); }
char* writeOctalOf(const std::uint16_t& value, char* out) { return dtk::writeOctal(value, out); }

void BM_WriteInteger(benchmark::State& state) {
  writeEach<std::uint16_t, writeIntegerOf>(state, sixteenBitValues());
}
BENCHMARK(BM_WriteInteger);

void BM_WriteUnsigned(benchmark::State& state) {
  writeEach<std::uint16_t, writeUnsignedOf>(state, sixteenBitValues());
}
BENCHMARK(BM_WriteUnsigned);

// Line numbers as programs have them: 10, 20, 30 and on.
void BM_WriteLineNumber(benchmark::State& state) {
  std::vector<std::uint16_t> numbers;
  for (unsigned n = 10; n < 65530; n += 10) numbers.push_back(static_cast<std::uint16_t>(n));
  writeEach<std::uint16_t, writeUnsignedOf>(state, numbers);
}
BENCHMARK(BM_WriteLineNumber);

void BM_WriteHex(benchmark::State& state) {
  writeEach<std::uint16_t, writeHexOf>(state, sixteenBitValues());
}
BENCHMARK(BM_WriteHex);

void BM_WriteOctal(benchmark::State& state) {
  writeEach<std::uint16_t, writeOctalOf>(state, sixteenBitValues());
}
BENCHMARK(BM_WriteOctal);

}  // namespace
