// The application object of Vorlisk, the MAT-file plug-in.
#pragma once

#include "ZuCFileTypeApp.h"

class ZuCVorliskApp : public ZuCFileTypeApp {
public:
    ZuCVorliskApp();
    std::unique_ptr<ZuCAbstractDataFileAccessObject> CreateAccessObject() override;
};
