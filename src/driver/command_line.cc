#include "driver/command_line.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "base/name_quoting.h"
#include "console/glyph_table.h"
#include "dtk_version.h"

namespace dtk {
namespace {

CommandLine usageError(std::string message) {
  CommandLine line;
  line.action = CommandLine::Action::UsageError;
  line.error = std::move(message);
  return line;
}

CommandLine decided(CommandLine::Action action) {
  CommandLine line;
  line.action = action;
  return line;
}

}  // namespace

bool isDosOption(std::string_view argument) {
  return !argument.empty() && argument[0] == '/' &&
         argument.find('/', 1) == std::string_view::npos;
}

CommandLine interpretArguments(const ArgumentTokens& tokens) {
  using Kind = ArgumentToken::Kind;
  CommandLine line;
  for (const ArgumentToken& token : tokens) {
    switch (token.kind) {
      case Kind::Help:
        return decided(CommandLine::Action::Help);
      case Kind::Version:
        return decided(CommandLine::Action::Version);
      case Kind::Unknown:
        return usageError("unknown option '" + token.text + "'");
      case Kind::NoValue:
        return usageError("option '" + token.text + "' needs a value");
      case Kind::ExtraValue:
        return usageError("option '" + token.text + "' takes no value");
      case Kind::Ambiguous:
        return usageError("option '" + token.text + "' is ambiguous");
      case Kind::Text:
        line.text = true;
        break;
      case Kind::Unprotect:
        line.unprotect = true;
        break;
      case Kind::Identify:
        line.identify = true;
        break;
      case Kind::Recursive:
        line.recursive = true;
        break;
      case Kind::Output:
        if (token.text.empty()) return usageError("option '--output' needs a value");
        line.output = token.text;
        line.text = true;
        break;
      case Kind::Keys:
        if (token.text.empty()) return usageError("option '--keys' needs a value");
        line.keysFile = token.text;
        break;
      case Kind::Jobs: {
        // A count in decimal digits only, as typed: no sign, blank or other base.
        int jobs = 0;
        const bool digits = !token.text.empty() && token.text.size() <= 4 &&
                            token.text.find_first_not_of("0123456789") == std::string::npos;
        if (digits) jobs = std::stoi(token.text);
        if (jobs < 1 || jobs > CommandLine::kMaxJobs) {
          return usageError("invalid number of jobs " + quotedInSentence(token.text) + " (1 to " +
                            std::to_string(CommandLine::kMaxJobs) + ")");
        }
        line.jobs = jobs;
        break;
      }
      case Kind::CodePage: {
        int number = 0;
        const char* const end = token.text.data() + token.text.size();
        const auto [at, error] = std::from_chars(token.text.data(), end, number);
        if (token.text.empty()) return usageError("option '--codepage' needs a value");
        if (error != std::errc() || at != end || !isDosCodePage(number)) {
          return usageError("unknown code page '" + token.text + "' (see --help)");
        }
        line.codePage = number;
        break;
      }
      case Kind::Crlf:
        line.crlf = true;
        break;
      case Kind::Dos:
        line.dos = true;
        break;
      case Kind::Name:
        line.programs.push_back(token.text);
        break;
      case Kind::Operand:
        if (!isDosOption(token.text)) {
          line.programs.push_back(token.text);
        } else if (token.text == "/P" || token.text == "/p") {
          line.toPrinter = true;
        } else if (token.text == "/?") {
          return decided(CommandLine::Action::Help);
        } else if (token.text[1] == 'F' || token.text[1] == 'f') {
          line.toFile = true;
          line.outputName = token.text.size() > 3 ? token.text.substr(3) : std::string();
        }
        break;
    }
  }
  if (line.identify && (line.output || line.toFile || line.toPrinter)) {
    return usageError("--identify writes nothing: it cannot be used with --output, /F or /P");
  }
  if (line.text && (line.toFile || line.toPrinter)) {
    return usageError("/F and /P cannot be used with --text");
  }
  // The keys and a program cannot both be standard input: the keys would be taken from the
  // program's own bytes.
  if (line.keysFile == "-" &&
      (std::find(line.programs.begin(), line.programs.end(), "-") != line.programs.end() ||
       (line.text && line.programs.empty()))) {
    return usageError("standard input cannot be both the keys and a program");
  }
  if (line.toFile && line.programs.size() > 1) {
    return usageError("/F takes one program, not " + std::to_string(line.programs.size()));
  }
  return line;
}

std::string versionText() { return std::string("dtk ") + DTK_VERSION + "\n"; }

std::string helpText() {
  return "Usage: dtk [OPTION]... [PROGRAM]... [/P] [/F:NAME]\n"
         "List BASIC programs saved in tokenized (binary) form, a page at a time on an 80x25\n"
         "screen as the DOS lister showed them, or convert them to UTF-8 text.\n"
         "\n"
         "A PROGRAM is a path; '-' is standard input. With no PROGRAM the usage screen is\n"
         "shown (with --text, standard input is read). A PROGRAM that is an archive (ZIP,\n"
         "7z, LZH, tar, ISO, ...) or a FAT disk image is walked, and so is a path inside\n"
         "one (GAMES.ZIP/TREK.BAS); its *.BAS files and the other files that read as\n"
         "tokenized programs are listed.\n"
         "\n"
         "  /P                 also print every listed line (through lp, in UTF-8)\n"
         "  /F:NAME            also write every listed line to NAME in the current directory\n"
         "                     (a DOS text file: the stored bytes, CR LF, ^Z padding)\n"
         "  /?                 the same as --help\n"
         "  -t, --text         write the listed lines as UTF-8 text: no banner, pages, frames\n"
         "                     or prompts, no key read\n"
         "  -o, --output=PATH  where --text writes (implies --text): the file PATH, or for\n"
         "                     several programs, an existing directory or a PATH ending in\n"
         "                     '/', the directory PATH with NAME.txt for each program;\n"
         "                     a collection's tree mirrored; '-' (or /dev/stdout) is\n"
         "                     standard output\n"
         "  -j, --jobs=N       with --text, convert N programs side by side (default:\n"
         "                     the processors, at most 8); output in the programs' order\n"
         "  -u, --unprotect    list protected programs too\n"
         "  -i, --identify     tell what each file is, one line each ('NAME: tokenized\n"
         "                     BASIC program, 12 lines', its damage, ...); nothing listed\n"
         "  -r, --recursive    walk the directories named, every level (no link followed)\n"
         "      --keys=FILE    answer the page prompts with the bytes of FILE, one byte a key\n"
         "                     ('-': standard input); otherwise keys are read from the\n"
         "                     terminal, and without a terminal every prompt lists on\n"
         "      --codepage=N   the DOS code page of the programs' codes 128 to 255:\n"
         "                     437 (the default), 737, 775, 850, 852, 855, 857, 860,\n"
         "                     861, 862, 863, 865, 866 or 869 (the glyphs from iconv)\n"
         "      --crlf         end the lines of --text with CR LF\n"
         "      --dos          --text writes DOS text: the stored bytes, CR LF, ^Z at the\n"
         "                     end (never to a terminal); /P prints the stored bytes\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "  --                 every later argument is a PROGRAM\n"
         "\n"
         "At a page prompt, 2 quits; any other key lists on.\n"
         "\n"
         "Exit status: 0 when every program was listed (or the listing was quit), 1 when a\n"
         "program could not be listed or was cut short (with --identify: a file could not\n"
         "be read), 2 for a usage error.\n";
}

}  // namespace dtk
