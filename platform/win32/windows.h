// Everything of the Win32 stand-in, for code written against <windows.h>.
#pragma once

#include "win32/clock.h"
#include "win32/environment.h"
#include "win32/files.h"
#include "win32/messagebox.h"
#include "win32/modules.h"
#include "win32/registry.h"
#include "win32/sync.h"
#include "win32/textconv.h"
#include "win32/version.h"
#include "win32/winerror.h"
#include "win32/wintypes.h"
