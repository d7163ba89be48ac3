#include "host/lp_printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "base/run_end.h"

namespace dtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own directory, put first on PATH, where it writes a stand-in lp.
class LpPrinterTest : public testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    std::string pattern = (fs::temp_directory_path() / "dtk_lp_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const char* path = getenv("PATH");
    if (path != nullptr) oldPath_ = path;
    setenv("PATH", (dir_.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    if (oldPath_) {
      setenv("PATH", oldPath_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    gPendingSignal = 0;
    fs::remove_all(dir_);
  }

  // A stand-in lp running the given shell commands; "$D" is the test's directory.
  void writeLp(const std::string& body, mode_t mode = 0755) {
    fs::path script = dir_ / "lp";
    std::ofstream(script) << "#!/bin/sh\nD='" << dir_.string() << "'\n" << body << "\n";
    chmod(script.c_str(), mode);
  }
  std::string contentOf(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::optional<std::string> oldPath_;
};

TEST_F(LpPrinterTest, BytesArriveUnchangedAndTheJobEndsCleanly) {
  writeLp("cat > \"$D/job\"; exit 0");
  LpPrinter printer;
  ASSERT_TRUE(printer.present());
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string big(200000, '\0');  // more than a pipe holds: partial writes and waits
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  EXPECT_EQ(printer.send(all), PrinterStatus::Ok);
  EXPECT_EQ(printer.send(big), PrinterStatus::Ok);
  EXPECT_EQ(printer.send("\r\n"), PrinterStatus::Ok);
  EXPECT_EQ(printer.close(), PrinterStatus::Ok);
  EXPECT_EQ(contentOf("job"), all + big + "\r\n");
}

TEST_F(LpPrinterTest, NothingSentMeansNoJob) {
  writeLp("touch \"$D/started\"; cat > /dev/null");
  LpPrinter printer;
  EXPECT_TRUE(printer.present());
  EXPECT_EQ(printer.close(), PrinterStatus::Ok);
  EXPECT_FALSE(fs::exists(dir_ / "started"));
}

TEST_F(LpPrinterTest, NonZeroExitOrDeathIsFault) {
  for (const char* ending : {"exit 1", "kill -9 $$"}) {
    SCOPED_TRACE(ending);
    writeLp(std::string("cat > \"$D/job\"; ") + ending);
    LpPrinter printer;
    EXPECT_EQ(printer.send("10 PRINT\r\n"), PrinterStatus::Ok);
    EXPECT_EQ(printer.close(), PrinterStatus::Fault);
    EXPECT_EQ(contentOf("job"), "10 PRINT\r\n");
  }
}

TEST_F(LpPrinterTest, NoLpMeansAbsent) {
  LpPrinter none;
  EXPECT_FALSE(none.present());
  EXPECT_EQ(none.send("x"), PrinterStatus::Unavailable);
  EXPECT_EQ(none.close(), PrinterStatus::Ok);

  writeLp("exit 0", 0644);  // not executable
  LpPrinter notExecutable;
  EXPECT_FALSE(notExecutable.present());

  writeLp("exit 0");
  unsetenv("PATH");
  LpPrinter noPath;
  EXPECT_FALSE(noPath.present());
}

TEST_F(LpPrinterTest, LookedUpOnceOnFirstUse) {
  LpPrinter printer;
  writeLp("cat > /dev/null");  // appears after construction, before the first look
  EXPECT_TRUE(printer.present());
  fs::remove(dir_ / "lp");
  EXPECT_TRUE(printer.present());
}

TEST_F(LpPrinterTest, LpThatNeverReadsTimesOut) {
  writeLp("exec sleep 5");
  LpPrinter printer(300ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(printer.send(std::string(1 << 20, 'x')), PrinterStatus::Timeout);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 4s);
  EXPECT_EQ(printer.send("more"), PrinterStatus::Timeout);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(printer.close(), PrinterStatus::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // no second wait for a stuck lp
}

// Once every byte is taken, lp is waited for up to the exit limit, which is longer than the take
// limit; bytes left in the pipe that lp never takes time out at the take limit.
TEST_F(LpPrinterTest, CloseWaitsForExitUpToTheExitLimitAndForBytesUpToTheTakeLimit) {
  struct Case {
    const char* lp;
    LpLimits limits;
    PrinterStatus expected;
    std::chrono::milliseconds atLeast;
  };
  const Case cases[] = {
      {"cat > \"$D/job\"; sleep 0.6; exit 0", {200ms, 5s}, PrinterStatus::Ok, 500ms},
      {"cat > \"$D/job\"; exec sleep 5", {200ms, 600ms}, PrinterStatus::Timeout, 600ms},
      {"touch \"$D/job\"; exec sleep 5", {200ms, 20s}, PrinterStatus::Timeout, 200ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lp);
    writeLp(c.lp);
    LpPrinter printer(c.limits);
    EXPECT_EQ(printer.send("10 PRINT\r\n"), PrinterStatus::Ok);  // fits in the pipe
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(printer.close(), c.expected);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, c.atLeast);
    EXPECT_LT(waited, c.atLeast + 2s);
  }
}

// The limits of the environment are whole milliseconds within a day: one larger would overflow
// the clock when added to it, and be an instant time-out.
TEST_F(LpPrinterTest, LimitsFromTheEnvironmentAreRangeChecked) {
  const LpLimits standard;
  struct Case {
    const char* value;
    std::chrono::milliseconds take;
    std::chrono::milliseconds exit;
  };
  const Case cases[] = {
      {"300,1500", 300ms, 1500ms},
      {"1,86400000", 1ms, 86400000ms},
      {"9223372036854775807,1000", standard.take, standard.exit},
      {"99999999999999999999,1000", standard.take, standard.exit},
      {"86400001,1000", standard.take, standard.exit},
      {"0,1000", standard.take, standard.exit},
      {"-5,1000", standard.take, standard.exit},
      {"300,", standard.take, standard.exit},
      {"300 ,1500", standard.take, standard.exit},
      {"300", standard.take, standard.exit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("DTK_LP_LIMITS_MS", c.value, 1);
    const LpLimits limits = lpLimitsFromEnvironment();
    EXPECT_EQ(limits.take, c.take);
    EXPECT_EQ(limits.exit, c.exit);
  }
  unsetenv("DTK_LP_LIMITS_MS");
}

TEST_F(LpPrinterTest, SignalWhileWaitingUnwinds) {
  writeLp("exec sleep 5");
  LpPrinter printer(10s);
  gPendingSignal = SIGTERM;
  auto start = std::chrono::steady_clock::now();
  try {
    printer.send(std::string(1 << 20, 'x'));
    ADD_FAILURE() << "send returned";
  } catch (const SignalRaised& raised) {
    EXPECT_EQ(raised.signalNumber, SIGTERM);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  gPendingSignal = 0;
}

TEST_F(LpPrinterTest, LpThatExitsAtOnceIsFault) {
  writeLp("exit 0");
  LpPrinter printer;
  PrinterStatus status = PrinterStatus::Ok;
  // The first bytes may land in the pipe before lp is gone; later ones meet EPIPE.
  auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (status == PrinterStatus::Ok && std::chrono::steady_clock::now() < giveUp) {
    status = printer.send("10 END\r\n");
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(status, PrinterStatus::Fault);
  EXPECT_EQ(printer.close(), PrinterStatus::Fault);
}

TEST_F(LpPrinterTest, InputClosedBeforeTheEndIsFaultEvenWithExitZero) {
  // lp reads the first line, then closes its input and reports success.
  writeLp("read line; exec 0<&-; touch \"$D/closed\"; sleep 0.2; exit 0");
  LpPrinter printer;
  EXPECT_EQ(printer.send("10 END\r\n"), PrinterStatus::Ok);
  auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(dir_ / "closed") && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(fs::exists(dir_ / "closed"));
  EXPECT_EQ(printer.close(), PrinterStatus::Fault);
}

TEST_F(LpPrinterTest, LpOutputDoesNotReachOurStandardOutput) {
  // lp's messages go to /dev/null and to a pipe of the printer's; the descriptors of this
  // process stay untouched. lp's last line of standard error is the failure's detail.
  writeLp(
      "cat > /dev/null; echo 'request id is x'; echo oops >&2; printf 'last\\n\\n' >&2; "
      "out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2); "
      "echo \"$out $err\" > \"$D/fds\"; exit 0");
  LpPrinter printer;
  EXPECT_EQ(printer.send("x"), PrinterStatus::Ok);
  EXPECT_EQ(printer.close(), PrinterStatus::Ok);
  EXPECT_EQ(printer.failureDetail(), "last");
  if (fs::exists("/proc/self/fd")) {
    const std::string fds = contentOf("fds");
    EXPECT_EQ(fds.substr(0, 15), "/dev/null pipe:") << fds;
  }
}

}  // namespace
}  // namespace dtk
