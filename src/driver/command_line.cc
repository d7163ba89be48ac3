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

bool isAsciiAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

enum class DosOption { None, Printer, File, Help, Ignored };

// What an argument of the DOS option form is; None: it is a program's path.
DosOption dosOptionOf(const std::string& argument) {
  if (argument == "/P" || argument == "/p") return DosOption::Printer;
  if (argument == "/?") return DosOption::Help;
  if (argument.size() >= 2 && (argument[1] == 'F' || argument[1] == 'f') &&
      (argument.size() == 2 || !(isAsciiAlphanumeric(argument[2]) || argument[2] == '.'))) {
    return DosOption::File;
  }
  if (argument.size() == 2) return DosOption::Ignored;  // as the lister ignored an unknown one
  return DosOption::None;
}

}  // namespace

bool isDosOption(std::string_view argument) {
  return !argument.empty() && argument[0] == '/' &&
         argument.find('/', 1) == std::string_view::npos;
}

CommandLine interpretArguments(const ArgumentTokens& tokens, const PathExists& pathExists) {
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
      case Kind::InsideStandardInput:
        // "-" is standard input only as a whole argument: the members of a container piped in
        // are not looked up by name, and "-/PATH" is no option either.
        return usageError(quotedInSentence(token.text) +
                          ": a path inside standard input is not looked up (name the "
                          "container's own file instead: " +
                          quotedInSentence("FILE/" + token.text.substr(2)) +
                          "; after --, it is a path in a folder named '-')");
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
      case Kind::Color:
        if (token.text == "auto" || token.text == "tty" || token.text == "if-tty") {
          line.color = CommandLine::Color::Auto;
        } else if (token.text == "always" || token.text == "yes" || token.text == "force") {
          line.color = CommandLine::Color::Always;
        } else if (token.text == "never" || token.text == "no" || token.text == "none") {
          line.color = CommandLine::Color::Never;
        } else {
          return usageError("invalid argument '" + token.text +
                            "' for '--color' (auto, always or never)");
        }
        break;
      case Kind::WithFilename:
        line.withFilename = true;
        break;
      case Kind::Operand: {
        // A program at the root can have the form of an option: one that exists is a path.
        const DosOption option = isDosOption(token.text) && !(pathExists && pathExists(token.text))
                                     ? dosOptionOf(token.text)
                                     : DosOption::None;
        switch (option) {
          case DosOption::None:
            line.programs.push_back(token.text);
            break;
          case DosOption::Printer:
            line.toPrinter = true;
            break;
          case DosOption::Help:
            return decided(CommandLine::Action::Help);
          case DosOption::File:
            line.toFile = true;
            line.outputName = token.text.size() > 3 ? token.text.substr(3) : std::string();
            line.outputOption = token.text;
            break;
          case DosOption::Ignored:
            break;
        }
        break;
      }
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
  // Every line fits 79 columns.
  return "Usage: dtk [OPTION]... [PROGRAM]... [/P] [/F:NAME]\n"
         "List BASIC programs saved in tokenized (binary) form, a page at a time on an\n"
         "80x25 screen as the DOS lister showed them, or convert them to UTF-8 text.\n"
         "\n"
         "A PROGRAM is a path; '-' is standard input. With no PROGRAM, a program piped\n"
         "in on standard input is listed, else the usage screen is shown (with --text,\n"
         "standard input is read). A PROGRAM that is an archive (ZIP, 7z, LZH, tar,\n"
         "ISO, ...) or a FAT disk image is walked, and so is a path inside one\n"
         "(GAMES.ZIP/TREK.BAS); its *.BAS files and the other files that read as\n"
         "tokenized programs are listed. One piped in or through a FIFO is walked too.\n"
         "\n"
         "  /P                 also print every listed line (through lp, in UTF-8)\n"
         "  /F:NAME            also write every listed line to NAME, a DOS short name in\n"
         "                     the current directory (a DOS text file: the stored\n"
         "                     bytes, CR LF, ^Z padding)\n"
         "  /?                 the same as --help\n"
         "  -t, --text         write the listed lines as UTF-8 text: no banner, pages,\n"
         "                     frames or prompts, no key read\n"
         "  -o, --output=PATH  where --text writes (implies --text): the file PATH, or\n"
         "                     for several programs, an existing directory or a PATH\n"
         "                     ending in '/', the directory PATH with NAME.txt for each\n"
         "                     program; a collection's tree mirrored; '-' (or\n"
         "                     /dev/stdout) is standard output\n"
         "  -H, --with-filename  with --text, each line after its PROGRAM and ':'\n"
         "  -j, --jobs=N       with --text, convert N programs side by side (default:\n"
         "                     the processors, at most 8); output in the programs' order\n"
         "  -u, --unprotect    list protected programs too\n"
         "  -i, --identify     tell what each file is, one line each ('NAME: tokenized\n"
         "                     BASIC program, 12 lines', its damage, ...); nothing listed\n"
         "  -r, --recursive    walk the directories named, every level (a link met in the\n"
         "                     walk is not followed)\n"
         "      --keys=FILE    answer the page prompts with the bytes of FILE, one byte\n"
         "                     a key ('-': standard input); otherwise keys are read from\n"
         "                     the terminal, and without a terminal every prompt lists on\n"
         "      --codepage=N   the DOS code page of the programs' codes 128 to 255:\n"
         "                     437 (the default), 737, 775, 850, 852, 855, 857, 860,\n"
         "                     861, 862, 863, 865, 866 or 869 (the glyphs from iconv)\n"
         "      --crlf         end the lines of --text with CR LF\n"
         "      --dos          --text writes DOS text: the stored bytes, CR LF, ^Z at the\n"
         "                     end (never to a terminal); /P prints the stored bytes\n"
         "      --color[=WHEN] colours on a terminal: auto (the default: unless NO_COLOR\n"
         "                     is set), always or never\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "  --                 every later argument is a PROGRAM\n"
         "\n"
         "An argument that begins with '/' is a DOS option only when it holds no other\n"
         "'/' and names no existing file, and /F only when no letter, digit or '.'\n"
         "follows the F: /Fred.bas and /GAME.BAS are programs at the root.\n"
         "\n"
         "At a page prompt, 2, q, Q or Escape quits; any other key lists on. Ctrl-C\n"
         "interrupts.\n"
         "\n"
         "Exit status: 0 when every program was listed (or the listing was quit), 1\n"
         "when a program could not be listed or was cut short (with --identify: a file\n"
         "could not be read), 2 for a usage error.\n";
}

}  // namespace dtk
