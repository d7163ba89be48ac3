// Names as messages show them. A file name may hold any byte but "/" and 0: an escape sequence in
// a name written to standard error byte for byte would act on the user's terminal (retitle it,
// move its cursor, answer back). A name that holds a control code (C0, DEL or C1) or bytes that
// are not UTF-8 is shown in the shell's $'...' form, as GNU tools show it, so that it can be
// read, and pasted back into a shell; any other name is shown as it is.
#pragma once

#include <string>
#include <string_view>

namespace dtk {

// Whether the name would be shown in the $'...' form.
bool needsQuoting(std::string_view name);

// The name as it is, or in the $'...' form: printable characters as themselves, "\" and "'"
// after a "\", the codes 7 to 13 as \a \b \t \n \v \f \r, every other byte of a control code or
// of an invalid sequence as three octal digits (ESC is \033).
std::string quotedName(std::string_view name);

// The name inside a sentence: 'NAME', or the $'...' form when it needs one.
std::string quotedInSentence(std::string_view name);

}  // namespace dtk
