#include "host/argument_scanner.h"

#include <getopt.h>

#include <cstring>
#include <string>
#include <string_view>

namespace dtk {
namespace {

constexpr int kKeysOption = 256;
constexpr int kColorOption = 260;
constexpr int kCodePageOption = 257;
constexpr int kCrlfOption = 258;
constexpr int kDosOption = 259;

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"text", no_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"unprotect", no_argument, nullptr, 'u'},
    {"identify", no_argument, nullptr, 'i'},
    {"recursive", no_argument, nullptr, 'r'},
    {"keys", required_argument, nullptr, kKeysOption},
    {"color", optional_argument, nullptr, kColorOption},
    {"with-filename", no_argument, nullptr, 'H'},
    {"jobs", required_argument, nullptr, 'j'},
    {"codepage", required_argument, nullptr, kCodePageOption},
    {"crlf", no_argument, nullptr, kCrlfOption},
    {"dos", no_argument, nullptr, kDosOption},
    {nullptr, 0, nullptr, 0},
};

// "-" first: every other argument comes back in its place as option 1, so that options and
// program names keep their order. ":" next: a missing value is told apart from an unknown option.
constexpr char kShortOptions[] = "-:hVtuHiro:j:";

// How many long names begin with the typed name (its part before any "=").
int longNamesStartingWith(std::string_view typed) {
  int count = 0;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (std::string_view(o->name).substr(0, typed.size()) == typed) ++count;
  }
  return count;
}

std::string longOptionTyped(const char* argument) {
  std::string_view text(argument);
  return std::string(text.substr(0, text.find('=')));
}

}  // namespace

ArgumentTokens scanArguments(int argc, char** argv) {
  using Kind = ArgumentToken::Kind;
  ArgumentTokens tokens;
  opterr = 0;
  optind = 0;  // a full new scan (also of the state a cluster left behind)
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    // Whether the option just read was a long one: the argument it came from starts with "--".
    const bool wasLong = previous < argc && std::strncmp(argv[previous], "--", 2) == 0;
    switch (code) {
      case 1:
        tokens.push_back({Kind::Operand, optarg});
        break;
      case 'h':
        tokens.push_back({Kind::Help, {}});
        break;
      case 'V':
        tokens.push_back({Kind::Version, {}});
        break;
      case 't':
        tokens.push_back({Kind::Text, {}});
        break;
      case 'u':
        tokens.push_back({Kind::Unprotect, {}});
        break;
      case 'i':
        tokens.push_back({Kind::Identify, {}});
        break;
      case 'r':
        tokens.push_back({Kind::Recursive, {}});
        break;
      case 'o':
        tokens.push_back({Kind::Output, optarg});
        break;
      case kKeysOption:
        tokens.push_back({Kind::Keys, optarg});
        break;
      case kColorOption:
        // "--color" alone means always, as GNU tools take it.
        tokens.push_back({Kind::Color, optarg != nullptr ? optarg : "always"});
        break;
      case 'H':
        tokens.push_back({Kind::WithFilename, {}});
        break;
      case 'j':
        tokens.push_back({Kind::Jobs, optarg});
        break;
      case kCodePageOption:
        tokens.push_back({Kind::CodePage, optarg});
        break;
      case kCrlfOption:
        tokens.push_back({Kind::Crlf, {}});
        break;
      case kDosOption:
        tokens.push_back({Kind::Dos, {}});
        break;
      case ':': {
        std::string typed = wasLong ? longOptionTyped(argv[previous]) : "-" + std::string(1, char(optopt));
        tokens.push_back({Kind::NoValue, typed});
        break;
      }
      default: {  // '?'
        if (wasLong) {
          const std::string typed = longOptionTyped(argv[previous]);
          Kind kind = Kind::Unknown;
          if (optopt != 0) {
            kind = Kind::ExtraValue;
          } else if (longNamesStartingWith(std::string_view(typed).substr(2)) > 1) {
            kind = Kind::Ambiguous;
          }
          tokens.push_back({kind, typed});
        } else if (optopt == '/' && previous < argc && std::strncmp(argv[previous], "-/", 2) == 0) {
          tokens.push_back({Kind::InsideStandardInput, argv[previous]});
        } else {
          tokens.push_back({Kind::Unknown, "-" + std::string(1, static_cast<char>(optopt))});
        }
        break;
      }
    }
  }
  for (int i = optind; i < argc; ++i) tokens.push_back({Kind::Name, argv[i]});
  return tokens;
}

}  // namespace dtk
