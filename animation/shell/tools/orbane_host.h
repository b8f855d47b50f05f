// What the desk's tools and tests do with the component as a host does:
// main options in the registry, files opened and closed through the
// component's experiment support, and the open scene's bodies read through
// the desk's probe of the document.
#pragma once

#include "ZuCComponentCommonInterface.h"
#include "ZuIScenePoses.h"
#include "dispatchtools.h"

#include "com/bstr.h"
#include "mfc/docview.h"
#include "win32/registry.h"

#include <array>
#include <string>
#include <vector>

namespace korvant::orbanehost {

// A value of "SOFTWARE\Korvant\Vistrel\Main Options\" (3DLibPath, TempPath).
inline void SetMainOption(const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Vistrel\\Main Options\\", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// Position 7 or 8 of the experiment support; -1 when the component has none.
inline long ExperimentFile(IDispatch* component, const std::string& path, bool open) {
    ZuIComponentExperimentSupport* support = nullptr;
    if (component == nullptr ||
        FAILED(component->QueryInterface(IID_ZuIComponentExperimentSupport,
                                         reinterpret_cast<void**>(&support))))
        return -1;
    BSTR name = BstrFromUtf8(path);
    BSTR second = BstrFromUtf8("");
    LONG result = 0;
    if (open)
        support->OpenFile(name, second, &result);
    else
        support->CloseFile(name, second, &result);
    SysFreeString(name);
    SysFreeString(second);
    support->Release();
    return result;
}

// Position 9: the host tells the component of a changed file of the
// experiment (a settings file loads into the open scene); false without
// experiment support.
inline bool ExperimentFileNotification(IDispatch* component, const std::string& path) {
    ZuIComponentExperimentSupport* support = nullptr;
    if (component == nullptr ||
        FAILED(component->QueryInterface(IID_ZuIComponentExperimentSupport,
                                         reinterpret_cast<void**>(&support))))
        return false;
    BSTR name = BstrFromUtf8(path);
    support->FileNotification(name);
    SysFreeString(name);
    support->Release();
    return true;
}

// The component's first document template (what it hands the host).
inline CDocTemplate* DocTemplate(IDispatch* component) {
    LONG_PTR address = 0;
    hostdesk::CallByName(component, "QueryDocTemplate",
                         {hostdesk::LongArg(0), hostdesk::RefArg(VT_I8, &address)});
    return reinterpret_cast<CDocTemplate*>(address);
}

// The first open document of the template; null when none is open.
inline CDocument* FirstDocument(IDispatch* component) {
    CDocTemplate* docTemplate = DocTemplate(component);
    if (docTemplate == nullptr)
        return nullptr;
    POSITION pos = docTemplate->GetFirstDocPosition();
    return pos ? docTemplate->GetNextDoc(pos) : nullptr;
}

struct BodyPose {
    std::string name;
    std::array<float, 16> m{}; // row 3 the translation
};

// The movable bodies of a document, in the scene's order.
inline std::vector<BodyPose> ScenePoses(CDocument* doc) {
    std::vector<BodyPose> poses;
    IKorvantScenePoses* probe = nullptr;
    if (doc == nullptr || FAILED(doc->ExternalQueryInterface(IID_IKorvantScenePoses,
                                                             reinterpret_cast<void**>(&probe))))
        return poses;
    const LONG count = probe->GetBodyCount();
    for (LONG i = 0; i < count; ++i) {
        BodyPose pose;
        BSTR name = nullptr;
        if (SUCCEEDED(probe->GetBodyPose(i, pose.m.data(), &name))) {
            pose.name = Utf8FromBstr(name);
            poses.push_back(pose);
        }
        SysFreeString(name);
    }
    probe->Release();
    return poses;
}

} // namespace korvant::orbanehost
