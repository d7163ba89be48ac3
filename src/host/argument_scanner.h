// The command line read by getopt_long: every form it accepts (clusters such as -tu, -oPATH,
// --keys=FILE, an unambiguous prefix of a long name), in the order typed, arguments that are no
// option passed on as they are. Nothing is printed here; an error becomes a token for the driver.
#pragma once

#include "base/argument_tokens.h"

namespace dtk {

// REQUIRES: argv[argc] == nullptr. argv[0] (the program's own name) is skipped.
ArgumentTokens scanArguments(int argc, char** argv);

}  // namespace dtk
