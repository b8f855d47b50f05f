// What one file-type plug-in is (its identifiers, filter, error module) and
// its application object, which owns the error module every format
// operation reports to.
#pragma once

#include "com/com.h"

#include <memory>
#include <string>

class ZuCTvFablor;
class ZuCAbstractDataFileAccessObject;

// The identity of one plug-in; Vorlisk and Tabrelle each define theirs.
struct ZuTFileTypePluginInfo {
    CLSID clsid;
    const char* progId;          // also the short and long type name
    GUID typeLibraryId;          // removed on unregistration (version 1.0)
    const char* extension;       // "mat"
    const char* fileFilter;      // "MATLAB Binary (*.mat)|*.mat|"
    const char* errorModuleName; // "MATLAB File Type"
    long errorSubModule;         // 2
};

// Main module of the file-type plug-ins in the host's error module.
constexpr int ZuFILETYPES_MAINMODULE = 30;

class ZuCFileTypeApp {
public:
    explicit ZuCFileTypeApp(const ZuTFileTypePluginInfo& info);
    virtual ~ZuCFileTypeApp();
    ZuCFileTypeApp(const ZuCFileTypeApp&) = delete;
    ZuCFileTypeApp& operator=(const ZuCFileTypeApp&) = delete;

    const ZuTFileTypePluginInfo& Info() const { return m_Info; }

    // The first user creates the error module; the last one destroys it.
    void AddFablorUser();
    void ReleaseFablorUser();
    // The error module's result for the report (nonzero), 1 without module.
    int ReportError(int number, const std::wstring& text1, const std::wstring& text2);

    // The access object of the plug-in's format, one per call.
    virtual std::unique_ptr<ZuCAbstractDataFileAccessObject> CreateAccessObject() = 0;

    int UseCount() const { return m_nUseCount; }
    bool HasErrorModule() const { return m_pFablor != nullptr; }

private:
    ZuTFileTypePluginInfo m_Info;
    ZuCTvFablor* m_pFablor = nullptr;
    int m_nUseCount = 0;
};

// The application object of the plug-in this code is linked into.
ZuCFileTypeApp& ZuGetFileTypeApp();
