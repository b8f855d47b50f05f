// The application object of Tabrelle, the CSV-file plug-in.
#pragma once

#include "ZuCFileTypeApp.h"

class ZuCTabrelleApp : public ZuCFileTypeApp {
public:
    ZuCTabrelleApp();
    std::unique_ptr<ZuCAbstractDataFileAccessObject> CreateAccessObject() override;
};
