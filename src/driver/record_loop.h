// The record loop that both the screen and the text mode run: every line record from the first
// to the end link, decoded and handed on. decoding holds the number of the record being decoded,
// for the report of a line that fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "decode/line_decoder.h"
#include "decode/program_reader.h"

namespace dtk {

// The loop with the decoding left to the caller, who decodes each line where it wants it.
// REQUIRES: the header byte has been read. decode(std::uint16_t number, LineDecoder& decoder),
// which decodes the line once. buffer: the decoder's, lent for the program.
template <typename Decode>
void decodeRecords(ProgramReader& reader, const LineTexts& texts, LineDecoder::Buffer& buffer,
                   std::uint16_t& decoding, Decode&& decode) {
  LineDecoder decoder(reader, texts, buffer);
  while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
    decoding = *number;
    decode(*number, decoder);
  }
}

template <typename Decode>
void decodeRecords(ProgramReader& reader, const LineTexts& texts, std::uint16_t& decoding,
                   Decode&& decode) {
  LineDecoder::Buffer buffer;
  decodeRecords(reader, texts, buffer, decoding, std::forward<Decode>(decode));
}

// REQUIRES: the header byte has been read. emit(std::uint16_t number, std::string_view text).
template <typename Emit>
void listRecords(ProgramReader& reader, const LineTexts& texts, std::uint16_t& decoding,
                 Emit&& emit) {
  decodeRecords(reader, texts, decoding, [&](std::uint16_t number, LineDecoder& decoder) {
    emit(number, std::string_view(decoder.decodeLine(number)));
  });
}

}  // namespace dtk
