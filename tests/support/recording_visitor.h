// A WalkVisitor that writes down what a walk told it, one line an event, and reads every file:
//   "file GAMES.ZIP/SUB/TREK.BAS [GAMES.ZIP|SUB|TREK.BAS] 12 bytes"
//   "enter GAMES.ZIP (ZIP archive)", "leave GAMES.ZIP 3", "folder GAMES.ZIP/SUB",
//   "problem GAMES.ZIP/../X: unsafe name in archive, skipped"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/walk.h"

namespace dtk::testing {

class RecordingVisitor : public WalkVisitor {
 public:
  std::vector<std::string> events;
  std::vector<std::string> contents;  // each file's bytes, in order
  int stopAfter = -1;                 // files taken before file() asks to stop (-1: never)

  bool file(const WalkEntry& entry, ByteStream& bytes) override {
    std::string content;
    std::uint8_t block[1000];
    while (const std::size_t n = bytes.read(block, sizeof block)) {
      content.append(reinterpret_cast<const char*>(block), n);
    }
    std::string parts;
    for (const std::string& part : entry.parts) parts += (parts.empty() ? "" : "|") + part;
    events.push_back("file " + entry.name + " [" + parts + "] " + std::to_string(content.size()) +
                     " bytes" + (bytes.failure().empty() ? "" : ", " + bytes.failure()));
    contents.push_back(content);
    return stopAfter < 0 || static_cast<int>(contents.size()) < stopAfter;
  }
  void enterContainer(const WalkEntry& entry, std::string_view kind) override {
    events.push_back("enter " + entry.name + " (" + std::string(kind) + ")");
  }
  void leaveContainer(const WalkEntry& entry, std::string_view, std::size_t files,
                      std::size_t held) override {
    events.push_back("leave " + entry.name + " " + std::to_string(files) +
                     (held != files ? ", holds " + std::to_string(held) : ""));
  }
  void folder(const WalkEntry& entry) override { events.push_back("folder " + entry.name); }
  void problem(const std::string& name, const std::string& message) override {
    events.push_back("problem " + name + ": " + message);
  }
};

}  // namespace dtk::testing
