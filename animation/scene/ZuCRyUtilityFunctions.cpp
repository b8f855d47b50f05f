#include "ZuCRyUtilityFunctions.h"
// The scene model's collaborators: the application object, the document,
// its views and the observer assignment dialog.
#include "ZuCBaseView3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"

#include <string>

CString ZuCRyUtilityFunctions::NormalizePath(const CString& strPath) {
    const std::string in(static_cast<LPCSTR>(CStringA(strPath)));
    std::string out;
    out.reserve(in.size());
    for (char c : in) {
        if (c == '/')
            c = '\\';
        if (c == '\\' && !out.empty() && out.back() == '\\')
            continue;
        out.push_back(c);
    }
    return CString(out.c_str());
}
