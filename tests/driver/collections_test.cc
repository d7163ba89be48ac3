// Collections end to end through the built dtk: archives, CD and disk images made here with the
// system's tools (Python's zipfile and tarfile, 7z, xorriso, mkfs.fat and mtools; a case whose
// tool is missing is skipped), each program's text compared with what dtk -t gives for the same
// program as a loose file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/program_builder.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DTK_ADDRESS_SANITIZER 1
#endif
#endif

namespace dtk {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::ProcessSetup;

bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class Collections : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dtk-collections-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Three programs, each different, and their texts as loose files.
    write("P1.BAS", testing::numberedProgram(3));
    write("P2.BAS", testing::programBytes({{100, "\x91 \"TWO\""}, {200, "\x80"}}));
    write("P3.BAS", testing::numberedProgram(40));
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(dir_ + "/" + name).parent_path());
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool shell(const std::string& command) {
    return std::system(("cd '" + dir_ + "' && (" + command + ") >/dev/null 2>&1").c_str()) == 0;
  }
  bool python(const std::string& script) {
    write("make.py", "import zipfile, tarfile, os, sys\n" + script + "\n");
    return shell("/usr/bin/python3 make.py");
  }
  ProcessResult dtk(std::vector<std::string> args, std::vector<std::string> env = {}) {
    ProcessSetup setup;
    setup.argv = {DTK_BINARY};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.cwd = dir_;
    for (char** e = environ; *e != nullptr; ++e) setup.env.emplace_back(*e);
    setup.env.insert(setup.env.end(), env.begin(), env.end());
    setup.timeout = std::chrono::milliseconds(60000);
    return testing::runProcess(setup);
  }
  // dtk with the bytes of a file of the folder piped to its standard input.
  ProcessResult piped(std::vector<std::string> args, const std::string& file) {
    ProcessSetup setup;
    setup.argv = {DTK_BINARY};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.cwd = dir_;
    for (char** e = environ; *e != nullptr; ++e) setup.env.emplace_back(*e);
    setup.input = testing::InputKind::Bytes;
    setup.inputBytes = read(file);
    setup.timeout = std::chrono::milliseconds(60000);
    return testing::runProcess(setup);
  }
  // A shell command line (bash, for process substitution), $DTK standing for dtk.
  ProcessResult bash(const std::string& command) {
    ProcessSetup setup;
    setup.argv = {"/bin/bash", "-c", command};
    setup.cwd = dir_;
    for (char** e = environ; *e != nullptr; ++e) setup.env.emplace_back(*e);
    setup.env.push_back(std::string("DTK=") + DTK_BINARY);
    setup.timeout = std::chrono::milliseconds(60000);
    return testing::runProcess(setup);
  }
  std::string loose(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += dtk({"-t", name}).output;
    return text;
  }
  // Every file below a folder, by its path there.
  std::set<std::string> tree(const std::string& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ + "/" + folder)) {
      if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), dir_).string());
    }
    return files;
  }

  std::string dir_;
};

TEST_F(Collections, ZipWithFoldersAndANestedZip) {
  ASSERT_TRUE(python(
      "with zipfile.ZipFile('IN.ZIP', 'w') as z: z.write('P1.BAS', 'A.BAS')\n"
      "with zipfile.ZipFile('GAMES.ZIP', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.writestr('SUB/', b'')\n"
      "  z.write('P2.BAS', 'SUB/TREK.BAS')\n"
      "  z.write('IN.ZIP', 'DISKS/D1.ZIP')\n"
      "  z.write('P3.BAS', 'GAME.BAK')\n"       // a program without the name of one
      "  z.writestr('README.TXT', b'not a program')\n"
      "  z.writestr('PHOTO.JPG', b'\\xff\\xd8\\xff\\xe0' + os.urandom(3000))\n"));
  const ProcessResult listed = dtk({"-t", "GAMES.ZIP"});
  EXPECT_EQ(listed.exitStatus, 0) << listed.errors;
  EXPECT_EQ(listed.output, loose({"P2.BAS", "P1.BAS", "P3.BAS"}));

  const ProcessResult written = dtk({"-o", "out/", "GAMES.ZIP"});
  EXPECT_EQ(written.exitStatus, 0) << written.errors;
  EXPECT_EQ(tree("out"), (std::set<std::string>{"out/GAMES.ZIP/SUB/TREK.txt",
                                                "out/GAMES.ZIP/DISKS/D1.ZIP/A.txt",
                                                "out/GAMES.ZIP/GAME.BAK.txt"}));
  EXPECT_EQ(read("out/GAMES.ZIP/DISKS/D1.ZIP/A.txt"), loose({"P1.BAS"}));
  EXPECT_EQ(read("out/GAMES.ZIP/GAME.BAK.txt"), loose({"P3.BAS"}));

  // Paths through the containers, matched exactly or ignoring case; a folder inside is walked.
  EXPECT_EQ(dtk({"-t", "games.zip/disks/d1.zip/a.bas"}).output, loose({"P1.BAS"}));
  EXPECT_EQ(dtk({"-t", "GAMES.ZIP/SUB"}).output, loose({"P2.BAS"}));
  EXPECT_EQ(dtk({"-t", "./GAMES.ZIP/"}).output, listed.output);
  const ProcessResult missing = dtk({"-t", "GAMES.ZIP/NONE.BAS"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.errors, "dtk: GAMES.ZIP/NONE.BAS: No such file or directory\n");
  // A file named inside is taken as a loose file is, whatever its name: one that is no program
  // is told so, in both modes, and one that is (GAME.BAK) is listed.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-t", "GAMES.ZIP/README.TXT"},
        std::vector<std::string>{"GAMES.ZIP/README.TXT"}}) {
    const ProcessResult named = dtk(args);
    EXPECT_EQ(named.exitStatus, 1) << args.size();
    EXPECT_EQ(named.errors, "dtk: GAMES.ZIP/README.TXT: not a BASIC program saved in binary\n");
  }
  EXPECT_EQ(dtk({"-t", "GAMES.ZIP/GAME.BAK"}).output, loose({"P3.BAS"}));
  EXPECT_EQ(dtk({"-o", "one/", "GAMES.ZIP/SUB/TREK.BAS"}).exitStatus, 0);
  EXPECT_EQ(tree("one"), (std::set<std::string>{"one/TREK.txt"}));
  // One program named inside is written to PATH as a loose one is; a folder named, into PATH/.
  write("old.txt", "old text");
  const ProcessResult member = dtk({"-o", "old.txt", "GAMES.ZIP/SUB/TREK.BAS"});
  EXPECT_EQ(member.exitStatus, 0) << member.errors;
  EXPECT_EQ(read("old.txt"), loose({"P2.BAS"}));
  EXPECT_EQ(dtk({"-o", "sub", "GAMES.ZIP/SUB"}).exitStatus, 0);
  EXPECT_EQ(tree("sub"), (std::set<std::string>{"sub/SUB/TREK.txt"}));
  // Never over the container it is read from, also through a link to it.
  const std::string zip = read("GAMES.ZIP");
  ASSERT_TRUE(shell("ln -s GAMES.ZIP LINK.ZIP"));
  for (const char* output : {"GAMES.ZIP", "./GAMES.ZIP"}) {
    const ProcessResult over = dtk({"-o", output, "LINK.ZIP/SUB/TREK.BAS"});
    EXPECT_EQ(over.exitStatus, 2);
    EXPECT_EQ(over.errors, "dtk: '" + std::string(output) +
                               "' is the container being read\nTry 'dtk --help'.\n");
    EXPECT_EQ(read("GAMES.ZIP"), zip);
  }

  // Screen mode: each program its own run, named as the walk names it, the prompt between.
  const ProcessResult screen = dtk({"GAMES.ZIP"});
  EXPECT_EQ(screen.exitStatus, 0);
  const std::size_t first = screen.output.find("PRINTING GAMES.ZIP/SUB/TREK.BAS");
  const std::size_t prompt = screen.output.find("1-CONTINUE  2-QUIT", first);
  const std::size_t second = screen.output.find("PRINTING GAMES.ZIP/DISKS/D1.ZIP/A.BAS", prompt);
  ASSERT_NE(first, std::string::npos) << screen.output;
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  // A quit key at the prompt between two programs ends the whole walk.
  write("KEYS", "q");
  const ProcessResult quit = dtk({"--keys=KEYS", "GAMES.ZIP"});
  EXPECT_EQ(quit.exitStatus, 0);
  EXPECT_NE(quit.output.find("PRINTING GAMES.ZIP/SUB/TREK.BAS"), std::string::npos);
  EXPECT_EQ(quit.output.find("PRINTING GAMES.ZIP/DISKS"), std::string::npos);
  const ProcessResult toFile = dtk({"GAMES.ZIP", "/F:OUT.TXT"});
  EXPECT_EQ(toFile.exitStatus, 2);
  EXPECT_NE(toFile.errors.find("/F takes one program, not a collection"), std::string::npos);
}

// /F with a path inside a container that names one file: that program is listed into the /F
// file as a loose one is. A path that names a folder (with or without its own entry) or a
// container is a collection; the /F file is never the container read, also through a link.
TEST_F(Collections, SlashFWithAPathInsideThatNamesOneProgram) {
  ASSERT_TRUE(python(
      "with zipfile.ZipFile('IN.ZIP', 'w') as z: z.write('P1.BAS', 'A.BAS')\n"
      "with zipfile.ZipFile('G.ZIP', 'w') as z:\n"
      "  z.write('P2.BAS', 'TREK.BAS')\n"
      "  z.writestr('SUB/', b'')\n"
      "  z.write('P1.BAS', 'SUB/A.BAS')\n"
      "  z.write('P3.BAS', 'BARE/B.BAS')\n"  // a folder with no entry of its own
      "  z.write('IN.ZIP', 'IN.ZIP')\n"));
  ASSERT_TRUE(shell("ln -s G.ZIP LINK.ZIP"));
  ASSERT_EQ(dtk({"P2.BAS", "/F:LOOSE2.TXT"}).exitStatus, 0);
  ASSERT_EQ(dtk({"P1.BAS", "/F:LOOSE1.TXT"}).exitStatus, 0);
  const ProcessResult named = dtk({"G.ZIP/TREK.BAS", "/F:T.TXT"});
  EXPECT_EQ(named.exitStatus, 0) << named.errors;
  EXPECT_NE(named.output.find("PRINTING G.ZIP/TREK.BAS"), std::string::npos);
  EXPECT_EQ(read("T.TXT"), read("LOOSE2.TXT"));
  // Matched ignoring case, through the container inside.
  const ProcessResult nested = dtk({"g.zip/in.zip/a.bas", "/F:N.TXT"});
  EXPECT_EQ(nested.exitStatus, 0) << nested.errors;
  EXPECT_EQ(read("N.TXT"), read("LOOSE1.TXT"));

  for (const char* collection : {"G.ZIP/SUB", "G.ZIP/BARE", "G.ZIP/IN.ZIP", "G.ZIP/", "G.ZIP"}) {
    SCOPED_TRACE(collection);
    const ProcessResult refused = dtk({collection, "/F:C.TXT"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.errors, "dtk: /F takes one program, not a collection\nTry 'dtk --help'.\n");
    EXPECT_EQ(refused.output, "");
    EXPECT_FALSE(fs::exists(dir_ + "/C.TXT"));
  }
  const ProcessResult missing = dtk({"G.ZIP/NONE.BAS", "/F:M.TXT"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.errors, "dtk: G.ZIP/NONE.BAS: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir_ + "/M.TXT"));

  const std::string zip = read("G.ZIP");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"G.ZIP/TREK.BAS", "/F:G.ZIP"},
        std::vector<std::string>{"G.ZIP/TREK.BAS", "/F:g.zip"},
        std::vector<std::string>{"LINK.ZIP/TREK.BAS", "/F:G.ZIP"},
        std::vector<std::string>{"./G.ZIP/IN.ZIP/A.BAS", "/F:G.ZIP"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const ProcessResult over = dtk(args);
    EXPECT_EQ(over.exitStatus, 1);
    EXPECT_EQ(over.errors, "dtk: " + args[0] + ": File already open\n");
    EXPECT_NE(over.output.find("File already open at address"), std::string::npos);
    EXPECT_EQ(read("G.ZIP"), zip);
  }
}

// Text to standard output one program after the other looks at each argument in its turn,
// through the file opened to list it; with workers every argument is looked at first. Both give
// the same bytes, messages and status over every kind of argument.
TEST_F(Collections, ArgumentsLookedAtInTheirTurnAsWhenLookedAtFirst) {
  ASSERT_TRUE(python(
      "with zipfile.ZipFile('G.ZIP', 'w') as z:\n"
      "  z.write('P2.BAS', 'SUB/TREK.BAS')\n"
      "  z.write('P3.BAS', 'X.BAS')\n"));
  write("TEXT.BAS", "10 PRINT \"SAVED AS TEXT\"\r\n");
  write("PK.BAS", "PK\x03\x04 not an archive at all");
  write("EMPTY.BAS", "");
  write("LOCKED.BAS", "\xFE\x01\x02");
  write("D/P4.BAS", testing::programBytes({{5, "\x91 \"IN D\""}}));
  for (const bool recursive : {false, true}) {
    std::vector<std::string> args = {"-t",       "P1.BAS",    "G.ZIP",      "TEXT.BAS",
                                     "PK.BAS",   "g.zip/x.bas", "G.ZIP/SUB", "EMPTY.BAS",
                                     "NONE.BAS", "G.ZIP/NONE", "LOCKED.BAS", "D",
                                     "p3.bas"};
    if (recursive) args.insert(args.begin(), "-r");
    SCOPED_TRACE(recursive);
    std::vector<std::string> inTurn = args;
    inTurn.insert(inTurn.begin(), {"-j", "1"});
    std::vector<std::string> first = args;
    first.insert(first.begin(), {"-j", "2"});
    const ProcessResult one = dtk(inTurn);
    EXPECT_EQ(one.exitStatus, 1);
    EXPECT_NE(one.output.find("SAVED AS TEXT"), std::string::npos);
    EXPECT_NE(one.output.find(loose({"P2.BAS", "P3.BAS"})), std::string::npos);
    EXPECT_NE(one.errors.find("dtk: NONE.BAS: No such file or directory\n"), std::string::npos);
    EXPECT_EQ(one.output.find(loose({"D/P4.BAS"})) != std::string::npos, recursive);
    const ProcessResult many = dtk(first);
    EXPECT_EQ(many.exitStatus, one.exitStatus);
    EXPECT_EQ(many.output, one.output);
    EXPECT_EQ(many.errors, one.errors);
  }
}

// Into a folder, a regular file is taken for a program when the outputs are placed and looked at
// in its turn, by the reader (-j 1) or a worker (-j 2), a collection found so walked by the
// reader in its turn; the files written, the messages and the status are the same either way,
// those of looking at every argument first: also where a container taken so
// would seem to write the same output as another argument (SUB2/Y.BAS), an output a member
// writes earlier (Z.BAS after G2.ZIP/Z.BAS), an output that is the container itself (OUT/Q.txt),
// and where two programs really would write one output (a usage error, nothing written).
TEST_F(Collections, OutputsPlacedAsWhenEveryArgumentIsLookedAtFirst) {
  ASSERT_TRUE(python(
      "with zipfile.ZipFile('G.ZIP', 'w') as z:\n"
      "  z.write('P2.BAS', 'SUB/TREK.BAS')\n"
      "  z.write('P3.BAS', 'X.BAS')\n"
      "with zipfile.ZipFile('G2.ZIP', 'w') as z:\n"
      "  z.write('P1.BAS', 'Z.BAS')\n"
      "os.makedirs('SUB2')\n"
      "with zipfile.ZipFile('SUB2/Y.BAS', 'w') as z:\n"
      "  z.write('P2.BAS', 'IN.BAS')\n"
      "with zipfile.ZipFile('Z.BAS', 'w') as z:\n"
      "  z.write('P3.BAS', 'INZ.BAS')\n"
      "with zipfile.ZipFile('Q.ZIP', 'w') as z:\n"
      "  z.write('P1.BAS', 'INQ.BAS')\n"
      "with zipfile.ZipFile('W.BAS', 'w') as z:\n"
      "  z.write('P1.BAS', 'INW.BAS')\n"
      "for name in ('G3.ZIP', 'G4.ZIP'):\n"
      "  with zipfile.ZipFile(name, 'w') as z:\n"
      "    z.write('P2.BAS', 'W.BAS')\n"));
  write("TEXT.BAS", "10 PRINT \"SAVED AS TEXT\"\r\n");
  write("PK.BAS", "PK\x03\x04 not an archive at all");
  write("EMPTY.BAS", "");
  write("LOCKED.BAS", "\xFE\x01\x02");
  write("D/P4.BAS", testing::programBytes({{5, "\x91 \"IN D\""}}));
  write("SUB1/Y.BAS", testing::numberedProgram(2));
  write("S/P1.BAS", testing::numberedProgram(5));
  struct Run {
    int status;
    std::string errors;
    std::map<std::string, std::string> files;  // of OUT, by path
  };
  auto run = [&](const char* jobs, std::vector<std::string> args) {
    fs::remove_all(dir_ + "/OUT");
    fs::create_directory(dir_ + "/OUT");
    fs::copy_file(dir_ + "/Q.ZIP", dir_ + "/OUT/Q.txt");
    args.insert(args.begin(), {"-j", jobs, "-o", "OUT/"});
    const ProcessResult result = dtk(args);
    Run seen{result.exitStatus, result.errors, {}};
    for (const auto& entry : fs::recursive_directory_iterator(dir_ + "/OUT")) {
      const std::string path = fs::relative(entry.path(), dir_).string();
      seen.files[path] = entry.is_regular_file() ? read(path) : "(folder)";
    }
    return seen;
  };
  const std::vector<std::string> common = {
      "P1.BAS",    "G.ZIP",    "TEXT.BAS",   "PK.BAS",     "g.zip/x.bas", "G.ZIP/SUB",
      "EMPTY.BAS", "NONE.BAS", "G.ZIP/NONE", "LOCKED.BAS", "D",           "p3.bas",
      "G2.ZIP/Z.BAS", "Z.BAS"};
  // Each way an argument is looked at sooner, on its own: a member's output, two arguments'
  // output, an output that is an argument; and a member's output that a container listed before
  // it would have had, when another member would write it later (skipped).
  const std::vector<std::vector<std::string>> more = {
      {}, {"SUB1/Y.BAS", "SUB2/Y.BAS"}, {"OUT/Q.txt"}, {"W.BAS", "G3.ZIP/W.BAS", "G4.ZIP/W.BAS"}};
  for (const bool recursive : {false, true}) {
    for (const std::vector<std::string>& extra : more) {
      SCOPED_TRACE(std::to_string(recursive) + " " + (extra.empty() ? "" : extra.back()));
      std::vector<std::string> args = common;
      args.insert(args.end(), extra.begin(), extra.end());
      if (recursive) args.insert(args.begin(), "-r");
      const Run one = run("1", args);
      EXPECT_EQ(one.status, 1);
      EXPECT_EQ(one.files.count("OUT/Z.txt"), 1u);          // G2.ZIP's member
      EXPECT_EQ(one.files.count("OUT/Z.BAS/INZ.txt"), 1u);  // the container Z.BAS
      if (!extra.empty() && extra.back() == "SUB2/Y.BAS") {
        EXPECT_EQ(one.files.count("OUT/Y.txt"), 1u);
        EXPECT_EQ(one.files.count("OUT/Y.BAS/IN.txt"), 1u);
      }
      if (!extra.empty() && extra.back() == "G4.ZIP/W.BAS") {
        EXPECT_EQ(one.files.count("OUT/W.txt"), 1u);
        EXPECT_EQ(one.files.count("OUT/W.BAS/INW.txt"), 1u);
        EXPECT_NE(one.errors.find("dtk: G4.ZIP/W.BAS: its text would replace OUT/W.txt, skipped\n"),
                  std::string::npos);
      }
      EXPECT_NE(one.errors.find("dtk: NONE.BAS: No such file or directory\n"), std::string::npos);
      for (const char* jobs : {"2", "3"}) {
        const Run many = run(jobs, args);
        EXPECT_EQ(many.status, one.status) << jobs;
        EXPECT_EQ(many.errors, one.errors) << jobs;
        EXPECT_EQ(many.files, one.files) << jobs;
      }
    }
  }
  // Two programs to one output: refused the same, whatever else is taken for a program.
  const std::vector<std::string> clash = {"Z.BAS", "P1.BAS", "SUB2/Y.BAS", "S/P1.BAS"};
  const Run one = run("1", clash);
  EXPECT_EQ(one.status, 2);
  EXPECT_EQ(one.errors,
            "dtk: 'P1.BAS' and 'S/P1.BAS' would both be written to 'OUT/P1.txt'\n"
            "Try 'dtk --help'.\n");
  EXPECT_EQ(one.files, (std::map<std::string, std::string>{{"OUT/Q.txt", read("Q.ZIP")}}));
  const Run many = run("2", clash);
  EXPECT_EQ(many.status, one.status);
  EXPECT_EQ(many.errors, one.errors);
}

// An ar archive's members carry no file type: they are files all the same.
TEST_F(Collections, ArchiveMembersWithoutATypeAreFiles) {
  if (!have("ar")) GTEST_SKIP() << "no ar";
  ASSERT_TRUE(shell("ar rc C.A P1.BAS P2.BAS"));
  const ProcessResult run = dtk({"-t", "C.A"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output, loose({"P1.BAS", "P2.BAS"}));
}

TEST_F(Collections, EveryKindListsAsTheLooseFiles) {
  struct Kind {
    std::string tool;
    std::string make;  // a shell command that makes C, holding P1.BAS and SUB/P2.BAS
    std::vector<std::string> outputs;
  };
  const std::string zipBoth =
      "/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('D.ZIP', 'w'); "
      "z.write('P1.BAS'); z.write('P2.BAS', 'SUB/P2.BAS'); z.close()\"";
  const Kind kinds[] = {
      {"python3", "mkdir -p t/SUB && cp P1.BAS t/ && cp P2.BAS t/SUB/ && "
                  "/usr/bin/python3 -c \"import tarfile; t = tarfile.open('C', 'w:gz'); "
                  "t.add('t/P1.BAS', 'P1.BAS'); t.add('t/SUB/P2.BAS', 'SUB/P2.BAS'); t.close()\"",
       {"out/C/P1.txt", "out/C/SUB/P2.txt"}},
      {"7z", "mkdir -p t/SUB && cp P1.BAS t/ && cp P2.BAS t/SUB/ && cd t && 7z a ../C P1.BAS SUB "
             "&& mv ../C.7z ../C",
       {"out/C/P1.txt", "out/C/SUB/P2.txt"}},
      {"xorriso", zipBoth + " && mkdir -p cd/DISKS && mv D.ZIP cd/DISKS/ && "
                  "xorriso -as mkisofs -quiet -o C cd",
       {"out/C/DISKS/D.ZIP/P1.txt", "out/C/DISKS/D.ZIP/SUB/P2.txt"}},
      {"mcopy", "mkfs.fat -C -F 12 C 1440 && mmd -i C ::SUB && mcopy -i C P1.BAS ::P1.BAS && "
                "mcopy -i C P2.BAS ::SUB/P2.BAS",
       {"out/C/P1.txt", "out/C/SUB/P2.txt"}},
      // A floppy image inside a ZIP: read at random places, so spooled to a temporary file.
      {"mcopy", "mkfs.fat -C -F 12 F.IMA 720 && mmd -i F.IMA ::SUB && mcopy -i F.IMA P1.BAS ::P1.BAS && "
                "mcopy -i F.IMA P2.BAS ::SUB/P2.BAS && /usr/bin/python3 -c \"import zipfile; "
                "z = zipfile.ZipFile('C', 'w', zipfile.ZIP_DEFLATED); z.write('F.IMA'); z.close()\"",
       {"out/C/F.IMA/P1.txt", "out/C/F.IMA/SUB/P2.txt"}},
      // A hard disk: a partition table, a FAT16 partition at 1 MiB and a FAT12 one after it.
      {"mcopy", "truncate -s 40M C && /usr/bin/python3 -c \""
                "import struct; d = bytearray(open('C', 'rb').read(512)); "
                "d[446:462] = struct.pack('<B3sB3sII', 0, b'', 6, b'', 2048, 32768); "
                "d[462:478] = struct.pack('<B3sB3sII', 0, b'', 1, b'', 34816, 8192); "
                "d[510:512] = b'\\x55\\xaa'; f = open('C', 'r+b'); f.write(d); f.close()\" && "
                "mkfs.fat -F 16 --offset 2048 C 16384 && mkfs.fat -F 12 --offset 34816 C 4096 && "
                "mcopy -i C@@1M P1.BAS ::P1.BAS && mmd -i C@@17M ::SUB && "
                "mcopy -i C@@17M P2.BAS ::SUB/P2.BAS",
       {"out/C/p1/P1.txt", "out/C/p2/SUB/P2.txt"}},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.make);
    if (!have(kind.tool)) {
      std::cout << "skipped, no " << kind.tool << ": " << kind.make << "\n";
      continue;
    }
    shell("rm -rf C t cd out F.IMA");
    ASSERT_TRUE(shell(kind.make));
    const ProcessResult listed = dtk({"-t", "C"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.errors;
    EXPECT_EQ(listed.output, loose({"P1.BAS", "P2.BAS"}));
    EXPECT_EQ(dtk({"-o", "out/", "C"}).exitStatus, 0);
    EXPECT_EQ(tree("out"), std::set<std::string>(kind.outputs.begin(), kind.outputs.end()));
  }
}

// A container that comes through a pipe is known by its content and walked as its file is: the
// same texts, standard input's members named "-/..." and written under DIR/stdin/.
TEST_F(Collections, ContainersThroughAPipeAreWalked) {
  ASSERT_TRUE(python(
      "with zipfile.ZipFile('IN.ZIP', 'w') as z: z.write('P1.BAS', 'A.BAS')\n"
      "with zipfile.ZipFile('GAMES.ZIP', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.write('P2.BAS', 'SUB/TREK.BAS')\n"
      "  z.write('IN.ZIP', 'D1.ZIP')\n"
      "  z.write('P3.BAS', 'GAME.BAK')\n"
      "  z.writestr('README.TXT', b'not a program')\n"
      "t = tarfile.open('GAMES.TGZ', 'w:gz'); t.add('P1.BAS', 'X/P1.BAS'); t.add('P3.BAS'); t.close()"));
  const std::string zipText = loose({"P2.BAS", "P1.BAS", "P3.BAS"});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-t"}, std::vector<std::string>{"-t", "-"}}) {
    const ProcessResult listed = piped(args, "GAMES.ZIP");
    EXPECT_EQ(listed.exitStatus, 0) << listed.errors;
    EXPECT_EQ(listed.output, zipText);
  }
  const ProcessResult tgz = piped({"-t"}, "GAMES.TGZ");
  EXPECT_EQ(tgz.exitStatus, 0) << tgz.errors;
  EXPECT_EQ(tgz.output, loose({"P1.BAS", "P3.BAS"}));

  // Written under DIR/stdin/, as a lone program from standard input goes to DIR/stdin.txt.
  EXPECT_EQ(piped({"-o", "out/"}, "GAMES.ZIP").exitStatus, 0);
  EXPECT_EQ(tree("out"), (std::set<std::string>{"out/stdin/SUB/TREK.txt",
                                                "out/stdin/D1.ZIP/A.txt",
                                                "out/stdin/GAME.BAK.txt"}));
  EXPECT_EQ(read("out/stdin/D1.ZIP/A.txt"), loose({"P1.BAS"}));
  // -i: the lines of the file, named "-"; -H: each line after its member's name.
  std::string identified = dtk({"-i", "GAMES.ZIP"}).output;
  for (std::size_t at; (at = identified.find("GAMES.ZIP")) != std::string::npos;) {
    identified.replace(at, 9, "-");
  }
  const ProcessResult identify = piped({"-i"}, "GAMES.ZIP");
  EXPECT_EQ(identify.exitStatus, 0) << identify.errors;
  EXPECT_EQ(identify.output, identified);
  EXPECT_EQ(identify.output.substr(0, 21), "-: ZIP archive, 4 fil");
  EXPECT_EQ(piped({"-tH"}, "GAMES.ZIP").output.rfind("-/GAME.BAK:", 0), std::string::npos);
  EXPECT_NE(piped({"-tH"}, "GAMES.ZIP").output.find("\n-/GAME.BAK:"), std::string::npos);

  // Screen mode: each member its own run; /F with it is the usage error of a collection.
  const ProcessResult screen = piped({}, "GAMES.ZIP");
  EXPECT_EQ(screen.exitStatus, 0) << screen.errors;
  EXPECT_NE(screen.output.find("PRINTING -/SUB/TREK.BAS"), std::string::npos);
  EXPECT_NE(screen.output.find("PRINTING -/GAME.BAK"), std::string::npos);
  const ProcessResult toFile = piped({"-", "/F:OUT.TXT"}, "GAMES.ZIP");
  EXPECT_EQ(toFile.exitStatus, 2);
  EXPECT_NE(toFile.errors.find("/F takes one program, not a collection"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ + "/OUT.TXT"));

  // A path inside standard input is not looked up: said so. After --, "-/..." is a path like
  // any other, into a folder named "-".
  const ProcessResult inside = piped({"-t", "-/SUB/TREK.BAS"}, "GAMES.ZIP");
  EXPECT_EQ(inside.exitStatus, 2);
  EXPECT_EQ(inside.errors.rfind("dtk: '-/SUB/TREK.BAS': a path inside standard input is not "
                                "looked up (name the container's own file instead: "
                                "'FILE/SUB/TREK.BAS'; ",
                                0),
            0u)
      << inside.errors;
  EXPECT_EQ(inside.output, "");
  const ProcessResult asPath = piped({"-t", "--", "-/SUB/TREK.BAS"}, "GAMES.ZIP");
  EXPECT_EQ(asPath.exitStatus, 1);
  EXPECT_EQ(asPath.errors, "dtk: -/SUB/TREK.BAS: No such file or directory\n");
  write("-/SUB/TREK.BAS", read("P1.BAS"));
  EXPECT_EQ(piped({"-t", "--", "-/SUB/TREK.BAS"}, "GAMES.ZIP").output, loose({"P1.BAS"}));

  // Standard input redirected from the file, a FIFO (opened once: its writer finishes) and
  // process substitution.
  ProcessResult redirected = bash("\"$DTK\" -t - < GAMES.ZIP");
  EXPECT_EQ(redirected.output, zipText) << redirected.errors;
  // One program after the other (-j 1) the FIFO is told a container in its turn, from the
  // head read to list it. Two FIFOs whose writer fills the second only once the first is read
  // (more than a pipe holds): each is opened in its turn, with workers or without.
  ASSERT_TRUE(python(
      "out = bytearray(b'\\xff')\n"
      "for n in range(1, 2001): out += b'\\x01\\x08' + n.to_bytes(2, 'little') + b'\\x91 \"' + b'X' * 200 + b'\"\\0'\n"
      "open('BIG.BAS', 'wb').write(out + b'\\0\\0')"));
  for (const std::string jobs : {"", "-j 1 "}) {
    SCOPED_TRACE(jobs);
    ProcessResult fifo = bash("rm -f ff && mkfifo ff && "
                              "{ cat GAMES.ZIP > ff; echo written $? >&2; } & "
                              "sleep 0.2; \"$DTK\" " + jobs + "-t ff; s=$?; wait; exit $s");
    EXPECT_EQ(fifo.exitStatus, 0);
    EXPECT_EQ(fifo.output, zipText);
    EXPECT_EQ(fifo.errors, "written 0\n");
    ProcessResult twoFifos = bash("rm -f f1 f2; mkfifo f1 f2 || exit 9; "
                                  "{ cat BIG.BAS > f1; cat GAMES.ZIP > f2; } & "
                                  "timeout 20 \"$DTK\" " + jobs + "-t f1 f2; s=$?; wait; exit $s");
    EXPECT_EQ(twoFifos.exitStatus, 0) << twoFifos.errors;
    EXPECT_TRUE(twoFifos.output == loose({"BIG.BAS"}) + zipText) << twoFifos.output.size();
  }
  ProcessResult substituted = bash("\"$DTK\" -o sub/ <(cat GAMES.TGZ)");
  EXPECT_EQ(substituted.exitStatus, 0) << substituted.errors;
  EXPECT_EQ(tree("sub").size(), 2u);
}

// A disk image or a 7z archive through a pipe is spooled to a temporary file (both are read at
// random places); a program through a pipe is read exactly as before.
TEST_F(Collections, ImagesAndProgramsThroughAPipe) {
  if (have("mcopy")) {
    ASSERT_TRUE(shell("mkfs.fat -C -F 12 F.IMA 720 && mmd -i F.IMA ::SUB && "
                      "mcopy -i F.IMA P1.BAS ::P1.BAS && mcopy -i F.IMA P2.BAS ::SUB/P2.BAS"));
    const ProcessResult image = piped({"-t"}, "F.IMA");
    EXPECT_EQ(image.exitStatus, 0) << image.errors;
    EXPECT_EQ(image.output, loose({"P1.BAS", "P2.BAS"}));
    EXPECT_EQ(piped({"-o", "img/"}, "F.IMA").exitStatus, 0);
    EXPECT_EQ(tree("img"), (std::set<std::string>{"img/stdin/P1.txt", "img/stdin/SUB/P2.txt"}));
    EXPECT_EQ(piped({"-i"}, "F.IMA").output.substr(0, 28), "-: FAT12 disk image, 2 files");
    // A spool that cannot be made is said, and nothing is listed.
    write("notdir", "");
    const ProcessResult noSpool = bash("TMPDIR=notdir \"$DTK\" -t - < F.IMA");
    EXPECT_EQ(noSpool.exitStatus, 1);
    EXPECT_NE(noSpool.errors.find("dtk: -: temporary file in notdir: "), std::string::npos)
        << noSpool.errors;
  } else {
    std::cout << "skipped the disk image, no mcopy\n";
  }
  if (have("7z")) {
    ASSERT_TRUE(shell("7z a S.7z P1.BAS P3.BAS"));
    const ProcessResult seven = piped({"-t"}, "S.7z");
    EXPECT_EQ(seven.exitStatus, 0) << seven.errors;
    EXPECT_EQ(seven.output, loose({"P1.BAS", "P3.BAS"}));
  }
  // A program, a protected one and a text save come through unchanged, as from their files.
  write("P4.BAS", "10 PRINT 1\r\n20 END\r\n");
  write("P5.BAS", "\xfe" + read("P1.BAS").substr(1));
  for (const std::string name : {"P1.BAS", "P4.BAS", "P5.BAS"}) {
    SCOPED_TRACE(name);
    const ProcessResult file = dtk({"-t", name});
    const ProcessResult program = piped({"-t"}, name);
    EXPECT_EQ(program.output, file.output);
    EXPECT_EQ(program.exitStatus, file.exitStatus);
    EXPECT_EQ(program.errors, file.errors.empty() ? "" : "dtk: -: " + file.errors.substr(
                                                              file.errors.find(": ", 5) + 2));
    EXPECT_EQ(piped({"-i"}, name).output, "-: " + dtk({"-i", name}).output.substr(name.size() + 2));
  }
  EXPECT_EQ(piped({"-o", "lone/"}, "P1.BAS").exitStatus, 0);
  EXPECT_EQ(tree("lone"), (std::set<std::string>{"lone/stdin.txt"}));
  EXPECT_EQ(read("lone/stdin.txt"), loose({"P1.BAS"}));
}

TEST_F(Collections, UnsafeNamesNeverLeaveTheOutputFolder) {
  ASSERT_TRUE(python(
      "p = open('P1.BAS', 'rb').read()\n"
      "with zipfile.ZipFile('U.ZIP', 'w') as z:\n"
      "  for name in ['../EVIL.BAS', 'A/../../DEEP.BAS', '/ABS.BAS', './DOT/./OK.BAS']:\n"
      "    z.writestr(zipfile.ZipInfo(name), p)\n"
      "  z.writestr('SUB/', b'')\n"
      "  i = zipfile.ZipInfo('LINK.BAS'); i.create_system = 3; i.external_attr = 0o120777 << 16\n"
      "  z.writestr(i, 'ABS.BAS')\n"));
  fs::create_directories(dir_ + "/work");
  write("work/U.ZIP", read("U.ZIP"));
  const ProcessResult run = dtk({"-o", "work/out/", "work/U.ZIP"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors,
            "dtk: work/U.ZIP/../EVIL.BAS: unsafe name in archive, skipped\n"
            "dtk: work/U.ZIP/A/../../DEEP.BAS: unsafe name in archive, skipped\n");
  EXPECT_EQ(tree("work"), (std::set<std::string>{"work/U.ZIP", "work/out/U.ZIP/ABS.txt",
                                                 "work/out/U.ZIP/DOT/OK.txt"}));
  EXPECT_FALSE(fs::exists(dir_ + "/EVIL.txt"));
  EXPECT_FALSE(fs::exists(dir_ + "/work/EVIL.txt"));
  // Identify counts the four files it holds, the two skipped among them (each told on standard
  // error); the folder and the link are no files.
  const ProcessResult identified = dtk({"-i", "work/U.ZIP"});
  EXPECT_EQ(identified.exitStatus, 1);
  EXPECT_EQ(identified.output.substr(0, identified.output.find('\n')),
            "work/U.ZIP: ZIP archive, 4 files");
  EXPECT_EQ(identified.errors, run.errors);
}

TEST_F(Collections, TwoProgramsOfOneOutputAndTooDeepNesting) {
  ASSERT_TRUE(python(
      "p = open('P1.BAS', 'rb').read()\n"
      "with zipfile.ZipFile('Z.ZIP', 'w') as z:\n"
      "  z.writestr('A.BAS', p); z.writestr('A.bas', open('P2.BAS', 'rb').read())\n"
      "data = p\n"
      "for level in range(9):\n"
      "  name = 'N%d.ZIP' % level\n"
      "  with zipfile.ZipFile(name, 'w') as z: z.writestr('P.BAS' if level == 0 else 'N.ZIP', data)\n"
      "  data = open(name, 'rb').read()\n"));
  const ProcessResult twice = dtk({"-o", "out/", "Z.ZIP"});
  EXPECT_EQ(twice.exitStatus, 1);
  EXPECT_EQ(twice.errors, "dtk: Z.ZIP/A.bas: its text would replace out/Z.ZIP/A.txt, skipped\n");
  EXPECT_EQ(read("out/Z.ZIP/A.txt"), loose({"P1.BAS"}));

  // Eight containers one inside another are read; the ninth is not.
  EXPECT_EQ(dtk({"-t", "N7.ZIP"}).output, loose({"P1.BAS"}));
  const ProcessResult deep = dtk({"-t", "N8.ZIP"});
  EXPECT_EQ(deep.exitStatus, 1);
  EXPECT_EQ(deep.output, "");
  EXPECT_EQ(deep.errors, "dtk: N8.ZIP/N.ZIP/N.ZIP/N.ZIP/N.ZIP/N.ZIP/N.ZIP/N.ZIP/N.ZIP: "
                         "containers nested too deep\n");
}

TEST_F(Collections, DamagedArchiveListsWhatCameBeforeThenGoesOn) {
  ASSERT_TRUE(python(
      "with zipfile.ZipFile('D.ZIP', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.write('P1.BAS', 'A.BAS'); z.writestr('B.BAS', os.urandom(60000))\n"
      "d = open('D.ZIP', 'rb').read(); open('D.ZIP', 'wb').write(d[:len(d) // 2])\n"));
  const ProcessResult run = dtk({"-t", "D.ZIP", "P2.BAS"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output, loose({"P1.BAS", "P2.BAS"}));
  EXPECT_EQ(run.errors.rfind("dtk: D.ZIP", 0), 0u) << run.errors;
}

// A file of a container that cannot be read is damage even when its name is no program's: it is
// told in both modes, and the next file follows.
TEST_F(Collections, UnreadableFileWithoutAProgramNameIsReported) {
  ASSERT_TRUE(python(
      "with zipfile.ZipFile('D.ZIP', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.write('P3.BAS', 'GAME'); z.write('P1.BAS', 'A.BAS')\n"
      "i = zipfile.ZipFile('D.ZIP').getinfo('GAME')\n"
      "at = i.header_offset + 30 + len(i.filename) + len(i.extra)\n"
      "d = bytearray(open('D.ZIP', 'rb').read()); d[at:at + 8] = b'\\xff' * 8\n"
      "open('D.ZIP', 'wb').write(d)\n"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-t", "D.ZIP"}, std::vector<std::string>{"D.ZIP"}}) {
    SCOPED_TRACE(args.size());
    const ProcessResult run = dtk(args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors.rfind("dtk: D.ZIP/GAME: ", 0), 0u) << run.errors;
    if (args.size() == 2) {
      EXPECT_EQ(run.output, loose({"P1.BAS"}));
    }
  }
}

TEST_F(Collections, RecursiveWalkDoesNotFollowLinks) {
  write("coll/B/X.BAS", read("P2.BAS"));
  write("coll/a.bas", read("P1.BAS"));
  write("coll/NOTES.TXT", "no program");
  write("elsewhere/P3.BAS", read("P3.BAS"));
  fs::create_symlink("../elsewhere/P3.BAS", dir_ + "/coll/LINK.BAS");
  fs::create_directory_symlink("../elsewhere", dir_ + "/coll/LINKDIR");
  const ProcessResult flat = dtk({"-t", "coll"});
  EXPECT_EQ(flat.exitStatus, 1);
  EXPECT_EQ(flat.errors, "dtk: coll: Is a directory\n");
  const ProcessResult walked = dtk({"-tr", "coll"});
  EXPECT_EQ(walked.exitStatus, 0) << walked.errors;
  EXPECT_EQ(walked.output, loose({"P2.BAS", "P1.BAS"}));
  EXPECT_EQ(dtk({"-r", "-o", "out/", "coll"}).exitStatus, 0);
  EXPECT_EQ(tree("out"), (std::set<std::string>{"out/coll/B/X.txt", "out/coll/a.txt"}));
  // A link named as an argument is followed.
  EXPECT_EQ(dtk({"-t", "coll/LINK.BAS"}).output, loose({"P3.BAS"}));
}

TEST_F(Collections, LibraryLoadedOnlyWhenAnArchiveIsMet) {
  ASSERT_TRUE(python("with zipfile.ZipFile('Z.ZIP', 'w') as z: z.write('P1.BAS')\n"));
  write("coll/A.BAS", read("P1.BAS"));
  write("coll/T.TXT", "10 PRINT 1\r\n");
  auto loads = [&](std::vector<std::string> args) {
    return dtk(std::move(args), {"LD_DEBUG=files"}).errors.find("libarchive") != std::string::npos;
  };
  EXPECT_FALSE(loads({"--version"}));
  EXPECT_FALSE(loads({"-t", "P1.BAS"}));
  EXPECT_FALSE(loads({"-tr", "coll"}));
  EXPECT_TRUE(loads({"-t", "Z.ZIP"}));
}

// Without libarchive an archive says what is missing, once, and the rest of the run goes on. The
// library is hidden in a mount namespace of the run's own (root only; skipped elsewhere).
TEST_F(Collections, MissingLibrarySaysWhatToInstall) {
  ASSERT_TRUE(python("with zipfile.ZipFile('Z.ZIP', 'w') as z: z.write('P1.BAS')\n"));
  write("hide.sh",
        "lib=$(readlink -f \"$(ldconfig -p | sed -n 's/.*libarchive.so.13 .*=> //p' | head -n 1)\")\n"
        "exec unshare -m sh -c 'mount --bind /dev/null \"$1\" && shift && exec \"$@\"' sh \"$lib\" \"$@\"\n");
  ProcessSetup setup;
  setup.argv = {"/bin/sh", "hide.sh", DTK_BINARY, "-t", "Z.ZIP/P1.BAS", "P2.BAS"};
  setup.cwd = dir_;
  for (char** e = environ; *e != nullptr; ++e) setup.env.emplace_back(*e);
  const ProcessResult run = testing::runProcess(setup);
  if (run.errors.find("unshare") != std::string::npos || run.errors.find("mount") != std::string::npos) {
    GTEST_SKIP() << "no mount namespace here: " << run.errors;
  }
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors, "dtk: Z.ZIP: reading archives needs libarchive (Debian: libarchive13)\n");
  EXPECT_EQ(run.output, loose({"P2.BAS"}));
}

// A build under AddressSanitizer keeps shadow memory and quarantined blocks: its peak says
// nothing of dtk's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST_F(Collections, MemoryStaysFlatOnAFortyMebibyteMember) {
  if (!have("/usr/bin/time")) GTEST_SKIP() << "no /usr/bin/time";
  if (kSanitized) GTEST_SKIP() << "the sanitizer's memory is no measure of dtk's";
  // 65,000 lines of 640 bytes: a program of 41.6 MB, deflated in a ZIP.
  ASSERT_TRUE(python(
      "body = b'\\x91 \"' + b'X' * 630 + b'\"'\n"
      "out = bytearray(b'\\xff')\n"
      "for n in range(1, 65001): out += b'\\x01\\x08' + n.to_bytes(2, 'little') + body + b'\\0'\n"
      "out += b'\\0\\0'\n"
      "with zipfile.ZipFile('BIG.ZIP', 'w', zipfile.ZIP_DEFLATED) as z: z.writestr('BIG.BAS', bytes(out))\n"));
  ProcessSetup setup;
  setup.argv = {"/usr/bin/time", "-f", "%M", DTK_BINARY, "-o", "out/", "BIG.ZIP"};
  setup.cwd = dir_;
  for (char** e = environ; *e != nullptr; ++e) setup.env.emplace_back(*e);
  setup.timeout = std::chrono::milliseconds(120000);
  const ProcessResult run = testing::runProcess(setup);
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  // time's figure is the last line of standard error: the peak in KiB.
  std::string errors = run.errors;
  while (!errors.empty() && errors.back() == '\n') errors.pop_back();
  const long peakKiB = std::stol(errors.substr(errors.rfind('\n') + 1));
  // A sanitizer's shadow memory and quarantine add to the peak: the figure then says nothing of
  // dtk's own use, which the plain builds check.
#if defined(__SANITIZE_ADDRESS__) || defined(DTK_ADDRESS_SANITIZER)
  (void)peakKiB;
#else
  EXPECT_LT(peakKiB, 16 * 1024);
#endif
  // Each line "N PRINT \"X...\"": its number's digits and 640 more characters.
  EXPECT_EQ(fs::file_size(dir_ + "/out/BIG.ZIP/BIG.txt"),
            65000u * 640u + 9u * 1 + 90u * 2 + 900u * 3 + 9000u * 4 + 55001u * 5);
}

}  // namespace
}  // namespace dtk
