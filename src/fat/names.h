// The names of a FAT directory: 8.3 short names in code page 437 and VFAT long names in UTF-16,
// both given as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dtk::fat {

// The 8.3 name of a 32-byte directory record: base and extension without their padding blanks,
// joined by "." when there is an extension. Byte 12's flags 0x08 and 0x10 make the base and the
// extension lowercase; a first byte 0x05 stands for 0xE5; "/" and 0 (which DOS never writes in
// a name) read as "_", so that a name is always one part of a path.
std::string shortName(const std::uint8_t* record);

// The checksum of an 11-byte short name that each long-name record of it carries.
std::uint8_t shortNameChecksum(const std::uint8_t* name);

// UTF-16 code units as UTF-8, up to the first 0 unit; an unpaired surrogate becomes U+FFFD.
// Sets sound to false when the text is no usable file name: empty, "." or "..", or holding "/",
// "\" or a control character.
std::string longName(std::u16string_view units, bool& sound);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& text, char32_t codePoint);

}  // namespace dtk::fat
