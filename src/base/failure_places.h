// The fixed place of every step that can fail, as the failure report shows it. Each value is used
// by exactly one step, so a report tells which step failed.
#pragma once

#include "base/run_end.h"

namespace dtk::places {

inline constexpr FailurePlace kOutputName{0x0E2F, 0x0112};     // short-name rule on the /F name
inline constexpr FailurePlace kSameFile{0x0E2F, 0x0131};       // /F name is the program itself
inline constexpr FailurePlace kOutputCreate{0x0E2F, 0x0147};   // removing and creating the output
inline constexpr FailurePlace kProgramFind{0x0E2F, 0x01C4};    // finding the program by its path
inline constexpr FailurePlace kProgramOpen{0x0E2F, 0x01D8};    // opening (or creating) the program
inline constexpr FailurePlace kProgramRead{0x0E2F, 0x0236};    // reading a block of the program
inline constexpr FailurePlace kLineLength{0x0E2F, 0x0391};     // a listed line past 32767 characters
inline constexpr FailurePlace kPrinterLine{0x0E2F, 0x0462};    // sending a line to the printer
inline constexpr FailurePlace kFileWrite{0x0E2F, 0x0528};      // writing a record of the output
inline constexpr FailurePlace kFileClose{0x0E2F, 0x05B4};      // completing and closing the output
inline constexpr FailurePlace kPrinterClose{0x0E2F, 0x05E9};   // submitting the print job
inline constexpr FailurePlace kLocateRange{0x0E2F, 0x06A0};    // locate outside the screen
inline constexpr FailurePlace kColorRange{0x0E2F, 0x06B3};     // setColor outside its range

}  // namespace dtk::places
