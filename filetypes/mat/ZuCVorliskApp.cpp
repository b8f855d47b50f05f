/*
 * Connects the MAT-file access object to the plug-in framework. One static application object
 * carries the plug-in's description, is handed out by ZuGetFileTypeApp and creates a new access
 * object on each request.
 */
#include "ZuCVorliskApp.h"

#include "ZuCMatFileAccessObject.h"

namespace {

const ZuTFileTypePluginInfo kVorlisk = {
    // {8303D9B4-3CE0-11D2-B891-0060977727D8}
    {0x8303D9B4, 0x3CE0, 0x11D2, {0xB8, 0x91, 0x00, 0x60, 0x97, 0x77, 0x27, 0xD8}},
    "MatlabBinary.ReferenceDataFileType",
    // {7B11E0F6-3C00-11D2-B890-0060977727D8}
    {0x7B11E0F6, 0x3C00, 0x11D2, {0xB8, 0x90, 0x00, 0x60, 0x97, 0x77, 0x27, 0xD8}},
    "mat",
    "MATLAB Binary (*.mat)|*.mat|",
    "MATLAB File Type",
    2,
};

// Must stay below kVorlisk, which its constructor reads: objects in one source file are
// initialised in order of definition.
ZuCVorliskApp theApp;

} // namespace

ZuCVorliskApp::ZuCVorliskApp() : ZuCFileTypeApp(kVorlisk) {}

std::unique_ptr<ZuCAbstractDataFileAccessObject> ZuCVorliskApp::CreateAccessObject() {
    return std::make_unique<ZuCMatFileAccessObject>();
}

ZuCFileTypeApp& ZuGetFileTypeApp() {
    return theApp;
}
