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
#include <iterator>
#include <thread>
#include <string>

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
