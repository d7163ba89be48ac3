// The whole run over fake host pieces: every ending's screen, the files it leaves and the frames
// it shows.
#include "driver/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>

#include "base/startup_data.h"
#include "support/fake_walk.h"
#include "support/fakes.h"
#include "support/program_builder.h"
#include "support/protected_program.h"

namespace dtk {
namespace {

using testing::FakeFileSystem;
using testing::FakeKeyboard;
using testing::FakePrinter;
using testing::numberedProgram;
using testing::programBytes;
using testing::RecordingPresenter;
using testing::StringSink;

struct RunRig {
  Screen screen;
  RecordingPresenter presenter;
  FakeKeyboard keyboard;
  FakePrinter printer;
  FakeFileSystem files;
  RunHost host{presenter, keyboard, printer, files};

  // The words of the text as arguments; the first program (none: the usage screen) is run.
  RunEnded run(std::string_view commandText, bool unprotect = false) {
    ArgumentTokens tokens;
    for (std::size_t from = 0; from < commandText.size();) {
      const std::size_t blank = std::min(commandText.find(' ', from), commandText.size());
      if (blank > from) {
        tokens.push_back({ArgumentToken::Kind::Operand, std::string(commandText.substr(from, blank - from))});
      }
      from = blank + 1;
    }
    const CommandLine line = interpretArguments(tokens);
    RunOptions options{std::nullopt, line.toPrinter, line.toFile, line.outputName, unprotect, line.dos, line.outputOption};
    if (!line.programs.empty()) options.inputName = line.programs.front();
    return runLister(options, screen, host).ending;
  }

  std::string row(int r) const {
    std::string text;
    for (int c = 1; c <= kScreenColumns; ++c) text += static_cast<char>(screen.at(r, c).ch);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::pair<int, int> cursor() const { return {screen.cursorRow, screen.cursorColumn}; }
};

std::string withCrLf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// What a completed output file holds: the lines, the byte 26 and filler up to a whole record.
std::string completedFile(const std::string& text) {
  std::string file = text + '\x1A';
  while (file.size() % 128 != 0) file += '\x1A';
  return file;
}

TEST(Run, UsageForAnEmptyCommandText) {
  RunRig rig;
  EXPECT_EQ(rig.run("").end, RunEnd::Usage);
  const auto banner = bannerLines();
  for (int r = 0; r < 3; ++r) {
    std::string expected(banner[r]);
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(rig.row(r + 1), expected);
    EXPECT_EQ(rig.screen.at(r + 1, 1).attr, 15);
  }
  EXPECT_EQ(rig.row(4), "SOURCE CODE AVAILABLE ON REQUEST");
  EXPECT_EQ(rig.row(5), "");
  EXPECT_EQ(rig.row(8), "FROM DOS ENTER:  DTK filename.ext");
  EXPECT_EQ(rig.row(10), "ADD:  /P           to direct output to printer");
  EXPECT_EQ(rig.screen.at(4, 1).attr, 7);
  EXPECT_EQ(rig.cursor(), std::make_pair(12, 1));
  EXPECT_TRUE(rig.files.files.empty());
  EXPECT_EQ(rig.presenter.frameCount(), 1);
}

TEST(Run, ListsAShortProgramAndPlacesTheCursorUnderIt) {
  RunRig rig;
  rig.files.files["PROG.BAS"] = programBytes({{10, "\x91 \"HI\""}, {20, "\x81"}});
  EXPECT_EQ(rig.run("PROG.BAS").end, RunEnd::Finished);
  EXPECT_EQ(rig.row(4), "PRINTING PROG.BAS");
  EXPECT_EQ(rig.row(5), std::string(79, '='));
  EXPECT_EQ(rig.row(6), "10 PRINT \"HI\"");
  EXPECT_EQ(rig.row(7), "20 END");
  EXPECT_EQ(rig.row(8), "");
  // The next row is 8: the cursor goes to row 9, and the common end's line end to row 10.
  EXPECT_EQ(rig.cursor(), std::make_pair(10, 1));
}

TEST(Run, FinishedWithTheNextRowAtTenLeavesTheCursorOnRowTwelve) {
  RunRig rig;
  rig.files.files["P"] = numberedProgram(4);
  EXPECT_EQ(rig.run("P").end, RunEnd::Finished);
  EXPECT_EQ(rig.cursor(), std::make_pair(12, 1));
}

TEST(Run, NameMatchesIgnoringCaseAndOptionsFollowIt) {
  RunRig rig;
  rig.files.files["prog.bas"] = numberedProgram(1);
  EXPECT_EQ(rig.run("PROG.BAS /F:OUT.TXT /P").end, RunEnd::Finished);
  EXPECT_EQ(rig.row(4), "PRINTING PROG.BAS");
  EXPECT_EQ(rig.files.content("OUT.TXT"), completedFile(withCrLf({"10 PRINT 1"})));
  EXPECT_EQ(rig.printer.bytes, "10 PRINT 1\r\n");
}

TEST(Run, MissingProgramIsReportedAndNothingIsCreated) {
  RunRig rig;
  rig.files.files["OUT.TXT"] = "old content";
  const RunEnded ending = rig.run("NEW.BAS /F:OUT.TXT");
  EXPECT_EQ(ending.message, FailureMessage::FileNotFound);
  EXPECT_EQ(rig.row(7), "File not found at address 0E2F:01C4");
  EXPECT_EQ(rig.files.files, (std::map<std::string, std::string>{{"OUT.TXT", "old content"}}));
}

TEST(Run, ProtectedProgramIsListedOnlyWhenUnprotecting) {
  const std::string plain = programBytes({{10, "\x91 \"HI\""}, {20, "\xFE\xA5 \x12,\x11"}});
  const std::string file = testing::enciphered(plain);
  for (const bool unprotect : {false, true}) {
    SCOPED_TRACE(unprotect);
    RunRig rig;
    rig.files.files["SECRET.BAS"] = file;
    EXPECT_EQ(rig.run("SECRET.BAS /F:OUT.TXT", unprotect).end,
              unprotect ? RunEnd::Finished : RunEnd::NotBinary);
    EXPECT_EQ(rig.files.content("SECRET.BAS"), file);
    if (unprotect) {
      EXPECT_EQ(rig.row(6), "10 PRINT \"HI\"");
      EXPECT_EQ(rig.row(7), "20 PCOPY 1,0");
      EXPECT_EQ(rig.files.content("OUT.TXT"),
                completedFile(withCrLf({"10 PRINT \"HI\"", "20 PCOPY 1,0"})));
    } else {
      EXPECT_EQ(rig.row(6), "NOT A BASIC PROGRAM SAVED IN BINARY");
    }
  }
}

// The output file is created only once the program is open and its first byte is right.
TEST(Run, OutputIsLeftAsItWasWhenNothingCanBeListed) {
  RunRig rig;
  rig.files.files["PROG.BAS"] = "\xFE protected";
  rig.files.files["EMPTY.BAS"] = "";
  rig.files.files["OUT.TXT"] = "old content";
  EXPECT_EQ(rig.run("PROG.BAS /F:OUT.TXT").end, RunEnd::NotBinary);
  EXPECT_EQ(rig.run("EMPTY.BAS /F:OUT.TXT").end, RunEnd::NotBinary);
  EXPECT_EQ(rig.row(6), "NOT A BASIC PROGRAM SAVED IN BINARY");
  EXPECT_EQ(rig.files.content("OUT.TXT"), "old content");
  EXPECT_TRUE(rig.files.created.empty());
}

TEST(Run, ProgramsAreFoundByPathThenByDriveThenIgnoringCase) {
  struct Case {
    const char* typed;
    std::optional<std::string> listed;  // the file whose line is listed; none: not found
  };
  const Case cases[] = {
      {"GAMES/TREK.BAS", "GAMES/TREK.BAS"},   {"games/trek.bas", std::nullopt},  // one level
      {"GAMES/trek.bas", "GAMES/TREK.BAS"},   {"A:prog.bas", "PROG.BAS"},
      {"c:PROG.BAS", "PROG.BAS"},             {"A:GAMES/TREK.BAS", std::nullopt},
      {"Two.bas", std::nullopt},              {"TWO.BAS", "TWO.BAS"},  // two match: none
      {"PROG.BAS/", std::nullopt},            {"PROG.BAS/X", std::nullopt},
      {"A:", std::nullopt},                   {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    RunRig rig;
    rig.files.directories = {"GAMES"};
    rig.files.files["GAMES/TREK.BAS"] = programBytes({{1, "\x91 \"TREK\""}});
    rig.files.files["PROG.BAS"] = programBytes({{2, "\x91 \"PROG\""}});
    rig.files.files["TWO.BAS"] = programBytes({{3, "\x91 \"TWO\""}});
    rig.files.files["two.BAS"] = programBytes({{4, "\x91 \"two\""}});
    RunOptions options;
    options.inputName = c.typed;
    const RunEnded ending = runLister(options, rig.screen, rig.host).ending;
    if (!c.listed) {
      EXPECT_EQ(ending.message, FailureMessage::FileNotFound);
      continue;
    }
    EXPECT_EQ(ending.end, RunEnd::Finished);
    const std::string& bytes = rig.files.content(*c.listed);
    EXPECT_EQ(rig.row(6).substr(0, 1), std::string(1, static_cast<char>('0' + bytes[3])));
  }
}

TEST(Run, DirectoryIsListedOnceForTheProgramAndTheOutput) {
  RunRig rig;
  rig.files.files["prog.bas"] = numberedProgram(1);
  rig.files.files["out.txt"] = "old";
  EXPECT_EQ(rig.run("PROG.BAS /F:OUT.TXT").end, RunEnd::Finished);
  EXPECT_EQ(rig.files.listed, std::vector<std::string>{""});
  EXPECT_EQ(rig.files.content("out.txt"), completedFile(withCrLf({"10 PRINT 1"})));
}

TEST(Run, OutputNamingTheProgramIsRefusedBeforeAnythingIsRemoved) {
  const std::string program = numberedProgram(2);
  for (const char* command : {"PROG.BAS /F:PROG.BAS", "PROG.BAS /F:prog.bas", "A:PROG.BAS /F:B:PROG.BAS"}) {
    SCOPED_TRACE(command);
    RunRig rig;
    rig.files.files["PROG.BAS"] = program;
    const RunEnded ending = rig.run(command);
    EXPECT_EQ(ending.end, RunEnd::Failure);
    EXPECT_EQ(ending.message, FailureMessage::FileAlreadyOpen);
    EXPECT_EQ(rig.files.content("PROG.BAS"), program);
    EXPECT_TRUE(rig.files.created.empty());
    // Found after the header, once the program is open.
    EXPECT_EQ(rig.row(7), "File already open at address 0E2F:0131");
  }
}

TEST(Run, RefusedOutputNameShowsOnlyTheBannerAndTheReport) {
  RunRig rig;
  rig.files.files["PROG.BAS"] = numberedProgram(1);
  const RunEnded ending = rig.run("PROG.BAS /F:.TXT");
  EXPECT_EQ(ending.message, FailureMessage::BadFileNumber);
  // The cursor stood at row 4, column 1: the report's own line end moves it to row 5 first.
  EXPECT_EQ(rig.row(4), "");
  EXPECT_EQ(rig.row(5), "Bad file number at address 0E2F:0112");
  EXPECT_EQ(rig.cursor(), std::make_pair(7, 1));
  EXPECT_TRUE(rig.files.created.empty());
}

TEST(Run, SeveralProgramsEachGetARunWithThePromptBetween) {
  RunRig rig;
  rig.files.files["A.BAS"] = numberedProgram(1);
  rig.files.files["C.BAS"] = numberedProgram(2);
  CommandLine line;
  line.programs = {"A.BAS", "B.BAS", "C.BAS"};
  EXPECT_EQ(runScreenMode(line, rig.screen, rig.host), 1);  // B.BAS is missing
  // One frame at each prompt between programs, one at the end.
  ASSERT_EQ(rig.presenter.frameCount(), 3);
  const Screen& first = rig.presenter.frames[0];
  EXPECT_EQ(first.at(6, 1).ch, '1');
  EXPECT_EQ(first.at(25, 29).ch, '1');  // "1-CONTINUE  2-QUIT"
  EXPECT_EQ(rig.row(4), "PRINTING C.BAS");
  EXPECT_EQ(rig.row(7), "20 PRINT 2");
}

// The walk's own problems have no screen: they reach standard error also from a terminal
// (errors: nowhere, as on a terminal; the notices are held until the terminal is given back).
TEST(Run, ProblemsOfAWalkAreToldAlsoOnATerminal) {
  testing::FakeWalk walk;
  testing::FakeContainer& zip = walk.container("ZIP archive");
  zip.file("A.BAS", numberedProgram(1));
  zip.file("../EVIL.BAS", numberedProgram(1));
  walk.files["GAMES.ZIP"] = zip.bytes();
  RunRig rig;
  rig.files.files["GAMES.ZIP"] = zip.bytes();
  StringSink notices;
  rig.host.walk = &walk;
  rig.host.notices = &notices;
  CommandLine line;
  line.programs = {"GAMES.ZIP/NONE.BAS", "GAMES.ZIP"};
  EXPECT_EQ(runScreenMode(line, rig.screen, rig.host), 1);
  EXPECT_EQ(notices.text,
            "dtk: GAMES.ZIP/NONE.BAS: No such file or directory\n"
            "dtk: GAMES.ZIP/../EVIL.BAS: unsafe name in archive, skipped\n");
  EXPECT_EQ(rig.row(4), "PRINTING GAMES.ZIP/A.BAS");
}

// A member the container could not hand out whole: its standard-error line has the container's
// words, as the text mode's has, not those of the read that failed.
TEST(Run, MemberThatFailsIsToldInTheContainersWords) {
  testing::FakeWalk walk;
  testing::FakeContainer& zip = walk.container("ZIP archive");
  zip.file("CUT.BAS", numberedProgram(300));
  zip.members.back().failAt = 1000;
  walk.files["GAMES.ZIP"] = zip.bytes();
  RunRig rig;
  rig.files.files["GAMES.ZIP"] = zip.bytes();
  StringSink errors;
  rig.host.walk = &walk;
  rig.host.errors = &errors;
  CommandLine line;
  line.programs = {"GAMES.ZIP"};
  EXPECT_EQ(runScreenMode(line, rig.screen, rig.host), 1);
  EXPECT_EQ(errors.text, "dtk: GAMES.ZIP/CUT.BAS: damaged\n");
}

// A quit at the prompt between programs ends the command. Without a terminal no frame follows
// (it would repeat the page); a terminal is shown the line ended below the prompt, as at a quit
// inside a listing, so the prompt goes from the screen.
TEST(Run, QuitAtThePromptBetweenProgramsEndsTheCommand) {
  for (const bool terminal : {false, true}) {
    for (const std::string key : {"2", "q", "Q", "\x1b"}) {
      SCOPED_TRACE(std::to_string(key[0]) + (terminal ? " on a terminal" : ""));
      RunRig rig;
      rig.presenter.framesAfterQuit = terminal;
      rig.files.files["A.BAS"] = numberedProgram(1);
      rig.files.files["B.BAS"] = "";
      rig.keyboard.keys = {key};
      CommandLine line;
      line.programs = {"B.BAS", "A.BAS", "A.BAS"};
      EXPECT_EQ(runScreenMode(line, rig.screen, rig.host), 1);
      ASSERT_EQ(rig.presenter.frameCount(), terminal ? 2 : 1);
      EXPECT_EQ(rig.presenter.frames[0].at(6, 1).ch, 'N');  // NOT A BASIC PROGRAM ...
      EXPECT_EQ(rig.row(terminal ? 5 : 6), "NOT A BASIC PROGRAM SAVED IN BINARY");
    }
  }
}

TEST(Run, PagesAndQuitLeaveThePromptOnTheScreen) {
  RunRig rig;
  rig.files.files["P"] = numberedProgram(60);
  rig.keyboard.keys = {"1", "2"};
  EXPECT_EQ(rig.run("P").end, RunEnd::Quit);
  // The first page holds 17 lines, the second 22; "2" on the second prompt ends the run. The
  // common end's line end from row 25 scrolls rows 1 to 24 up by one.
  EXPECT_EQ(rig.row(1), "190 PRINT 19");
  EXPECT_EQ(rig.row(21), "390 PRINT 39");
  EXPECT_EQ(rig.row(25), std::string(28, ' ') + "1-CONTINUE  2-QUIT");
  EXPECT_EQ(rig.cursor(), std::make_pair(24, 1));
  // A frame before each wait for a key, and the last one at the end.
  EXPECT_EQ(rig.presenter.frameCount(), 3);
}

TEST(Run, SeventeenLinesFillTheFirstPageAndFinishOnTheClearedScreen) {
  RunRig rig;
  rig.files.files["P"] = numberedProgram(17);
  EXPECT_EQ(rig.run("P").end, RunEnd::Finished);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(rig.row(r), "") << r;
  EXPECT_EQ(rig.cursor(), std::make_pair(3, 1));
}

TEST(Run, FileErrorOnTheSecondPageIsWrittenOverItsFirstLine) {
  std::vector<testing::ProgramLine> lines;
  for (int k = 1; k <= 21; ++k) lines.push_back({static_cast<std::uint16_t>(k), "\x91 " + std::to_string(k)});
  lines.push_back({22, "\x91 \x05"});
  RunRig rig;
  rig.files.files["P"] = programBytes(lines);
  rig.files.files["OUT"] = "";
  EXPECT_EQ(rig.run("P /F:OUT").end, RunEnd::FileError);
  EXPECT_EQ(rig.row(1), "ERROR IN FILE");
  EXPECT_EQ(rig.row(2), "19 PRINT 19");
  EXPECT_EQ(rig.row(5), "");
  // The bad line reaches no copy.
  const std::string out = rig.files.content("OUT");
  EXPECT_NE(out.find("21 PRINT 21\r\n\x1A"), std::string::npos);
}

TEST(Run, FailuresOfTheServicesAreReported) {
  struct Case {
    const char* name;
    const char* command;
    std::function<void(RunRig&)> setUp;
    FailureMessage message;
  };
  const Case cases[] = {
      {"no printer", "P /P", [](RunRig& r) { r.printer.isPresent = false; },
       FailureMessage::DeviceUnavailable},
      {"printer fault", "P /P", [](RunRig& r) { r.printer.failAfter(5, PrinterStatus::Fault); },
       FailureMessage::DeviceFault},
      {"printer time-out", "P /P",
       [](RunRig& r) { r.printer.failAfter(0, PrinterStatus::Timeout); },
       FailureMessage::DeviceTimeout},
      {"print job refused", "P /P", [](RunRig& r) { r.printer.closeStatus = PrinterStatus::Fault; },
       FailureMessage::DeviceFault},
      {"disk full", "P /F:O", [](RunRig& r) { r.files.failWriteAfter(128, ENOSPC); },
       FailureMessage::DiskFull},
      {"read-only", "P /F:O", [](RunRig& r) { r.files.failCreate(EROFS); },
       FailureMessage::DiskWriteProtect},
      {"directory full", "P /F:O", [](RunRig& r) { r.files.failCreate(ENOSPC); },
       FailureMessage::TooManyFiles},
      {"not ready", "P", [](RunRig& r) { r.files.failOpen(ENXIO); }, FailureMessage::DiskNotReady},
      {"read error", "P", [](RunRig& r) { r.files.failRead(EIO, 40); },
       FailureMessage::DiskMediaError},
      {"close error", "P /F:O", [](RunRig& r) { r.files.failClose(EIO); },
       FailureMessage::DiskMediaError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRig rig;
    rig.files.files["P"] = numberedProgram(30);
    c.setUp(rig);
    const RunEnded ending = rig.run(c.command);
    EXPECT_EQ(ending.end, RunEnd::Failure);
    EXPECT_EQ(ending.message, c.message);
    bool shown = false;
    const std::string words = std::string(failureText(c.message)) + " at address ";
    for (int r = 1; r <= 25; ++r) shown = shown || rig.row(r).rfind(words, 0) == 0;
    EXPECT_TRUE(shown);
  }
}

TEST(Run, DiskFullKeepsTheWholeRecordsWithoutTheEndByte) {
  RunRig rig;
  rig.files.files["P"] = numberedProgram(40);
  rig.files.failWriteAfter(256, ENOSPC);
  EXPECT_EQ(rig.run("P /F:O").message, FailureMessage::DiskFull);
  const std::string out = rig.files.content("O");
  EXPECT_EQ(out.size(), 256u);
  EXPECT_EQ(out.find('\x1A'), std::string::npos);
}

TEST(Run, LineOverTheLengthLimitIsAFailure) {
  RunRig rig;
  // 33000 characters from a line of single-byte keywords of five letters each.
  rig.files.files["P"] = programBytes({{1, std::string(6600, '\x91')}});
  const RunEnded ending = rig.run("P");
  EXPECT_EQ(ending.message, FailureMessage::IllegalFunctionCall);
}

// Plain frames are gathered into large writes; the run hands every one over by its end. A signal
// from outside ends it with nothing more shown, but the frames shown before it are handed over.
TEST(Run, EveryPlainFrameIsWrittenByTheEnd) {
  struct SignalAfterLines : Presenter {
    PlainPresenter& plain;
    int lines;
    SignalAfterLines(PlainPresenter& p, int n) : plain(p), lines(n) {}
    void showFrame(const Screen& screen) override { plain.showFrame(screen); }
    void flush() override { plain.flush(); }
    void progress(const Screen&) override {
      if (--lines == 0) gPendingSignal = SIGTERM;
    }
  };
  for (const int signalAfter : {0, 20}) {
    SCOPED_TRACE(signalAfter);
    RunRig rig;
    rig.files.files["P"] = numberedProgram(30);  // a prompt after line 17, answered at once
    StringSink sink;
    PlainPresenter plain(sink);
    SignalAfterLines presenter(plain, signalAfter);
    RunHost host{presenter, rig.keyboard, rig.printer, rig.files};
    bool signalled = false;
    try {
      RunOptions options;
      options.inputName = "P";
      runLister(options, rig.screen, host);
    } catch (const SignalRaised&) {
      signalled = true;
    }
    gPendingSignal = 0;
    EXPECT_EQ(signalled, signalAfter > 0);
    const std::size_t frames = std::count(sink.text.begin(), sink.text.end(), '\f') + 1;
    if (signalAfter > 0) {
      // The frame of the prompt after line 17, and no end frame.
      EXPECT_EQ(frames, 1u);
      EXPECT_NE(sink.text.find("170 PRINT 17"), std::string::npos);
      EXPECT_EQ(sink.text.find("200 PRINT 20"), std::string::npos);
      continue;
    }
    EXPECT_EQ(frames, 2u);
    EXPECT_EQ(std::count(sink.text.begin(), sink.text.end(), '\n'), 25 * frames);
    EXPECT_EQ(sink.text.substr(sink.text.rfind('\f') + 1), plainFrame(rig.screen));
  }
}

// A signal that comes while a long line has taken the listing past the last row of the page (its
// rows are cut at the screen's edge) still ends the run by that signal: winding up leaves the
// cursor on the screen's last row and never fails the run instead.
TEST(Run, SignalAfterALineThatRunsPastThePageEndsByTheSignal) {
  struct SignalAfterLines : Presenter {
    int lines;
    explicit SignalAfterLines(int n) : lines(n) {}
    void showFrame(const Screen&) override {}
    void progress(const Screen&) override {
      if (--lines == 0) gPendingSignal = SIGTERM;
    }
  };
  std::vector<testing::ProgramLine> lines;
  for (std::uint16_t n = 1; n <= 16; ++n) lines.push_back({n, "\x91 " + std::to_string(n)});
  lines.push_back({17, "\x91 \"" + std::string(300, 'X') + "\""});  // four rows from row 22
  RunRig rig;
  rig.files.files["P"] = programBytes(lines);
  SignalAfterLines presenter(17);
  RunHost host{presenter, rig.keyboard, rig.printer, rig.files};
  RunOptions options;
  options.inputName = "P";
  std::optional<int> signalled;
  try {
    runLister(options, rig.screen, host);
  } catch (const SignalRaised& raised) {
    signalled = raised.signalNumber;
  }
  gPendingSignal = 0;
  EXPECT_EQ(signalled, SIGTERM);
  EXPECT_EQ(rig.screen.cursorRow, kScreenRows);
}

TEST(Run, SignalFromOutsideCompletesTheOutputFile) {
  RunRig rig;
  rig.files.files["P"] = numberedProgram(30);
  rig.keyboard.endOfInput = false;
  rig.keyboard.onWait = [] { gPendingSignal = SIGTERM; };
  try {
    rig.run("P /F:O");
    ADD_FAILURE() << "the run ended without the signal";
  } catch (const SignalRaised& raised) {
    EXPECT_EQ(raised.signalNumber, SIGTERM);
  }
  gPendingSignal = 0;
  const std::string out = rig.files.content("O");
  EXPECT_EQ(out.size() % 128, 0u);
  EXPECT_NE(out.find("170 PRINT 17\r\n\x1A"), std::string::npos);
}

// A file system that tells a probe which files are regular, as the real one does, so that a
// screen-mode argument is opened once, for both the look for a container and the listing; it
// counts the opens. A folding one finds a name ignoring letter case, as a FAT disk does.
class KnowingFileSystem : public FakeFileSystem {
 public:
  int opens = 0;
  bool folds = false;

  int probeProgramKind(const std::string& path, FileId& id,
                       std::optional<bool>& regular) override {
    std::unique_ptr<InputFile> file;
    const int error = FakeFileSystem::openProgram(path, file);
    if (error == 0) {
      id = file->id();
      regular = true;
    }
    return error;
  }
  int openProgram(const std::string& path, std::unique_ptr<InputFile>& file) override {
    ++opens;
    return FakeFileSystem::openProgram(path, file);
  }
  std::optional<FileId> entryId(const std::string& path) override {
    if (folds) {
      for (const auto& entry : files) {
        if (equalIgnoringCase(entry.first, path)) return FakeFileSystem::entryId(entry.first);
      }
    }
    return FakeFileSystem::entryId(path);
  }
};

// What a screen-mode command shows and leaves: its status, standard error, the last frame's
// rows and the files.
struct ScreenOutcome {
  int status = 0;
  std::string errors;
  std::vector<std::string> rows;
  std::map<std::string, std::string> files;
  friend bool operator==(const ScreenOutcome&, const ScreenOutcome&) = default;
};

template <typename Files>
ScreenOutcome runScreenCommand(Files& files, const std::vector<std::string>& programs,
                               bool toFile, testing::FakeWalk& walk) {
  Screen screen;
  RecordingPresenter presenter;
  FakeKeyboard keyboard;
  FakePrinter printer;
  StringSink errors;
  RunHost host{presenter, keyboard, printer, files, &errors};
  host.walk = &walk;
  CommandLine line;
  line.programs = programs;
  line.toFile = toFile;
  line.outputName = "OUT.TXT";
  line.outputOption = "/F:OUT.TXT";
  ScreenOutcome outcome;
  outcome.status = runScreenMode(line, screen, host);
  outcome.errors = errors.text;
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string text;
    for (int c = 1; c <= kScreenColumns; ++c) text += static_cast<char>(screen.at(r, c).ch);
    outcome.rows.push_back(text);
  }
  outcome.files = files.files;
  return outcome;
}

// Opened once, the program shows and leaves exactly what it did when it was looked at and then
// opened again to be listed: every kind of first chunk, reads that fail at once or later, and a
// container.
TEST(Run, ScreenModeOpensAProgramOnceAndListsTheSame) {
  testing::FakeWalk walk;
  testing::FakeContainer& zip = walk.container("ZIP archive");
  zip.file("A.BAS", numberedProgram(3));
  struct Case {
    const char* what;
    std::string bytes;
    int readError = 0;
    std::size_t readAfter = 0;
  };
  const Case cases[] = {
      {"a program", numberedProgram(30)},
      {"over two chunks", numberedProgram(3000)},
      {"empty", ""},
      {"protected", "\xFE\x01\x02"},
      {"a text", "10 PRINT 1\r\n"},
      {"a read failing at once", numberedProgram(30), EIO, 0},
      {"a read failing later", numberedProgram(4000), EIO, 40000},
      {"a container", zip.bytes()},
  };
  for (const Case& c : cases) {
    for (const bool toFile : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (toFile ? " with /F" : ""));
      walk.files["P.BAS"] = c.bytes;
      FakeFileSystem looked;  // looks, then opens again to list
      KnowingFileSystem once;
      for (FakeFileSystem* files : {&looked, static_cast<FakeFileSystem*>(&once)}) {
        files->files["P.BAS"] = c.bytes;
        if (c.readError != 0) files->failRead(c.readError, c.readAfter);
      }
      const ScreenOutcome before = runScreenCommand(looked, {"P.BAS"}, toFile, walk);
      const ScreenOutcome after = runScreenCommand(once, {"P.BAS"}, toFile, walk);
      EXPECT_EQ(after, before);
      EXPECT_EQ(once.opens, 1);
    }
  }
}

// /F with a path inside a container, looked at in its turn only: a file named there is one
// program, listed into the /F file; a folder there is a collection, refused before any run.
TEST(Run, SlashFTakesAPathInsideThatNamesOneFile) {
  testing::FakeWalk walk;
  testing::FakeContainer& zip = walk.container("ZIP archive");
  zip.file("A.BAS", numberedProgram(3)).file("SUB/B.BAS", numberedProgram(2));
  walk.files["G.ZIP"] = zip.bytes();
  FakeFileSystem files;
  files.files["G.ZIP"] = zip.bytes();
  const ScreenOutcome one = runScreenCommand(files, {"G.ZIP/a.bas"}, true, walk);
  EXPECT_EQ(one.status, 0) << one.errors;
  EXPECT_EQ(one.rows[3].substr(0, 21), "PRINTING G.ZIP/A.BAS ");
  ASSERT_EQ(one.files.count("OUT.TXT"), 1u);
  EXPECT_EQ(one.files.at("OUT.TXT").substr(0, 11), "10 PRINT 1\r");

  FakeFileSystem again;
  again.files["G.ZIP"] = zip.bytes();
  const ScreenOutcome folder = runScreenCommand(again, {"G.ZIP/SUB"}, true, walk);
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.errors, "dtk: /F takes one program, not a collection\nTry 'dtk --help'.\n");
  EXPECT_EQ(folder.files.count("OUT.TXT"), 0u);
}

// The /F name's directory is read only where a name in it could change the file written.
TEST(Run, OutputNameLooksAtTheDirectoryOnlyWhereItCanMatter) {
  struct Case {
    std::vector<std::string> present;
    const char* name;
    bool folds;          // the directory finds names ignoring letter case
    const char* written;
    bool listed;
  };
  const Case cases[] = {
      {{"OUT.TXT"}, "OUT.TXT", false, "OUT.TXT", false},
      {{"OUT.TXT", "out.txt"}, "OUT.TXT", false, "OUT.TXT", false},
      {{"out.txt"}, "OUT.TXT", false, "out.txt", true},
      {{}, "OUT.TXT", false, "OUT.TXT", true},
      {{"Out.Txt", "out.txt"}, "OUT.TXT", false, "OUT.TXT", true},  // two match: as typed
      {{}, "1234.567", false, "1234.567", false},
      {{"1234.567"}, "1234.567", false, "1234.567", false},
      {{"out.txt"}, "OUT.TXT", true, "out.txt", true},
      {{"OUT.TXT"}, "OUT.TXT", true, "OUT.TXT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " among " + std::to_string(c.present.size()) +
                 (c.folds ? ", folding" : ""));
    KnowingFileSystem files;
    files.folds = c.folds;
    files.files["P.BAS"] = numberedProgram(1);
    for (const std::string& name : c.present) files.files[name] = "old";
    Screen screen;
    RecordingPresenter presenter;
    FakeKeyboard keyboard;
    FakePrinter printer;
    RunHost host{presenter, keyboard, printer, files};
    RunOptions options;
    options.inputName = "P.BAS";
    options.toFile = true;
    options.outputName = c.name;
    EXPECT_EQ(runLister(options, screen, host).ending.end, RunEnd::Finished);
    EXPECT_EQ(files.created, std::vector<std::string>{c.written});
    EXPECT_EQ(files.content(c.written), completedFile(withCrLf({"10 PRINT 1"})));
    EXPECT_EQ(files.listed, c.listed ? std::vector<std::string>{""} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace dtk
