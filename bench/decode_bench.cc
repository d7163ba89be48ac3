// Decoding throughput, line by line as the record loop lists a program held in memory, on three
// sets of programs: a 64 KiB mix of keywords, strings, remarks and every kind of constant; the
// real programs of the shared collection (when it is there); and a 64 KiB program whose lines are
// full of constants. Beside each, over the same bytes, two floors: a memcpy and a loop that looks
// every byte up in a 256-entry table, the least any byte-by-byte decoder must do. Compare them in
// one run, interleaved (bench/decode_ratios.py prints the ratios):
//
//   decode_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=15
//                --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "decode/keyword_tables.h"
#include "decode/line_decoder.h"
#include "decode/program_reader.h"
#include "decode/unprotecting_source.h"
#include "support/protected_program.h"

namespace dtk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A program in memory handed out without a copy of its own, so that only the reader's and the
// decoder's work is timed.
class ViewSource : public ByteSource {
 public:
  explicit ViewSource(const Bytes& bytes) : bytes_(bytes) {}
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const Bytes& bytes_;
  std::size_t pos_ = 0;
};

// A program from line bodies (each ending with its zero byte) repeated up to about `size` bytes.
Bytes programOf(const std::vector<Bytes>& bodies, std::size_t size) {
  Bytes program = {0xFF};
  std::uint16_t number = 10;
  for (std::size_t i = 0; program.size() < size - 64; ++i, number += 10) {
    const Bytes& body = bodies[i % bodies.size()];
    program.insert(program.end(), {0x01, 0x01, static_cast<std::uint8_t>(number & 0xFF),
                                   static_cast<std::uint8_t>(number >> 8)});
    program.insert(program.end(), body.begin(), body.end());
  }
  program.insert(program.end(), {0x00, 0x00});
  return program;
}

// The realistic mix.
Bytes mixProgram() {
  static const std::vector<Bytes> bodies = {
      // FOR I=1 TO 100:PRINT "HELLO, WORLD";I:NEXT I
      {0x82, ' ', 'I', 0xE7, 0x12, ' ', 0xCC, ' ', 0x0F, 100, ':', 0x91, ' ', '"',  'H', 'E', 'L',
       'L',  'O', ',', ' ',  'W',  'O', 'R',  'L', 'D',  '"', ';', 'I',  ':', 0x83, ' ', 'I', 0x00},
      // X=3.14159!*Y+&H1F-&O17+12345:GOTO 1000
      {'X',  0xE7, 0x1D, 0xD0, 0x0F, 0x49, 0x82, 0xEB, 'Y',  0xE9, 0x0C, 0x1F, 0x00, 0xEA,
       0x0B, 0x0F, 0x00, 0xE9, 0x1C, 0x39, 0x30, ':',  0x89, ' ',  0x0E, 0xE8, 0x03, 0x00},
      // ' a remark about what the next lines do, as programs have them
      {':', 0x8F, 0xD9, ' ', 'a', ' ', 'r', 'e', 'm', 'a', 'r', 'k', ' ', 'a',
       'b', 'o',  'u',  't', ' ', 'w', 'h', 'a', 't', ' ', 't', 'h', 'e', ' ',
       'n', 'e',  'x',  't', ' ', 'l', 'i', 'n', 'e', 's', ' ', 'd', 'o', ',',
       ' ', 'a',  's',  ' ', 'p', 'r', 'o', 'g', 'r', 'a', 'm', 's', 0x00},
      // IF A$="YES" THEN GOSUB 2000 ELSE PRINT CHR$(65);LEFT$(B$,3)
      {0x8B, ' ', 'A',  '$',  0xE7, '"',  'Y',  'E', 'S',  '"', ' ',  0xCD, ' ',
       0x8D, ' ', 0x0E, 0xD0, 0x07, ' ',  0xA1, ' ', 0x91, ' ', 0xFF, 0x96, '(',
       0x0F, 65,  ')',  ';',  0xFF, 0x81, '(',  'B', '$',  ',', 0x14, ')',  0x00},
      // D#=.1#:E#=1D-17#:DATA 1,2,3,ABC
      {'D',  '#', 0xE7, 0x1F, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D, ':',
       'E',  '#', 0xE7, 0x1F, 0xB4, 0xA4, 0x36, 0x32, 0xAA, 0x77, 0x38, 0x48, ':',
       0x84, ' ', '1',  ',',  '2',  ',',  '3',  ',',  'A',  'B',  'C',  0x00},
      // LOCATE 5,10:COLOR 14,1:PRINT STRING$(40,"=")
      {0xCA, ' ',  0x16, ',',  0x0F, 10,   ':', 0xBF, ' ', 0x0F, 14,  ',', 0x12,
       ':',  0x91, ' ',  0xD6, '(',  0x0F, 40,  ',',  '"', '=',  '"', ')', 0x00},
      // PRINT "  ÉÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍ»  "  (box drawing bytes inside a string)
      {0x91, ' ',  '"',  ' ',  ' ',  0xC9, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD,
       0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xBB, ' ',  ' ',  '"',  0x00},
      // WHILE K<>0:K=K\2:WEND
      {0xB1, 0xE9, ' ', 'K', 0xE8, 0xE6, 0x11, ':', 'K', 0xE7, 'K', 0xF4, 0x13, ':', 0xB2, 0x00},
  };
  return programOf(bodies, 64 * 1024);
}

std::uint64_t nextRandom(std::uint64_t& state) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return state >> 11;
}

// Lines like A(1)=1.25!*X#+300-&H1F+7: every other item a constant, of every kind, with values
// spread over the whole range.
Bytes constantProgram() {
  std::vector<Bytes> bodies;
  std::uint64_t state = 13;
  for (int line = 0; line < 64; ++line) {
    Bytes body = {'A', '(', static_cast<std::uint8_t>(0x11 + line % 10), ')', 0xE7};
    for (int item = 0; item < 8; ++item) {
      const std::uint64_t r = nextRandom(state);
      static constexpr std::uint8_t kCodes[] = {0x0B, 0x0C, 0x0E, 0x0F, 0x1C,
                                                0x1C, 0x1D, 0x1D, 0x1F, 0x11};
      const std::uint8_t code = kCodes[r % std::size(kCodes)];
      body.push_back(code);
      const std::size_t size = code == 0x0F ? 1 : code == 0x1D ? 4 : code == 0x1F ? 8 : code == 0x11 ? 0 : 2;
      for (std::size_t i = 0; i < size; ++i) body.push_back(static_cast<std::uint8_t>(r >> (8 + 5 * i)));
      if (code == 0x1C) body.back() &= 0x7F;
      // Exponents of the values programs hold, with a nonzero exponent byte.
      if (code == 0x1D || code == 0x1F) body.back() = static_cast<std::uint8_t>(0x68 + (r >> 50) % 0x40);
      body.push_back(item % 2 == 0 ? 0xEB : 0xE9);
    }
    body.back() = 0x00;
    bodies.push_back(std::move(body));
  }
  return programOf(bodies, 64 * 1024);
}

std::vector<Bytes> realPrograms() {
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(DTK_SHARED_PROGRAMS "/tokenized", error)) {
    paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Bytes> programs;
  for (const std::filesystem::path& path : paths) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty() && bytes[0] == 0xFF) programs.push_back(std::move(bytes));
  }
  return programs;
}

struct Corpus {
  std::vector<Bytes> programs;
  std::int64_t bytes = 0;
};

Corpus corpusOf(std::vector<Bytes> programs) {
  Corpus corpus{std::move(programs)};
  for (const Bytes& p : corpus.programs) corpus.bytes += static_cast<std::int64_t>(p.size());
  return corpus;
}

const Corpus& mix() {
  static const Corpus c = corpusOf({mixProgram()});
  return c;
}
const Corpus& real() {
  static const Corpus c = corpusOf(realPrograms());
  return c;
}
const Corpus& constants() {
  static const Corpus c = corpusOf({constantProgram()});
  return c;
}

// The record loop of a run, without the output.
std::size_t decodeProgram(const Bytes& program, const LineTexts& texts) {
  ViewSource source(program);
  ProgramReader reader(source);
  std::size_t listed = 0;
  if (!reader.readHeader()) return listed;
  LineDecoder decoder(reader, texts);
  while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
    listed += decoder.decodeLine(*number).size();
  }
  return listed;
}

std::size_t decodeCorpus(const Corpus& c, const LineTexts& texts) {
  std::size_t listed = 0;
  for (const Bytes& program : c.programs) listed += decodeProgram(program, texts);
  return listed;
}

using LookUpTable = std::array<std::uint32_t, 256>;

LookUpTable lookUpTable() {
  LookUpTable table;
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint32_t>(i * 7 + 3);
  benchmark::DoNotOptimize(table);
  return table;
}

// Every byte looked up in a table, one byte after the other, as a decoder that did nothing else
// would: the floor. The empty asm keeps the sum in a register from byte to byte: without it the
// compiler turns the loop into a vector one that looks up 16 bytes at a time, which no decoder
// whose next step depends on the byte it reads can do. That vector form is kept beside it, for
// comparison. Both are functions of their own at a 64-byte boundary: inlined, or placed anywhere,
// the few bytes of the inner loop may straddle an instruction fetch line, and that alone was seen
// to make the loop up to twice as slow in one build as in another.
[[gnu::noinline, gnu::aligned(64)]] std::uint32_t tableSum(const Corpus& c,
                                                          const LookUpTable& table) {
  std::uint32_t sum = 0;
  for (const Bytes& program : c.programs) {
    for (const std::uint8_t byte : program) {
      sum += table[byte];
      asm volatile("" : "+r"(sum));
    }
  }
  return sum;
}

[[gnu::noinline, gnu::aligned(64)]] std::uint32_t vectorTableSum(const Corpus& c,
                                                                const LookUpTable& table) {
  std::uint32_t sum = 0;
  for (const Bytes& program : c.programs) {
    for (const std::uint8_t byte : program) sum += table[byte];
  }
  return sum;
}

bool skipWithoutPrograms(benchmark::State& state, const Corpus& c) {
  if (!c.programs.empty()) return false;
  state.SkipWithError("no programs");
  return true;
}

void decodeAll(benchmark::State& state, const Corpus& (*corpus)()) {
  const Corpus& c = corpus();
  if (skipWithoutPrograms(state, c)) return;
  const LineTexts texts(loadKeywordTables());
  for (auto _ : state) benchmark::DoNotOptimize(decodeCorpus(c, texts));
  state.SetBytesProcessed(state.iterations() * c.bytes);
}

void copyAll(benchmark::State& state, const Corpus& (*corpus)()) {
  const Corpus& c = corpus();
  if (skipWithoutPrograms(state, c)) return;
  Bytes out(static_cast<std::size_t>(c.bytes));
  for (auto _ : state) {
    for (const Bytes& program : c.programs) {
      std::memcpy(out.data(), program.data(), program.size());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
}

void lookUpAll(benchmark::State& state, const Corpus& c,
               std::uint32_t (*sum)(const Corpus&, const LookUpTable&)) {
  if (skipWithoutPrograms(state, c)) return;
  const LookUpTable table = lookUpTable();
  for (auto _ : state) benchmark::DoNotOptimize(sum(c, table));
  state.SetBytesProcessed(state.iterations() * c.bytes);
}

void tableAll(benchmark::State& state, const Corpus& (*corpus)()) {
  lookUpAll(state, corpus(), tableSum);
}

void tableVectorAll(benchmark::State& state, const Corpus& (*corpus)()) {
  lookUpAll(state, corpus(), vectorTableSum);
}

// The decoder and the two table loops one after the other on the same bytes in every iteration,
// each timed on its own, and the ratio taken within the iteration: this machine's clock moves a
// lot from one repetition to the next, and a ratio of times taken a few microseconds apart does
// not see that. The counters are the medians of the ratios.
void pairedRatios(benchmark::State& state, const Corpus& (*corpus)()) {
  const Corpus& c = corpus();
  if (skipWithoutPrograms(state, c)) return;
  const LineTexts texts(loadKeywordTables());
  const LookUpTable table = lookUpTable();
  using Clock = std::chrono::steady_clock;
  std::vector<double> overTable;
  std::vector<double> overVector;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(decodeCorpus(c, texts));
    const Clock::time_point decoded = Clock::now();
    benchmark::DoNotOptimize(tableSum(c, table));
    const Clock::time_point looked = Clock::now();
    benchmark::DoNotOptimize(vectorTableSum(c, table));
    const Clock::time_point vectorLooked = Clock::now();
    const double decoder = std::chrono::duration<double>(decoded - start).count();
    overTable.push_back(decoder / std::chrono::duration<double>(looked - decoded).count());
    overVector.push_back(decoder / std::chrono::duration<double>(vectorLooked - looked).count());
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["decoder_over_table"] = median(overTable);
  state.counters["decoder_over_vector_table"] = median(overVector);
}

// The realistic mix saved protected, deciphered beneath the reader as the run does with
// --unprotect.
void decodeProtected(benchmark::State& state) {
  const Bytes program = testing::enciphered(mixProgram());
  const LineTexts texts(loadKeywordTables());
  for (auto _ : state) {
    ViewSource file(program);
    UnprotectingSource source(file, true);
    ProgramReader reader(source);
    std::size_t listed = 0;
    reader.readHeader();
    LineDecoder decoder(reader, texts);
    while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
      listed += decoder.decodeLine(*number).size();
    }
    benchmark::DoNotOptimize(listed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(program.size()));
}

BENCHMARK_CAPTURE(decodeAll, mix, mix);
BENCHMARK_CAPTURE(copyAll, mix, mix);
BENCHMARK_CAPTURE(tableAll, mix, mix);
BENCHMARK_CAPTURE(tableVectorAll, mix, mix);
BENCHMARK_CAPTURE(decodeAll, real, real);
BENCHMARK_CAPTURE(copyAll, real, real);
BENCHMARK_CAPTURE(tableAll, real, real);
BENCHMARK_CAPTURE(tableVectorAll, real, real);
BENCHMARK_CAPTURE(decodeAll, constants, constants);
BENCHMARK_CAPTURE(copyAll, constants, constants);
BENCHMARK_CAPTURE(tableAll, constants, constants);
BENCHMARK_CAPTURE(tableVectorAll, constants, constants);
BENCHMARK(decodeProtected);
BENCHMARK_CAPTURE(pairedRatios, mix, mix)->MinTime(1.0);
BENCHMARK_CAPTURE(pairedRatios, real, real)->MinTime(1.0);
BENCHMARK_CAPTURE(pairedRatios, constants, constants)->MinTime(1.0);

}  // namespace
}  // namespace dtk
