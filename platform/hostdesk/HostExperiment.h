// The host's experiment component, as the animation component reaches it.
//
// The desk lists an experiment component among its components; asked for its
// component interface {0260C823-FA2E-11D1-B845-0060977727D8} it answers an
// object that offers {802B57C1-B2D6-11D3-BAAE-0060977727D8}, whose position 3
// hands out the experiment interface. The positions of the experiment
// interface (3 name, 4 root directory, 24 add a file, 25 and 26 path
// operations, 30 file query, 31 membership) and of its extension interface
// {F62EF4D0-0DF1-11D3-B9B9-0060977727D8} (3: one path) are the host's; the
// slots between them exist only to keep those positions. A test sets what
// the experiment holds and answers, and reads what was asked of it.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"

#include <string>
#include <vector>

DEFINE_GUID(IID_KorvantExperimentComponentInterface, 0x0260C823, 0xFA2E, 0x11D1, 0xB8, 0x45, 0x00,
            0x60, 0x97, 0x77, 0x27, 0xD8);
DEFINE_GUID(IID_IKorvantExperimentProvider, 0x802B57C1, 0xB2D6, 0x11D3, 0xBA, 0xAE, 0x00, 0x60,
            0x97, 0x77, 0x27, 0xD8);
DEFINE_GUID(IID_IKorvantExperimentExtension, 0xF62EF4D0, 0x0DF1, 0x11D3, 0xB9, 0xB9, 0x00, 0x60,
            0x97, 0x77, 0x27, 0xD8);

struct IKorvantExperiment : IUnknown {
    STDMETHOD(GetName)(BSTR* pName) PURE;          // 3
    STDMETHOD(GetRootDirectory)(BSTR* pRoot) PURE; // 4
    STDMETHOD(Unused5)() PURE;
    STDMETHOD(Unused6)() PURE;
    STDMETHOD(Unused7)() PURE;
    STDMETHOD(Unused8)() PURE;
    STDMETHOD(Unused9)() PURE;
    STDMETHOD(Unused10)() PURE;
    STDMETHOD(Unused11)() PURE;
    STDMETHOD(Unused12)() PURE;
    STDMETHOD(Unused13)() PURE;
    STDMETHOD(Unused14)() PURE;
    STDMETHOD(Unused15)() PURE;
    STDMETHOD(Unused16)() PURE;
    STDMETHOD(Unused17)() PURE;
    STDMETHOD(Unused18)() PURE;
    STDMETHOD(Unused19)() PURE;
    STDMETHOD(Unused20)() PURE;
    STDMETHOD(Unused21)() PURE;
    STDMETHOD(Unused22)() PURE;
    STDMETHOD(Unused23)() PURE;
    STDMETHOD(AddFile)
    (BSTR path, BSTR progId, BSTR secondPath, LONG flags, LONG* pErrorId) PURE; // 24
    STDMETHOD(OnePath)(BSTR path, LONG* pErrorId) PURE;                         // 25
    STDMETHOD(TwoPaths)(BSTR path, BSTR secondPath, LONG* pErrorId) PURE;       // 26
    STDMETHOD(Unused27)() PURE;
    STDMETHOD(Unused28)() PURE;
    STDMETHOD(Unused29)() PURE;
    STDMETHOD(QueryFile)(BSTR path, LONG* pResult) PURE;          // 30
    STDMETHOD(IsFileInExperiment)(BSTR path, LONG* pResult) PURE; // 31
};

struct IKorvantExperimentProvider : IUnknown {
    STDMETHOD(GetExperiment)(IKorvantExperiment** ppExperiment) PURE; // 3
};

struct IKorvantExperimentExtension : IUnknown {
    STDMETHOD(ExtensionPath)(BSTR path) PURE; // 3
};

namespace korvant::hostdesk {

struct ExperimentFile {
    std::string path;
    std::string progId;
    std::string secondPath;
    LONG flags = 0;
};

// What the experiment holds and answers; shared by the desk and the test.
struct ExperimentState {
    std::string name = "Experiment";
    std::string rootDirectory;
    std::vector<ExperimentFile> files;
    LONG addErrorId = 0;  // returned by position 24 (and 25, 26)
    LONG queryResult = 0; // returned by position 30
    bool offerExtension = true;
    std::vector<std::string> calls; // "24 <path>", "25 <path>", "31 <path>", "ext <path>", ...
};

} // namespace korvant::hostdesk
