// Finding programs by name: the one listing per folder and its index of names ignoring case.
#include "driver/program_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakes.h"

namespace dtk {
namespace {

using testing::FakeFileSystem;

// Only A-Z are folded; every match is given, the exact name among them, in the listing's order.
TEST(DirectoryNames, CaseMatchesComeFromOneIndexOfTheListing) {
  FakeFileSystem files;
  for (const char* name : {"GUY.BAS", "guy.bas", "Trek.Bas", "\xc3\x89T\xc3\x89.BAS", "OTHER"}) {
    files.files[name] = "";
  }
  DirectoryNames names(files);
  struct Case {
    const char* typed;
    std::vector<std::string> matches;
  };
  const Case cases[] = {
      {"trek.bas", {"Trek.Bas"}},
      {"Trek.Bas", {"Trek.Bas"}},
      {"gUy.BaS", {"GUY.BAS", "guy.bas"}},
      {"\xc3\xa9t\xc3\xa9.bas", {}},  // letters beyond A-Z keep their case
      {"\xc3\x89t\xc3\x89.bas", {"\xc3\x89T\xc3\x89.BAS"}},
      {"MISSING", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(names.matchingIgnoringCase("", c.typed), c.matches);
  }
  EXPECT_EQ(files.listed, std::vector<std::string>{""});
}

}  // namespace
}  // namespace dtk
