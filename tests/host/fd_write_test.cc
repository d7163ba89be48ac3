/*
 * Checks writeWhole on real pipes: one that is read and then loses its reader, and one kept full,
 * where only the time limit or a pending signal can end the wait.
 */
#include "host/fd_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "base/run_end.h"

namespace dtk {
namespace {

using namespace std::chrono_literals;

// A blocking pipe with no room left, which nobody reads.
struct FullPipe {
  int fds[2] = {-1, -1};
  FullPipe() {
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    // Non-blocking while filling, so that the write finding no room fails and ends the loop
    // instead of hanging; blocking again afterwards.
    const std::string block(4096, 'x');
    while (::write(fds[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
  }
  ~FullPipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

TEST(WriteWhole, EveryByteArrivesThroughPartialWrites) {
  // Otherwise the write after the read end is closed would kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes = "frame\n";
  EXPECT_EQ(writeWhole(fds[1], bytes), WriteResult::Done);
  char got[16];
  ASSERT_EQ(::read(fds[0], got, sizeof got), static_cast<ssize_t>(bytes.size()));
  ::close(fds[0]);
  EXPECT_EQ(writeWhole(fds[1], bytes), WriteResult::Failed);  // EPIPE
  ::close(fds[1]);
}

TEST(WriteWhole, StalledDescriptorEndsOnAPendingSignalOrAtTheLimit) {
  FullPipe full;
  ASSERT_GE(full.fds[1], 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(writeWhole(full.fds[1], "restore", 100ms), WriteResult::TimedOut);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 2s);

  // Set by hand, with no signal raised; cleared below, as the variable outlives this test.
  gPendingSignal = SIGTERM;
  EXPECT_EQ(writeWhole(full.fds[1], "frame"), WriteResult::Interrupted);
  gPendingSignal = 0;
}

}  // namespace
}  // namespace dtk
