/*
 * Binds libarchive at run time and keeps the result for the whole process. A single pass opens the
 * shared object, fills a table of function pointers and collects the format and filter functions
 * that pass a trial. Its outcome, the table or an error text, stays in file-level state, so a
 * failed load is not tried again. Callers get the table through library(). Apart from that, format
 * and filter codes are turned into words, and a scope object switches the calling thread's locale.
 */
#include "host/archive_library.h"

#include <dlfcn.h>
#include <locale.h>

#include <mutex>

namespace dtk::archive {
namespace {

constexpr char kSoname[] = "libarchive.so.13";
constexpr char kMissing[] = "reading archives needs libarchive (Debian: libarchive13)";

// The formats that hold files, and the filters that the library decompresses itself.
constexpr const char* kSupport[] = {
    "archive_read_support_format_7zip",    "archive_read_support_format_ar",
    "archive_read_support_format_cab",     "archive_read_support_format_cpio",
    "archive_read_support_format_iso9660", "archive_read_support_format_lha",
    "archive_read_support_format_rar",     "archive_read_support_format_rar5",
    "archive_read_support_format_tar",     "archive_read_support_format_xar",
    "archive_read_support_format_zip",     "archive_read_support_filter_gzip",
    "archive_read_support_filter_bzip2",   "archive_read_support_filter_compress",
    "archive_read_support_filter_lzma",    "archive_read_support_filter_xz",
    "archive_read_support_filter_lzip",    "archive_read_support_filter_zstd",
    "archive_read_support_filter_lz4",     "archive_read_support_filter_uu",
    "archive_read_support_filter_rpm",
};

Library loaded_;
bool isLoaded = false;
std::string loadError;
std::once_flag once;

// F is deduced from the Library member, and dlsym checks the name alone, so a wrong prototype in
// the header would go unnoticed here.
template <typename F>
bool find(void* handle, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  return function != nullptr;
}

void load() {
  // RTLD_NOW makes an unresolved dependency fail here, where it can be reported, and not at a
  // later call.
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    loadError = kMissing;
    return;
  }
  Library& l = loaded_;
  const bool found =
      find(handle, "archive_read_new", l.readNew) && find(handle, "archive_read_free", l.readFree) &&
      find(handle, "archive_read_set_callback_data", l.setCallbackData) &&
      find(handle, "archive_read_set_read_callback", l.setReadCallback) &&
      find(handle, "archive_read_set_skip_callback", l.setSkipCallback) &&
      find(handle, "archive_read_set_seek_callback", l.setSeekCallback) &&
      find(handle, "archive_read_open1", l.readOpen1) &&
      find(handle, "archive_read_next_header", l.nextHeader) &&
      find(handle, "archive_read_data", l.readData) &&
      find(handle, "archive_error_string", l.errorString) &&
      find(handle, "archive_format", l.format) && find(handle, "archive_filter_code", l.filterCode) &&
      find(handle, "archive_entry_pathname", l.entryPathname) &&
      find(handle, "archive_entry_filetype", l.entryFiletype) &&
      find(handle, "archive_entry_size_is_set", l.entrySizeIsSet) &&
      find(handle, "archive_entry_size", l.entrySize) &&
      find(handle, "archive_entry_hardlink", l.entryHardlink);
  // The && chain stops at the first missing symbol, so dlerror() still describes that one.
  if (!found) {
    loadError = std::string(kSoname) + " lacks " + dlerror() + "; " + kMissing;
    return;
  }
  // A support function that answers with a warning hands the work to an outside program (a
  // library built without zlib runs gzip): such a one is left off.
  for (const char* name : kSupport) {
    int (*support)(Archive*) = nullptr;
    // A build without this function merely loses one format or filter; the rest stay usable.
    if (!find(handle, name, support)) continue;
    // Each function is tried on an archive of its own, so no earlier registration affects the
    // answer.
    Archive* probe = l.readNew();
    if (probe == nullptr) break;
    if (support(probe) == kOk) l.support.push_back(support);
    l.readFree(probe);
  }
  // Set last, so library() never hands out a partly filled table.
  isLoaded = true;
}

}  // namespace

const Library* library(std::string& error) {
  // Concurrent first callers wait here until load() has returned, so the state read below is
  // settled.
  std::call_once(once, load);
  if (!isLoaded) {
    error = loadError;
    return nullptr;
  }
  return &loaded_;
}

bool loaded() { return isLoaded; }

// The mask drops the variant bits: format 0x30001 becomes 0x30000, tar, and with filter 1 gives
// "gzip-compressed tar archive". Filter 8 with cpio gives "rpm cpio archive". An unlisted filter
// leaves the bare container name.
std::string kindName(int format, int filter) {
  std::string name;
  switch (format & kFormatBaseMask) {
    case kCpio: name = "cpio archive"; break;
    case kShar: name = "shar archive"; break;
    case kTar: name = "tar archive"; break;
    case kIso9660: name = "ISO 9660 CD image"; break;
    case kZip: name = "ZIP archive"; break;
    case kAr: name = "ar archive"; break;
    case kXar: name = "xar archive"; break;
    case kLha: name = "LHA archive"; break;
    case kCab: name = "CAB archive"; break;
    case kRar:
    case kRar5: name = "RAR archive"; break;
    case k7zip: name = "7z archive"; break;
    case kWarc: name = "WARC archive"; break;
    default: return std::string();  // empty, raw, mtree: no container
  }
  const char* compression = nullptr;
  switch (filter) {
    case 1: compression = "gzip"; break;
    case 2: compression = "bzip2"; break;
    case 3: compression = "compress"; break;
    case 5: compression = "lzma"; break;
    case 6: compression = "xz"; break;
    case 7: compression = "uuencoded"; break;
    case 8: compression = "rpm"; break;
    case 9: compression = "lzip"; break;
    case 13: compression = "lz4"; break;
    case 14: compression = "zstd"; break;
    default: break;
  }
  if (compression == nullptr) return name;
  return std::string(compression) + (filter == 7 || filter == 8 ? " " : "-compressed ") + name;
}

namespace {
locale_t nameLocale() {
  // Created once and shared by all threads; it stays 0 when the system has no such locale, and
  // names are then read in the thread's current one.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return utf8;
}
}  // namespace

NameLocale::NameLocale() {
  if (const locale_t utf8 = nameLocale(); utf8 != static_cast<locale_t>(0)) {
    previous_ = uselocale(utf8);
  }
}

NameLocale::~NameLocale() {
  // Null means the constructor switched nothing. The locale is per thread, so the object must end
  // on the thread that made it, and nested ones in reverse order.
  if (previous_ != nullptr) uselocale(static_cast<locale_t>(previous_));
}

}  // namespace dtk::archive
