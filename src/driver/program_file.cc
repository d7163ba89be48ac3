#include "driver/program_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/failure_places.h"
#include "base/io_failure.h"

namespace dtk {
namespace {

bool isMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// Opens (or probes) path; on success fills in where it was found.
int openAt(FileSystem& files, const std::string& directory, const std::string& name,
           bool probeOnly, FoundProgram& found) {
  const std::string path = directory + name;
  int error = 0;
  if (probeOnly) {
    error = files.probeProgram(path, found.id);
  } else if ((error = files.openProgram(path, found.file)) == 0) {
    found.id = found.file->id();
  }
  if (error == 0) {
    found.path = path;
    found.directory = directory;
    found.name = name;
  }
  return error;
}

}  // namespace

const std::vector<std::string>& DirectoryNames::in(const std::string& directory) {
  auto it = listed_.find(directory);
  if (it == listed_.end()) it = listed_.emplace(directory, files_.listNames(directory)).first;
  return it->second;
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
  found.error = openAt(files, directory, name, probeOnly, found);
  if (!isMissing(found.error)) return found;
  const int missing = found.error;

  // A drive prefix before a bare name: that name in the current directory.
  if (directory.empty() && name.size() > 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name = name.substr(2);
    found.error = openAt(files, directory, name, probeOnly, found);
    if (!isMissing(found.error)) return found;
  }

  // The one name of its directory that matches ignoring letter case.
  const std::string* match = nullptr;
  int matches = 0;
  if (!name.empty()) {
    for (const std::string& entry : names.in(directory)) {
      if (entry != name && equalIgnoringCase(entry, name)) {
        match = &entry;
        ++matches;
      }
    }
  }
  if (matches == 1) {
    const std::string entry = *match;
    found.error = openAt(files, directory, entry, probeOnly, found);
    if (!isMissing(found.error)) return found;
  }
  found.error = missing;
  if (matches > 1) {
    for (const std::string& entry : names.in(directory)) {
      if (entry != name && equalIgnoringCase(entry, name)) found.ambiguous.push_back(entry);
    }
    std::sort(found.ambiguous.begin(), found.ambiguous.end());
  }
  return found;
}

std::string notFoundText(const FoundProgram& found) {
  if (found.ambiguous.empty()) return std::strerror(found.error);
  std::string text = "ambiguous: ";
  for (std::size_t i = 0; i < found.ambiguous.size(); ++i) {
    if (i != 0) text += ", ";
    text += found.ambiguous[i];
  }
  return text;
}

std::string withoutExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

void ProgramSource::fill() {
  pos_ = len_ = 0;
  if (const int error = file_->read(chunk_.data(), chunk_.size(), len_); error != 0) {
    error_ = error;
    len_ = 0;
    failRun(failureForErrno(error, IoStep::Read), places::kProgramRead);
  }
}

std::optional<std::uint8_t> ProgramSource::peekFirst() {
  if (pos_ == len_) fill();
  if (pos_ == len_) return std::nullopt;
  return chunk_[pos_];
}

std::size_t ProgramSource::read(std::uint8_t* buffer, std::size_t size) {
  if (pos_ == len_) fill();
  const std::size_t take = std::min(size, len_ - pos_);
  std::copy_n(chunk_.data() + pos_, take, buffer);
  pos_ += take;
  return take;
}

bool isTextSave(ProgramSource& file) {
  enum class At { Indent, Number, Rest } at = At::Indent;
  bool numbered = false;
  std::uint8_t chunk[4096];
  for (;;) {
    const std::size_t got = file.read(chunk, sizeof chunk);
    for (std::size_t k = 0; k < got; ++k) {
      const std::uint8_t byte = chunk[k];
      if (byte == 26) return numbered;
      if (byte == 0) return false;
      if (byte == '\r' || byte == '\n') {
        if (at == At::Number) numbered = true;
        at = At::Indent;
      } else if (at == At::Indent && (byte == ' ' || byte == '\t')) {
      } else if (at != At::Rest && byte >= '0' && byte <= '9') {
        at = At::Number;
      } else if (at == At::Indent) {
        return false;  // a line that does not begin with its number
      } else {
        if (at == At::Number) numbered = true;
        at = At::Rest;
      }
    }
    if (got == 0) return numbered || at == At::Number;
  }
}

ProgramKind programKind(std::optional<std::uint8_t> firstByte) {
  if (!firstByte) return ProgramKind::Empty;
  if (*firstByte == 0xFF) return ProgramKind::Tokenized;
  if (*firstByte == 0xFE) return ProgramKind::Protected;
  return ProgramKind::Other;
}

}  // namespace dtk
