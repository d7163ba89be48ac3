#include "host/posix_text_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "base/run_end.h"

namespace dtk {
namespace {

TEST(NullDevice, IsTheNullDeviceAloneNotAnotherDeviceFileOrPipe) {
  struct Case {
    const char* path;  // nullptr: a pipe
    bool null;
  };
  const Case cases[] = {{"/dev/null", true}, {"/dev/zero", false}, {"/dev/full", false},
                        {"/proc/self/exe", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path != nullptr ? c.path : "pipe");
    int fds[2] = {-1, -1};
    if (c.path != nullptr) {
      fds[0] = open(c.path, O_RDONLY);
      if (fds[0] < 0) continue;  // not on this system
    } else {
      ASSERT_EQ(pipe(fds), 0);
    }
    EXPECT_EQ(isNullDevice(fds[c.path != nullptr ? 0 : 1]), c.null);
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  EXPECT_FALSE(isNullDevice(-1));
}

TEST(FdTextSink, WritesEveryByteThenStopsOnceTheReaderIsGone) {
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdTextSink sink(fds[1]);
  std::string frame("line\n\f\xE2\x94\x80", 9);
  EXPECT_TRUE(sink.write(frame));
  char got[16];
  ASSERT_EQ(read(fds[0], got, sizeof got), static_cast<ssize_t>(frame.size()));
  EXPECT_EQ(std::string(got, frame.size()), frame);

  close(fds[0]);
  EXPECT_FALSE(sink.write("more"));
  EXPECT_FALSE(sink.write("x"));
  close(fds[1]);
}

TEST(FdTextSink, LargeWriteArrivesWhole) {
  // More than a pipe holds at once: the sink must go on after partial writes.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string big(300000, 'a');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::string received;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    FdTextSink sink(fds[1]);
    _exit(sink.write(big) ? 0 : 1);
  }
  close(fds[1]);
  char buffer[65536];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(received, big);
}

// While the run winds up after a signal, the frames it hands over still reach a reader that takes
// them, and a reader that takes nothing holds the write for kWindUpLimit at most.
TEST(FdTextSink, WritesWhileASignalIsPendingButNoLongerThanItsLimit) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdTextSink sink(fds[1]);
  gPendingSignal = SIGTERM;
  EXPECT_TRUE(sink.write("page\n"));
  char got[8];
  ASSERT_EQ(read(fds[0], got, sizeof got), 5);

  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(fds[1], block.data(), block.size()) > 0) {
  }
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sink.write("stalled"));
  const auto waited = std::chrono::steady_clock::now() - start;
  gPendingSignal = 0;
  EXPECT_GE(waited, FdTextSink::kWindUpLimit);
  EXPECT_LT(waited, std::chrono::seconds(3));
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace dtk
