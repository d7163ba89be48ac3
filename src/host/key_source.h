// Where the keys that answer the prompts come from.
//
// With --keys FILE, from that file alone ("-": standard input). Otherwise, when standard output is
// a terminal, from the terminal: standard input when it is that same terminal, else /dev/tty, so
// that a program on standard input or a script's loop never gives up its bytes as keys. When
// standard output is not a terminal, no key is read.
#pragma once

#include <string>

namespace dtk {

// A descriptor for the keys file, or -1 with the errno in error (a directory gives EISDIR). A
// FIFO is opened without waiting for a writer. The descriptor is the caller's to close, but for
// standard input, which is returned as it is.
int openKeysFile(const std::string& path, int& error);

// The terminal that standard output shows, for reading keys: standard input when it is that
// terminal, else a new descriptor on /dev/tty (opened is set then: the caller closes it). -1
// when standard output is no terminal or the terminal cannot be opened.
int keyTerminal(bool& opened);

}  // namespace dtk
