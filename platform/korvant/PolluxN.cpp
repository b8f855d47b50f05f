// The network build shares every entry point with the bus build; this unit only
// names the variant so a debugger or `nm` tells the two libraries apart.
#include "PolluxN.h"

extern "C" const char korvant_pollux_variant[] = "PolluxN";
