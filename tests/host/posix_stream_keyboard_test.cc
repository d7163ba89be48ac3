/*
 * Checks keyboards that take their keys from a file descriptor, or from nothing at all, without
 * needing a terminal. Most tests write bytes into a pipe, hand its read end to the keyboard and
 * poll it. Whether the write end is still open decides what an empty pipe means: open gives an
 * empty string, no key yet, while closed is the end of input and answers Enter. A failing read is
 * expected to count as the end too.
 */
#include "host/posix_stream_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace dtk {
namespace {

class PipeKeyboardTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void feed(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void endInput() {
    close(fds_[1]);
    // Keeps TearDown from closing the same descriptor number twice.
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(PipeKeyboardTest, EachByteIsOneKeyInOrderThenEnter) {
  PosixStreamKeyboard keyboard(fds_[0]);
  // The explicit length 5 keeps the NUL byte, and the split literal stops \x00 from taking the
  // following 2 as another hex digit.
  feed(
      std::string("1\x00"
                  "2\x03\xFF",
                  5));
  endInput();
  EXPECT_EQ(keyboard.pollKey(), "1");
  EXPECT_EQ(keyboard.pollKey(), std::string(1, '\0'));
  EXPECT_EQ(keyboard.pollKey(), "2");
  EXPECT_EQ(keyboard.pollKey(), "\x03");
  EXPECT_EQ(keyboard.pollKey(), "\xFF");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(keyboard.pollKey(), "\r");
}

TEST_F(PipeKeyboardTest, OpenEmptyPipeGivesNoKeyWithoutBlocking) {
  PosixStreamKeyboard keyboard(fds_[0]);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keyboard.pollKey(), "");
  EXPECT_EQ(keyboard.pollKey(), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

  // Waiting sleeps about one slice and comes back; a key that arrives later is then seen.
  start = std::chrono::steady_clock::now();
  keyboard.waitForKey();
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(PosixStreamKeyboard::kWaitSliceMs / 2));
  EXPECT_LT(waited, std::chrono::seconds(2));
  // The byte is in the pipe before the wait begins, so the poll after it cannot race with the
  // writer.
  feed("2");
  keyboard.waitForKey();
  EXPECT_EQ(keyboard.pollKey(), "2");
  EXPECT_EQ(keyboard.pollKey(), "");
}

TEST_F(PipeKeyboardTest, EndOfInputAnswersEnterAtOnce) {
  PosixStreamKeyboard keyboard(fds_[0]);
  endInput();
  auto start = std::chrono::steady_clock::now();
  keyboard.waitForKey();
  EXPECT_EQ(keyboard.pollKey(), "\r");
  keyboard.waitForKey();  // nothing more can come: no sleep
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(StreamKeyboard, ReadErrorCountsAsEnd) {
  // A directory is always ready and every read of it fails (EISDIR).
  int fd = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  PosixStreamKeyboard keyboard(fd);
  EXPECT_EQ(keyboard.pollKey(), "\r");
  EXPECT_EQ(keyboard.pollKey(), "\r");
  close(fd);
}

TEST(NoKeyboard, AnswersEnter) {
  NoKeyboard keyboard;
  keyboard.waitForKey();
  EXPECT_EQ(keyboard.pollKey(), "\r");
  EXPECT_EQ(keyboard.pollKey(), "\r");
}

}  // namespace
}  // namespace dtk
