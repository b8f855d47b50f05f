// The component resource library's exports, for the component that links it.
#pragma once

#include "com/oletypes.h"
#include "mfc/resources.h"

#include <string>

extern "C" {
// Ordinal 1: links the library's resources into the resource chain of the
// module state current at the call; the entry belongs to the class library.
CDynLinkLibrary* ZuInitComponentResources();
// Ordinal 2: the path of the current module with "Rc" inserted before the
// extension of its file name; the caller frees the text.
BSTR ZuGetComponentResourceLocation();
}

namespace korvant {

// "/opt/korvant/lib/libOrbane.so" gives "/opt/korvant/lib/libOrbaneRc.so";
// either separator, dots in folder names ignored, "Rc" appended when the
// file name has no extension.
std::string ResourceLibraryPath(const std::string& componentPath);

} // namespace korvant
