#include "host/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dtk {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dtk_fs_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    dirFd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd_, 0);
    files_ = std::make_unique<PosixFileSystem>(dirFd_);
  }
  void TearDown() override {
    files_.reset();
    close(dirFd_);
    chmod(dir_.c_str(), 0700);
    fs::remove_all(dir_);
  }

  void put(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string contentOf(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string readAll(InputFile& file) {
    std::string all;
    std::uint8_t buffer[128];
    std::size_t got = 0;
    while (file.read(buffer, sizeof buffer, got) == 0 && got > 0) {
      all.append(reinterpret_cast<char*>(buffer), got);
    }
    return all;
  }

  fs::path dir_;
  int dirFd_ = -1;
  std::unique_ptr<PosixFileSystem> files_;
};

TEST_F(PosixFileSystemTest, OpensAnExistingFileAndReadsPast64K) {
  std::string content(70000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  put("PROG.BAS", content);
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(files_->openProgram("PROG.BAS", file), 0);
  EXPECT_EQ(readAll(*file), content);
  std::uint8_t byte;
  std::size_t got = 9;
  EXPECT_EQ(file->read(&byte, 1, got), 0);
  EXPECT_EQ(got, 0u);
}

TEST_F(PosixFileSystemTest, MissingProgramIsNotCreated) {
  put("FILE", "x");
  fs::create_symlink(dir_ / "NOWHERE", dir_ / "DANGLE");
  std::unique_ptr<InputFile> file;
  EXPECT_EQ(files_->openProgram("NEW.BAS", file), ENOENT);
  EXPECT_EQ(files_->openProgram("DANGLE", file), ENOENT);
  EXPECT_EQ(files_->openProgram("FILE/X.BAS", file), ENOTDIR);
  EXPECT_EQ(file, nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "NEW.BAS"));
  EXPECT_FALSE(fs::exists(dir_ / "NOWHERE"));
}

TEST_F(PosixFileSystemTest, ProgramAtAPathAndItsId) {
  fs::create_directory(dir_ / "SUB DIR");
  put("SUB DIR/My Game.bas", "\xFF");
  ASSERT_EQ(link((dir_ / "SUB DIR/My Game.bas").c_str(), (dir_ / "HARD.BAS").c_str()), 0);
  fs::create_symlink("HARD.BAS", dir_ / "SOFT.BAS");
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(files_->openProgram("SUB DIR/My Game.bas", file), 0);
  EXPECT_EQ(files_->entryId("HARD.BAS"), file->id());
  EXPECT_NE(files_->entryId("SOFT.BAS"), file->id());  // the link itself, not followed
  EXPECT_EQ(files_->entryId("NONE.BAS"), std::nullopt);
  FileId probed;
  EXPECT_EQ(files_->probeProgram("SOFT.BAS", probed), 0);  // followed, as opening does
  EXPECT_EQ(probed, file->id());
  EXPECT_EQ(files_->probeProgram("SUB DIR", probed), EISDIR);
  EXPECT_EQ(files_->probeProgram("NONE.BAS", probed), ENOENT);
  EXPECT_TRUE(files_->isDirectory("SUB DIR"));
  EXPECT_FALSE(files_->isDirectory("HARD.BAS"));
}

// A directory is refused; a FIFO is read front to back as cat reads it: the open waits for its
// writer (which comes later here), and every byte comes in order.
TEST_F(PosixFileSystemTest, DirectoryIsRefusedAndAFifoIsReadWhole) {
  fs::create_directory(dir_ / "SUB");
  ASSERT_EQ(mkfifo((dir_ / "PIPE").c_str(), 0600), 0);
  std::unique_ptr<InputFile> file;
  int error = files_->openProgram("SUB", file);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(failureForErrno(error, IoStep::Open), FailureMessage::DiskMediaError);

  const std::string bytes = "\xFF" + std::string(100000, 'x');
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ofstream(dir_ / "PIPE", std::ios::binary) << bytes;
  });
  error = files_->openProgram("PIPE", file);
  std::string read;
  if (error == 0) {
    std::uint8_t buffer[4096];
    std::size_t got = 0;
    while (file->read(buffer, sizeof buffer, got) == 0 && got != 0) {
      read.append(reinterpret_cast<const char*>(buffer), got);
    }
  }
  writer.join();
  EXPECT_EQ(error, 0);
  EXPECT_EQ(read, bytes);
}

TEST_F(PosixFileSystemTest, CreateOutputReplacesAFile) {
  put("OUT.TXT", "old content that is longer");
  std::unique_ptr<OutputFile> out;
  ASSERT_EQ(files_->createOutput("OUT.TXT", out), 0);
  EXPECT_EQ(contentOf("OUT.TXT"), "");  // the old content is gone at once
  const std::uint8_t bytes[] = {'1', '0', ' ', 'E', 'N', 'D', 13, 10, 26, 0, 255};
  std::size_t written = 0;
  EXPECT_EQ(out->write(bytes, sizeof bytes, written), 0);
  EXPECT_EQ(written, sizeof bytes);
  EXPECT_EQ(out->close(), 0);
  EXPECT_EQ(contentOf("OUT.TXT"), std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

TEST_F(PosixFileSystemTest, CreateOutputRemovesASymlinkNotItsTarget) {
  put("TARGET", "keep me");
  fs::create_symlink(dir_ / "TARGET", dir_ / "LINK.TXT");
  std::unique_ptr<OutputFile> out;
  ASSERT_EQ(files_->createOutput("LINK.TXT", out), 0);
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  std::size_t written = 0;
  EXPECT_EQ(out->write(bytes, 3, written), 0);
  EXPECT_EQ(out->close(), 0);
  EXPECT_FALSE(fs::is_symlink(dir_ / "LINK.TXT"));
  EXPECT_EQ(contentOf("LINK.TXT"), "new");
  EXPECT_EQ(contentOf("TARGET"), "keep me");

  // A dangling link goes the same way.
  fs::create_symlink(dir_ / "NOWHERE", dir_ / "DANGLE");
  ASSERT_EQ(files_->createOutput("DANGLE", out), 0);
  EXPECT_EQ(out->close(), 0);
  EXPECT_FALSE(fs::is_symlink(dir_ / "DANGLE"));
  EXPECT_FALSE(fs::exists(dir_ / "NOWHERE"));
}

// A disk that fills up part way: a file size limit lets the first bytes of a write through and
// fails the rest, as ENOSPC does; the write tells how many got in, and the file can be cut back.
TEST_F(PosixFileSystemTest, WriteThatFailsPartWayTellsWhatGotIn) {
  std::unique_ptr<OutputFile> out;
  ASSERT_EQ(files_->createOutput("OUT.TXT", out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // In a child, so that the limit binds nothing else.
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit {300, 300};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    const std::string bytes(500, 'x');
    std::size_t written = 0;
    if (out->write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), written) !=
        EFBIG) {
      _exit(11);
    }
    if (written != 300) _exit(12);
    if (out->truncate(256) != 0) _exit(13);
    _exit(out->close() == 0 ? 0 : 14);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(contentOf("OUT.TXT"), std::string(256, 'x'));
}

TEST_F(PosixFileSystemTest, OutputNameThatIsADirectoryFails) {
  fs::create_directory(dir_ / "OUT");
  std::unique_ptr<OutputFile> out;
  int error = files_->createOutput("OUT", out);
  EXPECT_NE(error, 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(fs::is_directory(dir_ / "OUT"));
}

TEST_F(PosixFileSystemTest, ReadOnlyDirectoryIsWriteProtect) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  put("OUT.TXT", "old");
  ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
  std::unique_ptr<OutputFile> out;
  int error = files_->createOutput("OUT.TXT", out);
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(failureForErrno(error, IoStep::Create), FailureMessage::DiskWriteProtect);
  EXPECT_EQ(contentOf("OUT.TXT"), "old");
  EXPECT_EQ(files_->createReplacement("NEW.txt", out), EACCES);
  EXPECT_EQ(files_->makeDirectory("SUB"), EACCES);
}

// The replacement is written beside the final name and takes its place only when closed; a
// link at the final name is replaced, not followed.
TEST_F(PosixFileSystemTest, ReplacementTakesThePlaceOnlyWhenClosed) {
  put("TARGET", "keep me");
  put("OUT.txt", "old");
  fs::create_symlink(dir_ / "TARGET", dir_ / "LINK.txt");
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  for (const char* name : {"OUT.txt", "LINK.txt", "FRESH.txt"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<OutputFile> out;
    ASSERT_EQ(files_->createReplacement(name, out), 0);
    std::size_t written = 0;
    EXPECT_EQ(out->write(bytes, 3, written), 0);
    EXPECT_NE(contentOf(name), "new");
    EXPECT_EQ(out->close(), 0);
    out.reset();
    EXPECT_FALSE(fs::is_symlink(dir_ / name));
    EXPECT_EQ(contentOf(name), "new");
  }
  EXPECT_EQ(contentOf("TARGET"), "keep me");

  // Dropped without a close: the old file stays and nothing is left behind.
  put("OUT.txt", "old");
  {
    std::unique_ptr<OutputFile> out;
    ASSERT_EQ(files_->createReplacement("OUT.txt", out), 0);
    std::size_t written = 0;
    EXPECT_EQ(out->write(bytes, 3, written), 0);
  }
  EXPECT_EQ(contentOf("OUT.txt"), "old");
  std::vector<std::string> names = files_->listNames("");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FRESH.txt", "LINK.txt", "OUT.txt", "TARGET"}));


  std::unique_ptr<OutputFile> out;
  EXPECT_EQ(files_->createReplacement("MISSING/X.txt", out), ENOENT);
  // A device is written to, not replaced; a FIFO nobody reads is refused without waiting.
  ASSERT_EQ(files_->createReplacement("/dev/null", out), 0);
  std::size_t written = 0;
  EXPECT_EQ(out->write(bytes, 3, written), 0);
  EXPECT_EQ(out->close(), 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  fs::create_symlink("/dev/null", dir_ / "NULL.txt");  // as /dev/stdout is a link
  ASSERT_EQ(files_->createReplacement("NULL.txt", out), 0);
  EXPECT_EQ(out->close(), 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "NULL.txt"));
  ASSERT_EQ(mkfifo((dir_ / "PIPE").c_str(), 0600), 0);
  EXPECT_EQ(files_->createReplacement("PIPE", out), ENXIO);
  EXPECT_EQ(files_->makeDirectory("NEWDIR"), 0);
  EXPECT_TRUE(files_->isDirectory("NEWDIR/"));
}

// Whether the directory's file system makes files with O_TMPFILE (tmpfs, ext4, xfs, btrfs do).
bool makesUnnamedFiles(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

mode_t permissionsOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// A replacement has no name while it is written, so that nothing is left when the process dies
// (even by SIGKILL); complete, it takes the place of the old file with the old file's permission
// bits, as sed -i keeps them. The /F file keeps them too.
TEST_F(PosixFileSystemTest, ReplacementIsUnnamedUntilCompleteAndKeepsThePermissionBits) {
  const bool unnamed = makesUnnamedFiles(dir_);
  if (!unnamed) std::cerr << "no O_TMPFILE here: the temporary names are used\n";
  const mode_t fresh = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
  }();
  struct Case {
    const char* name;
    std::optional<mode_t> before;  // none: no such file yet
    mode_t after;
  };
  const Case cases[] = {
      {"NEW.txt", std::nullopt, fresh},
      {"PRIVATE.txt", 0600, 0600},
      {"SHARED.txt", 0664, 0664},
      {"READONLY.txt", 0444, 0444},
      {"NONE.txt", 0, 0},
  };
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) {
      put(c.name, "old");
      ASSERT_EQ(chmod((dir_ / c.name).c_str(), *c.before), 0);
    }
    std::vector<std::string> before = files_->listNames("");
    std::sort(before.begin(), before.end());
    std::unique_ptr<OutputFile> out;
    ASSERT_EQ(files_->createReplacement(c.name, out), 0);
    std::size_t written = 0;
    ASSERT_EQ(out->write(bytes, 3, written), 0);
    if (unnamed) {
      std::vector<std::string> during = files_->listNames("");
      std::sort(during.begin(), during.end());
      EXPECT_EQ(during, before);
    }
    ASSERT_EQ(out->close(), 0);
    EXPECT_EQ(permissionsOf(dir_ / c.name), c.after);
    chmod((dir_ / c.name).c_str(), 0600);
    EXPECT_EQ(contentOf(c.name), "new");
  }

  put("F.TXT", "old");
  ASSERT_EQ(chmod((dir_ / "F.TXT").c_str(), 0640), 0);
  std::unique_ptr<OutputFile> out;
  ASSERT_EQ(files_->createOutput("F.TXT", out), 0);
  ASSERT_EQ(out->close(), 0);
  EXPECT_EQ(permissionsOf(dir_ / "F.TXT"), 0640u);
}

// As mkdir -p: the parents too, and one that is there already (made by another dtk started at the
// same moment, say) is no failure.
// A name seen free is not looked at before the file is made; whatever comes there before the
// file is put in place is taken as a replacement takes it: a file is replaced keeping its
// permission bits, a link is replaced (not followed), a device or FIFO (or a link to one) gets the
// bytes, a directory is refused; nothing is left behind but the output.
TEST_F(PosixFileSystemTest, CreatedWhereFreeTakesWhatCameThereMeanwhile) {
  put("TARGET", "keep me");
  const mode_t fresh = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
  }();
  enum class Comes { Nothing, File, Link, DanglingLink, Directory, Fifo, LinkToDevice };
  struct Case {
    const char* name;
    Comes comes;
    int closed;            // what close() returns
    const char* content;   // at the name afterwards (nullptr: not a regular file)
    mode_t bits;
  };
  const Case cases[] = {
      {"NONE.txt", Comes::Nothing, 0, "new", fresh},
      {"FILE.txt", Comes::File, 0, "new", 0640},
      {"LINK.txt", Comes::Link, 0, "new", fresh},
      {"DANGLING.txt", Comes::DanglingLink, 0, "new", fresh},
      {"DIR.txt", Comes::Directory, EISDIR, nullptr, 0},
      {"FIFO.txt", Comes::Fifo, 0, nullptr, 0},
      {"NULL.txt", Comes::LinkToDevice, 0, nullptr, 0},
  };
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path at = dir_ / c.name;
    std::unique_ptr<OutputFile> out;
    ASSERT_EQ(files_->createWhereFree(c.name, out), 0);
    std::size_t written = 0;
    ASSERT_EQ(out->write(bytes, 3, written), 0);
    int reader = -1;
    switch (c.comes) {
      case Comes::Nothing: break;
      case Comes::File:
        put(c.name, "old");
        ASSERT_EQ(chmod(at.c_str(), 0640), 0);
        break;
      case Comes::Link: fs::create_symlink(dir_ / "TARGET", at); break;
      case Comes::DanglingLink: fs::create_symlink(dir_ / "NOWHERE", at); break;
      case Comes::Directory: fs::create_directory(at); break;
      case Comes::Fifo:
        ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
        reader = open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        break;
      case Comes::LinkToDevice: fs::create_symlink("/dev/null", at); break;
    }
    EXPECT_EQ(out->close(), c.closed);
    out.reset();
    if (c.content != nullptr) {
      EXPECT_FALSE(fs::is_symlink(at));
      EXPECT_EQ(contentOf(c.name), c.content);
      EXPECT_EQ(permissionsOf(at), c.bits);
    }
    if (c.comes == Comes::Directory) {
      EXPECT_TRUE(fs::is_directory(at));
    }
    if (c.comes == Comes::Fifo) {
      char got[8] = {};
      EXPECT_EQ(read(reader, got, sizeof got), 3);
      EXPECT_EQ(std::string(got), "new");
      close(reader);
      EXPECT_TRUE(fs::is_fifo(at));
    }
    if (c.comes == Comes::LinkToDevice) {
      EXPECT_TRUE(fs::is_symlink(at));
    }
  }
  EXPECT_EQ(contentOf("TARGET"), "keep me");
  EXPECT_FALSE(fs::exists(dir_ / "NOWHERE"));
  std::vector<std::string> names = files_->listNames("");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DANGLING.txt", "DIR.txt", "FIFO.txt", "FILE.txt",
                                             "LINK.txt", "NONE.txt", "NULL.txt", "TARGET"}));
}

// A regular file's end is told by its size, with no read more; a file whose size says nothing
// (those of /proc give short reads long before their end) is read until a read gives nothing,
// and a file read to its end reads again whole after a rewind. The probe tells a FIFO from a
// regular file, so that the container check never opens one.
TEST_F(PosixFileSystemTest, ReadToTheEndWhateverTheSizeSays) {
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(files_->openProgram("/proc/self/mountinfo", file), 0);
  std::ifstream proc("/proc/self/mountinfo", std::ios::binary);
  const std::string expected(std::istreambuf_iterator<char>(proc), {});
  ASSERT_GT(expected.size(), 128u);
  EXPECT_EQ(readAll(*file), expected);

  const std::string content(1000, 'p');
  put("PROG.BAS", content);
  ASSERT_EQ(files_->openProgram("PROG.BAS", file), 0);
  EXPECT_EQ(readAll(*file), content);
  ASSERT_TRUE(file->canRewind());
  ASSERT_EQ(file->rewind(), 0);
  EXPECT_EQ(readAll(*file), content);

  ASSERT_EQ(mkfifo((dir_ / "PIPE").c_str(), 0600), 0);
  FileId id;
  std::optional<bool> regular;
  ASSERT_EQ(files_->probeProgramKind("PROG.BAS", id, regular), 0);
  EXPECT_EQ(regular, std::optional<bool>(true));
  ASSERT_EQ(files_->probeProgramKind("PIPE", id, regular), 0);
  EXPECT_EQ(regular, std::optional<bool>(false));
  EXPECT_EQ(files_->probeProgramKind("NONE.BAS", id, regular), ENOENT);
  fs::create_directory(dir_ / "SUB");
  EXPECT_EQ(files_->probeProgramKind("SUB", id, regular), EISDIR);
}

TEST_F(PosixFileSystemTest, MakeDirectoryMakesTheParentsAndTakesOneThatIsThere) {
  put("FILE", "");
  struct Case {
    const char* path;
    int error;
  };
  const Case cases[] = {
      {"OUT/", 0}, {"OUT", 0}, {"A/B/C/", 0}, {"A/B", 0}, {"FILE", EEXIST}, {"FILE/X", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files_->makeDirectory(c.path), c.error);
    if (c.error == 0) {
      EXPECT_TRUE(files_->isDirectory(c.path));
    }
  }
}

// Standard output is known by the file a path leads to, whatever the path's spelling.
TEST_F(PosixFileSystemTest, StandardOutputIsKnownByWhatThePathLeadsTo) {
  put("REDIRECT", "");
  put("OTHER", "");
  fs::create_symlink("/proc/self/fd/1", dir_ / "LINK");
  fs::create_symlink("REDIRECT", dir_ / "TO_REDIRECT");
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  const int redirect = open((dir_ / "REDIRECT").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(redirect, 0);
  ASSERT_EQ(dup2(redirect, STDOUT_FILENO), STDOUT_FILENO);
  struct Case {
    const char* path;
    bool standardOutput;
  };
  const Case cases[] = {
      {"/dev/stdout", true}, {"/dev/fd/1", true}, {"/proc/self/fd/1", true}, {"REDIRECT", true},
      {"TO_REDIRECT", true}, {"OTHER", false},    {"MISSING", false},
  };
  std::vector<bool> answers;
  for (const Case& c : cases) answers.push_back(files_->isStandardOutput(c.path));
  const bool throughLink = fs::exists("/proc/self/fd") && files_->isStandardOutput("LINK");
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(redirect);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(answers[i], cases[i].standardOutput) << cases[i].path;
  }
  if (fs::exists("/proc/self/fd")) {
    EXPECT_TRUE(throughLink);
  }
}

// Standard input that someone made non-blocking gives nothing for a while: it is waited for, not
// "Resource temporarily unavailable".
TEST_F(PosixFileSystemTest, NonBlockingStandardInputIsWaitedFor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  const int saved = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  close(fds[0]);
  std::unique_ptr<InputFile> in;
  const int opened = files_->openStandardInput(in);
  dup2(saved, STDIN_FILENO);
  close(saved);
  ASSERT_EQ(opened, 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(write(fds[1], "late", 4), 4);
    close(fds[1]);
  });
  EXPECT_EQ(readAll(*in), "late");
  writer.join();
}

TEST_F(PosixFileSystemTest, ListNamesAndMatch) {
  put("prog.bas", "");
  put("Other.Txt", "");
  fs::create_directory(dir_ / "SUB");
  put("SUB/inner", "");
  std::vector<std::string> names = files_->listNames("");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Other.Txt", "SUB", "prog.bas"}));
  EXPECT_EQ(matchShortName("PROG.BAS", names), "prog.bas");
  EXPECT_EQ(files_->listNames("SUB/"), std::vector<std::string>{"inner"});
}

TEST(PosixFileSystem, CurrentDirectoryByDefault) {
  // The default works relative to the process's working directory.
  std::string pattern = (fs::temp_directory_path() / "dtk_cwd_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  fs::path old = fs::current_path();
  fs::current_path(pattern);
  {
    std::ofstream(fs::path(pattern) / "X.BAS") << "x";
    PosixFileSystem files;
    std::unique_ptr<InputFile> in;
    EXPECT_EQ(files.openProgram("X.BAS", in), 0);
    EXPECT_EQ(files.listNames(""), std::vector<std::string>{"X.BAS"});
  }
  fs::current_path(old);
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace dtk
