// The output file on a real disk that fills up part way through one of the large writes: the
// built binary runs under a file size limit (with SIGXFSZ ignored, so that the write fails with
// EFBIG as a full disk fails with ENOSPC) that falls inside a record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/failure_places.h"
#include "base/run_end.h"
#include "support/process.h"
#include "support/program_builder.h"

namespace dtk {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(OutputFile, WriteCutShortKeepsTheWholeRecordsThatFitted) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  char pattern[] = "/tmp/dtk-output-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path work = pattern;
  std::ofstream(work / "P.BAS", std::ios::binary) << testing::numberedProgram(40);

  // 17 lines of about 12 bytes reach the file at the first prompt (one record), the next 22 at
  // the second: that write passes 300 bytes part way through its second record.
  testing::ProcessSetup setup;
  setup.argv = {"/usr/bin/env", "python3", "-c",
                "import os, resource, signal, sys\n"
                "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
                "resource.setrlimit(resource.RLIMIT_FSIZE, (300, 300))\n"
                "os.execv(sys.argv[1], sys.argv[1:])\n",
                DTK_BINARY, "P.BAS", "/F:O.TXT"};
  setup.cwd = work.string();
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) setup.env.push_back(std::string(name) + "=" + value);
  }
  const testing::ProcessResult result = testing::runProcess(setup);
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timedOut);

  std::string lines;
  for (int k = 1; k <= 40; ++k) lines += std::to_string(10 * k) + " PRINT " + std::to_string(k) + "\r\n";
  EXPECT_EQ(readFile(work / "O.TXT"), lines.substr(0, 256));
  EXPECT_NE(result.output.find(std::string(failureText(FailureMessage::DiskMediaError)) +
                               " at address " + placeText(places::kFileWrite)),
            std::string::npos)
      << result.output;
  fs::remove_all(work);
}

}  // namespace
}  // namespace dtk
