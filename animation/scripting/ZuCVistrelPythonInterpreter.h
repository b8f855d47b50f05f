// The interpreter of the scene conversion: owns the conversion script (the
// component's resource "PYTHONSCRIPT" 5), prepares itself on the first
// conversion and turns a scene-tool VRML97 file into a scene description
// (".scn") in the component's temporary folder. Its output object "StdOut"
// discards what the script prints; errors go to the host's error module
// (main module 31, sub-module 5).
#pragma once

#include "ZuCBasePythonInterpreter.h"

#include "Fablor.h"

struct IDispatch;

class ZuCVistrelPythonInterpreter : public ZuCBasePythonInterpreter, public ZuCBasePythonStdout {
public:
    ZuCVistrelPythonInterpreter();
    ~ZuCVistrelPythonInterpreter() override;

    // Null when the interpreter cannot be created.
    static ZuCVistrelPythonInterpreter* Create();

    // The host's remote interface, for the error module.
    void SetHost(IDispatch* pHost) { m_pHost = pHost; }

    // TRUE when the script returned 0 and wrote the description, whose path
    // goes to strOutPath before the script runs (also when it fails).
    BOOL ConvertScene(const CString& strScenePath, CString& strOutPath);
    BOOL PrepareConversion();
    void ReportError(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog, UINT uFirst, UINT uNumber,
                     UINT uSecond, LPCTSTR lpszText1, LPCTSTR lpszText2);
    void Terminate();

    void ShowError() override;
    void Write(const CString& strText) override;

    ZuCTvFablor& GetErrorModule() { return m_Fablor; }

protected:
    // The value "TempPath" of the component's "Main Options" key; empty
    // when absent.
    virtual CString GetTempDirectory();

private:
    ZuCTvFablor m_Fablor;
    IDispatch* m_pHost = nullptr;
};
