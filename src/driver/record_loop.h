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

// REQUIRES: the header byte has been read. emit(std::uint16_t number, std::string_view text).
// buffer: the decoder's, lent for the program.
template <typename Emit>
void listRecords(ProgramReader& reader, const LineTexts& texts, LineDecoder::Buffer& buffer,
                 std::uint16_t& decoding, Emit&& emit) {
  LineDecoder decoder(reader, texts, buffer);
  while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
    decoding = *number;
    emit(*number, std::string_view(decoder.decodeLine(*number)));
  }
}

template <typename Emit>
void listRecords(ProgramReader& reader, const LineTexts& texts, std::uint16_t& decoding,
                 Emit&& emit) {
  LineDecoder::Buffer buffer;
  listRecords(reader, texts, buffer, decoding, std::forward<Emit>(emit));
}

}  // namespace dtk
