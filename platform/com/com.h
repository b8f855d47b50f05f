// Everything of the COM stand-in, for code written against <ole2.h>.
#pragma once

#include "com/bstr.h"
#include "com/categories.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/hresult.h"
#include "com/oletypes.h"
#include "com/runtime.h"
#include "com/safearray.h"
#include "com/typelib.h"
#include "com/unknown.h"
#include "com/variant.h"
