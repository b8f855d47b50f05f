// Path clean-up for the paths the scene-description importer reads.
#pragma once

#include "mfc/afx.h"

class ZuCRyUtilityFunctions : public CObject {
public:
    // Every "/" becomes "\" and every run of "\" shrinks to one.
    static CString NormalizePath(const CString& strPath);
};
