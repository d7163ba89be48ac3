// The command line's arguments as the scanner hands them to the driver: one token for each
// option, each value and each other argument, in the order typed. The scanner (on the host) knows
// how options are spelled; the driver decides what they mean together.
#pragma once

#include <string>
#include <vector>

namespace dtk {

struct ArgumentToken {
  enum class Kind {
    Operand,     // an argument that is no host option: a program or a DOS option ("/P")
    Name,        // an argument after "--": always a program name
    Help,        // -h, --help
    Version,     // -V, --version
    Text,        // -t, --text
    Output,      // -o, --output: value
    Unprotect,   // -u, --unprotect
    Identify,    // -i, --identify
    Recursive,   // -r, --recursive
    Keys,        // --keys: value
    Color,       // --color: value ("always" when none is given)
    WithFilename,  // -H, --with-filename
    Jobs,        // -j, --jobs: value
    CodePage,    // --codepage: value
    Crlf,        // --crlf
    Dos,         // --dos
    Unknown,     // an option that does not exist: text is the option as typed
    // An argument "-/PATH": no option begins so; it reads as a path inside standard input,
    // which is not looked up. text: the whole argument.
    InsideStandardInput,
    NoValue,     // an option that needs a value and has none: text
    ExtraValue,  // a value given to an option that takes none: text
    Ambiguous,   // a prefix of several long names: text
  };
  Kind kind;
  std::string text;  // the argument, the value, or the option as typed
};

using ArgumentTokens = std::vector<ArgumentToken>;

}  // namespace dtk
