/*
 * Finds the file an argument stands for and feeds its bytes to the decoders a chunk at a time. The
 * search tries the typed path, then the name without a drive prefix, then a single match that
 * ignores letter case, and goes on only while the answer is that nothing is there. Directory
 * listings are kept and shared under a lock, so a directory is read once for many lookups. The
 * reading side serves peeks, copies and loans from one chunk, refilled when it is used up; a
 * failed read ends the run.
 */
#include "driver/program_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/failure_places.h"
#include "base/io_failure.h"
#include "base/name_quoting.h"
#include "decode/text_save.h"

namespace dtk {
namespace {

// ENOTDIR counts too: a path that leads through a plain file names nothing. Other errors, such as
// EACCES, end the search, since something was found.
bool isMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// Opens (or probes) path, which is directory + name; on success fills in where it was found,
// moving directory and name there.
int openAt(FileSystem& files, const std::string& path, std::string& directory, std::string& name,
           bool probeOnly, FoundProgram& found) {
  int error = 0;
  if (probeOnly) {
    error = files.probeProgramKind(path, found.id, found.regular);
  } else if ((error = files.openProgram(path, found.file)) == 0) {
    found.id = found.file->id();
  }
  // The strings are moved from only on success, so after a failure the caller can build its next
  // attempt from them.
  if (error == 0) {
    found.path = path;
    found.directory = std::move(directory);
    found.name = std::move(name);
  }
  return error;
}

std::string asciiLowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// The caller holds lock_. A directory is listed at its first use and not again, so entries made
// later are not seen.
DirectoryNames::Listing& DirectoryNames::listingOf(const std::string& directory) {
  auto it = listed_.find(directory);
  if (it == listed_.end()) {
    it = listed_.emplace(directory, Listing{files_.listNames(directory), {}, false}).first;
  }
  return it->second;
}

const std::vector<std::string>& DirectoryNames::in(const std::string& directory) {
  const std::lock_guard<std::mutex> held(lock_);
  return listingOf(directory).names;
}

std::vector<std::string> DirectoryNames::matchingIgnoringCase(const std::string& directory,
                                                             const std::string& name) {
  const std::lock_guard<std::mutex> held(lock_);
  Listing& listing = listingOf(directory);
  // The index is built at the first search and holds positions in names: "GAME.BAS" and "game.bas"
  // share the key "game.bas", which then holds both positions.
  if (!listing.indexed) {
    listing.byLowerCase.reserve(listing.names.size());
    for (std::size_t i = 0; i < listing.names.size(); ++i) {
      listing.byLowerCase[asciiLowerCase(listing.names[i])].push_back(i);
    }
    listing.indexed = true;
  }
  std::vector<std::string> matches;
  const auto found = listing.byLowerCase.find(asciiLowerCase(name));
  if (found == listing.byLowerCase.end()) return matches;
  for (const std::size_t i : found->second) matches.push_back(listing.names[i]);
  return matches;
}

FoundProgram findProgram(const std::string& typed, FileSystem& files, DirectoryNames& names,
                         bool probeOnly) {
  FoundProgram found;
  if (typed == "-") {
    found.error = files.openStandardInput(found.file);
    if (found.error == 0) found.id = found.file->id();
    found.path = "-";
    found.name = "stdin";
    return found;
  }
  auto split = [](const std::string& path, std::string& directory, std::string& name) {
    const std::size_t slash = path.rfind('/');
    directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
  };
  std::string directory, name;
  split(typed, directory, name);
  found.error = openAt(files, typed, directory, name, probeOnly, found);
  if (!isMissing(found.error)) return found;
  const int missing = found.error;

  // A drive prefix before a bare name: that name in the current directory.
  if (directory.empty() && name.size() > 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    // "A:GAME.BAS" becomes "GAME.BAS", while "A:" alone is too short and stays. The shortened name
    // is also the one used for the search below.
    name = name.substr(2);
    found.error = openAt(files, directory + name, directory, name, probeOnly, found);
    if (!isMissing(found.error)) return found;
  }

  // The one name of its directory that matches ignoring letter case.
  std::vector<std::string> matches;
  if (!name.empty()) {
    for (std::string& entry : names.matchingIgnoringCase(directory, name)) {
      // The exact spelling has just failed to open; counted here, it would make a single other
      // match look ambiguous.
      if (entry != name) matches.push_back(std::move(entry));
    }
  }
  if (matches.size() == 1) {
    std::string entry = matches.front();
    found.error = openAt(files, directory + entry, directory, entry, probeOnly, found);
    if (!isMissing(found.error)) return found;
  }
  // The error told is that of the path as typed, not of a later attempt.
  found.error = missing;
  if (matches.size() > 1) {
    found.ambiguous = std::move(matches);
    std::sort(found.ambiguous.begin(), found.ambiguous.end());
  }
  return found;
}

std::string notFoundText(const FoundProgram& found) {
  if (found.ambiguous.empty()) return std::strerror(found.error);
  std::string text = "ambiguous: ";
  for (std::size_t i = 0; i < found.ambiguous.size(); ++i) {
    if (i != 0) text += ", ";
    text += quotedName(found.ambiguous[i]);
  }
  return text;
}

// Expects a bare name, as a dot in a directory part would be taken for the extension's. "A.B.BAS"
// gives "A.B"; ".BAS" stays whole.
std::string withoutExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Returns the error instead of ending the run, and keeps it for the next fill() to raise. Unread
// bytes of the current chunk are dropped, so this belongs before the first read.
int ProgramSource::readAhead() {
  pos_ = len_ = 0;
  aheadError_ = file_->read(chunk_, kChunkSize, len_);
  if (aheadError_ != 0) len_ = 0;
  return aheadError_;
}

void ProgramSource::fill() {
  pos_ = len_ = 0;
  int error = std::exchange(aheadError_, 0);
  if (error == 0) error = file_->read(chunk_, kChunkSize, len_);
  if (error != 0) {
    // Set before failRun, because whoever catches RunEnded asks the source for this error to word
    // its message.
    error_ = error;
    len_ = 0;
    failRun(failureForErrno(error, IoStep::Read), places::kProgramRead);
  }
}

void ProgramSource::rewind() {
  pos_ = len_ = 0;
  aheadError_ = 0;
  if (const int error = file_->rewind(); error != 0) {
    error_ = error;
    failRun(failureForErrno(error, IoStep::Read), places::kProgramRead);
  }
}

std::optional<std::uint8_t> ProgramSource::peekFirst() {
  if (pos_ == len_) fill();
  // Still equal after a fill means the end of the file.
  if (pos_ == len_) return std::nullopt;
  return chunk_[pos_];
}

// Gives at most what is left of the chunk, so a short count is not the end; only 0 for a nonzero
// size is.
std::size_t ProgramSource::read(std::uint8_t* buffer, std::size_t size) {
  if (pos_ == len_) fill();
  const std::size_t take = std::min(size, len_ - pos_);
  std::copy_n(chunk_ + pos_, take, buffer);
  pos_ += take;
  return take;
}

// Lends the rest of the chunk without copying and counts it as read. The next refill overwrites
// those bytes, so they must be used before then. At the end the loan is empty, not nullopt.
std::optional<ByteSource::Held> ProgramSource::lend() {
  if (pos_ == len_) fill();
  const Held held{chunk_ + pos_, len_ - pos_};
  pos_ = len_;
  return held;
}

// Uses up what it reads: the caller must rewind before decoding from the start.
bool isTextSave(ProgramSource& file) {
  TextSaveScan scan;
  std::uint8_t chunk[4096];
  while (scan.wantsMore()) {
    const std::size_t got = file.read(chunk, sizeof chunk);
    if (got == 0) break;
    scan.feed(chunk, got);
  }
  scan.finish();
  return scan.accepted();
}

std::string cutShortMessage(std::optional<std::uint16_t> lastListed) {
  return lastListed ? "cut short after line " + std::to_string(*lastListed)
                    : std::string("cut short before its first line");
}

ProgramKind programKind(std::optional<std::uint8_t> firstByte) {
  if (!firstByte) return ProgramKind::Empty;
  if (*firstByte == 0xFF) return ProgramKind::Tokenized;
  if (*firstByte == 0xFE) return ProgramKind::Protected;
  return ProgramKind::Other;
}

}  // namespace dtk
