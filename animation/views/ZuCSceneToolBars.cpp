/*
 * Builds four toolbar managers over the same resource, each registering a single bar from a table
 * of command ids. Callers reach them through GetInstance, which hands the work to SingleInstance.
 */
#include "ZuCSceneToolBars.h"

#include "mfc/resources.h"

#include <memory>

namespace {

CString ViewToolBarName() {
    CString name;
    KorvantLoadString(name, 38112);
    return name;
}

// Stop and start simulation; the button group adds the new-scene command.
constexpr UINT kOrbaneToolBarIds[] = {38715, 38714};
constexpr UINT kOrbaneButtonGroupIds[] = {57600, 38715, 38714};
// One view, horizontal, vertical, four views, align.
constexpr UINT kViewIds[] = {38709, 38706, 38707, 38708, 38738};

// Each T has its own static pointer, so the four managers stay apart. The pointer keeps ownership
// until the module ends, so callers must not delete what they get. The name string is loaded on
// first use, not at startup.
template <class T> T* SingleInstance() {
    static std::unique_ptr<T> instance;
    if (!instance)
        instance = std::make_unique<T>();
    return instance.get();
}

} // namespace

ZuCOrbaneToolBars::ZuCOrbaneToolBars() : ZuCBaseToolBarManager(6200) {
    AddToolBar(_T("Orbane"), kOrbaneToolBarIds, static_cast<int>(std::size(kOrbaneToolBarIds)));
}

ZuCOrbaneToolBars* ZuCOrbaneToolBars::GetInstance() {
    return SingleInstance<ZuCOrbaneToolBars>();
}

ZuCOrbaneButtonGroups::ZuCOrbaneButtonGroups() : ZuCBaseToolBarManager(6200) {
    AddToolBar(_T("Orbane"), kOrbaneButtonGroupIds,
               static_cast<int>(std::size(kOrbaneButtonGroupIds)));
}

ZuCOrbaneButtonGroups* ZuCOrbaneButtonGroups::GetInstance() {
    return SingleInstance<ZuCOrbaneButtonGroups>();
}

ZuCViewToolBars::ZuCViewToolBars() : ZuCBaseToolBarManager(6200) {
    AddToolBar(ViewToolBarName(), kViewIds, static_cast<int>(std::size(kViewIds)));
}

ZuCViewToolBars* ZuCViewToolBars::GetInstance() {
    return SingleInstance<ZuCViewToolBars>();
}

ZuCViewButtonGroups::ZuCViewButtonGroups() : ZuCBaseToolBarManager(6200) {
    // Shares kViewIds with ZuCViewToolBars, so a command added to that table appears in both.
    AddToolBar(ViewToolBarName(), kViewIds, static_cast<int>(std::size(kViewIds)));
}

ZuCViewButtonGroups* ZuCViewButtonGroups::GetInstance() {
    return SingleInstance<ZuCViewButtonGroups>();
}
