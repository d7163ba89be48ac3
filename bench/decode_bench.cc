// Decoding throughput: a 64 KiB program held in memory, with a mix of keywords, strings, remarks
// and every kind of embedded constant, listed line by line as the record loop does. The same
// program saved protected is listed through the decipher, as the run does with --unprotect.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/keyword_tables.h"
#include "decode/line_decoder.h"
#include "decode/program_reader.h"
#include "decode/unprotecting_source.h"
#include "support/memory_source.h"
#include "support/protected_program.h"

namespace dtk {
namespace {

using Bytes = std::vector<std::uint8_t>;


// Line bodies, each ending with its zero byte.
const std::vector<Bytes>& bodies() {
  static const std::vector<Bytes> b = {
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
  return b;
}

Bytes makeProgram(std::size_t size) {
  Bytes program = {0xFF};
  std::uint16_t number = 10;
  for (std::size_t i = 0; program.size() < size - 64; ++i, number += 10) {
    const Bytes& body = bodies()[i % bodies().size()];
    program.insert(program.end(), {0x01, 0x01, static_cast<std::uint8_t>(number & 0xFF),
                                   static_cast<std::uint8_t>(number >> 8)});
    program.insert(program.end(), body.begin(), body.end());
  }
  program.insert(program.end(), {0x00, 0x00});
  return program;
}

void BM_DecodeProgram(benchmark::State& state) {
  const Bytes program = makeProgram(64 * 1024);
  const KeywordTables tables = loadKeywordTables();
  std::size_t listed = 0;
  for (auto _ : state) {
    testing::MemorySource source(program);
    ProgramReader reader(source);
    reader.readHeader();
    LineDecoder decoder(reader, tables);
    while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
      listed += decoder.decodeLine(*number).size();
    }
    benchmark::DoNotOptimize(listed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * program.size()));
}
BENCHMARK(BM_DecodeProgram);

void BM_DecodeProtectedProgram(benchmark::State& state) {
  const Bytes program = testing::enciphered(makeProgram(64 * 1024));
  const KeywordTables tables = loadKeywordTables();
  std::size_t listed = 0;
  for (auto _ : state) {
    testing::MemorySource file(program);
    UnprotectingSource source(file, true);
    ProgramReader reader(source);
    reader.readHeader();
    LineDecoder decoder(reader, tables);
    while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
      listed += decoder.decodeLine(*number).size();
    }
    benchmark::DoNotOptimize(listed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * program.size()));
}
BENCHMARK(BM_DecodeProtectedProgram);

}  // namespace
}  // namespace dtk
