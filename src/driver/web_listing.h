// One program as the web page lists it: its bytes and name, as a file picked or dropped there,
// through the same identification, text mode and screen mode the command line runs, over the
// page's host.
//
// The text is exactly what "dtk -t NAME" writes to standard output for that file (with the code
// page and unprotect settings), the messages what it writes to standard error; the DOS text what
// "dtk -t --dos NAME" writes; the frames are those "dtk NAME" shows with every prompt answered
// "list on" (the page stops at the frame where its user quits), with the messages it writes to
// standard error when standard output is not a terminal. The identification is apart: the line
// "NAME: description", as --identify gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"

namespace dtk {

struct WebRequest {
  std::string name;                 // the file's name, as the header shows it
  std::vector<std::uint8_t> bytes;  // the whole file
  bool unprotect = false;           // --unprotect
  int codePage = 437;               // --codepage; one of kDosCodePages
  std::size_t maxFrames = 5000;     // the frames kept, the first ones (20 MB)
};

struct WebListing {
  std::string text;        // dtk -t: standard output
  std::string textErrors;  // dtk -t: standard error
  int textStatus = 0;      // dtk -t: exit status
  std::string dosText;     // dtk -t --dos: standard output
  std::vector<Screen> frames;  // dtk: every frame, the last one the run's end
  bool framesCut = false;      // more frames were shown than maxFrames
  std::string screenErrors;    // dtk: standard error, standard output not a terminal
  int screenStatus = 0;        // dtk: exit status
};

// Shows every glyph from the request's code page from then on, as a run of the command line with
// --codepage does. A code page that is none of kDosCodePages is taken as 437.
WebListing listForWeb(WebRequest request);

// The identification alone: the line "NAME: description" of --identify, without its line end
// (or its message on standard error, for a file it cannot tell).
std::string identifyForWeb(const std::string& name, std::vector<std::uint8_t> bytes);

}  // namespace dtk
