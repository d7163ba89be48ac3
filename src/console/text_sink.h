// Where plain frames (and later plain text) go: a byte stream such as standard output.
#pragma once

#include <string_view>

namespace dtk {

// Where frames go. write() returns false once the reader has gone away (EPIPE); presenting stops
// then, the run does not. It also returns false, at once, while a signal from outside is pending.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual bool write(std::string_view bytes) = 0;
  // The errno of the write that failed; 0 while none has.
  virtual int error() const { return 0; }
};

}  // namespace dtk
