// The libarchive library, loaded when the first archive is met (dlopen of libarchive.so.13), so
// that a run that reads no archive neither pays for loading it nor needs it installed. Only the
// functions dtk calls are looked up; their prototypes are declared here, as the library's
// stable interface of soname 13 gives them, so no header of the library is needed to build.
//
// The formats and filters are turned on one by one, not all at once: the mtree format reads
// files of the disk that an archive's text names, and the lrzip, lzop and grzip filters run an
// outside program. Neither may ever follow from reading a collection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dtk::archive {

struct Archive;  // struct archive
struct Entry;    // struct archive_entry

inline constexpr int kOk = 0;
inline constexpr int kEof = 1;
inline constexpr int kRetry = -10;
inline constexpr int kWarn = -20;
inline constexpr int kFailed = -25;
inline constexpr int kFatal = -30;

inline constexpr unsigned kTypeMask = 0170000;
inline constexpr unsigned kTypeRegular = 0100000;
inline constexpr unsigned kTypeDirectory = 0040000;

// Format codes (their base, the high bits) and filter codes.
inline constexpr int kFormatBaseMask = 0xff0000;
enum FormatBase : int {
  kCpio = 0x10000,
  kShar = 0x20000,
  kTar = 0x30000,
  kIso9660 = 0x40000,
  kZip = 0x50000,
  kEmpty = 0x60000,
  kAr = 0x70000,
  kMtree = 0x80000,
  kRaw = 0x90000,
  kXar = 0xA0000,
  kLha = 0xB0000,
  kCab = 0xC0000,
  kRar = 0xD0000,
  k7zip = 0xE0000,
  kWarc = 0xF0000,
  kRar5 = 0x100000,
};

using ReadCallback = long (*)(Archive*, void* client, const void** buffer);
using SkipCallback = std::int64_t (*)(Archive*, void* client, std::int64_t request);
using SeekCallback = std::int64_t (*)(Archive*, void* client, std::int64_t offset, int whence);

struct Library {
  Archive* (*readNew)();
  int (*readFree)(Archive*);
  int (*setCallbackData)(Archive*, void*);
  int (*setReadCallback)(Archive*, ReadCallback);
  int (*setSkipCallback)(Archive*, SkipCallback);
  int (*setSeekCallback)(Archive*, SeekCallback);
  int (*readOpen1)(Archive*);
  int (*nextHeader)(Archive*, Entry**);
  long (*readData)(Archive*, void*, std::size_t);
  const char* (*errorString)(Archive*);
  int (*format)(Archive*);
  int (*filterCode)(Archive*, int);
  const char* (*entryPathname)(Entry*);
  unsigned (*entryFiletype)(Entry*);
  int (*entrySizeIsSet)(Entry*);
  std::int64_t (*entrySize)(Entry*);
  const char* (*entryHardlink)(Entry*);
  // The support functions of the formats and filters to turn on in each new archive.
  std::vector<int (*)(Archive*)> support;
};

// The library, loaded on the first call; nullptr when it cannot be (error then says so, in the
// words a user can act on).
const Library* library(std::string& error);

// Whether the library has been loaded in this process (for the tests of start-up).
bool loaded();

// The kind of container a format code and the first filter code name, for the identify line
// and enterContainer: "ZIP archive", "gzip-compressed tar archive". Empty for a format that is
// no container (empty, raw, mtree).
std::string kindName(int format, int filter);

// While one lives, the calling thread reads names in a UTF-8 locale, so that the library hands
// out names stored as UTF-8 (a ZIP's flagged names, Joliet and 7z names) unchanged.
class NameLocale {
 public:
  NameLocale();
  ~NameLocale();
  NameLocale(const NameLocale&) = delete;
  NameLocale& operator=(const NameLocale&) = delete;

 private:
  void* previous_ = nullptr;
};

}  // namespace dtk::archive
