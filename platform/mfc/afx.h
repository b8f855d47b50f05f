// The class-library stand-in in one include: strings, CObject with run-time
// class information, lists, arrays and maps.
#pragma once

#include "mfc/mfccoll.h"
#include "mfc/mfcmap.h"
#include "mfc/mfcobject.h"
#include "mfc/mfcstring.h"
