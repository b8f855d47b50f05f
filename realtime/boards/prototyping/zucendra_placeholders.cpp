// The unit's flight recorder is built (zuflrec_unit.cpp); the remaining
// placeholder is in zucendra_placeholders_can.cpp.
#include "zucendra_placeholders.h"
