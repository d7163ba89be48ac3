// The terminal session's bounds, on a pseudo-terminal: keys typed ahead (a paste) wait up to a
// fixed number, so that a burst of keys cannot grow memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "host/posix_terminal.h"

namespace dtk {
namespace {

using namespace std::chrono_literals;

void drain(int fd) {
  char buffer[4096];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

TEST(TerminalSessionLimits, BurstOfKeysIsBoundedAndTheFirstOnesKept) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  {
    std::unique_ptr<TerminalSession> session = TerminalSession::open(slave, slave);
    ASSERT_NE(session, nullptr);
    Keyboard& keys = session->keyboard();

    // 1 MiB of keys, "a" first, taken in as they come (the terminal itself holds only a few KiB).
    std::string burst(1 << 20, 'x');
    burst[0] = 'a';
    std::size_t sent = 0;
    while (sent < burst.size()) {
      const ssize_t n =
          ::write(master, burst.data() + sent, std::min<std::size_t>(4096, burst.size() - sent));
      if (n > 0) sent += static_cast<std::size_t>(n);
      keys.waitForKey();
      drain(master);
    }
    // What is still on its way.
    for (int look = 0; look < 10; ++look) {
      std::this_thread::sleep_for(10ms);
      keys.waitForKey();
    }
    int unread = -1;
    ASSERT_EQ(::ioctl(slave, FIONREAD, &unread), 0);
    ASSERT_EQ(unread, 0);

    EXPECT_EQ(keys.pollKey(), "a");
    int waiting = 1;
    while (!keys.pollKey().empty()) ++waiting;
    EXPECT_EQ(waiting, 4096);

    // Room again once the queue is read.
    ASSERT_EQ(::write(master, "z", 1), 1);
    keys.waitForKey();
    EXPECT_EQ(keys.pollKey(), "z");
    session->restore();
    drain(master);
  }
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace dtk
