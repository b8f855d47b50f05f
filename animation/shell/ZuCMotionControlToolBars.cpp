/*
 * Offers the host desk two toolbar managers for the motion player, built alike over different id
 * tables. Each constructor registers one toolbar with its title and commands, and each GetInstance
 * keeps its own manager.
 */
#include "ZuCMotionControlToolBars.h"

#include "mfc/resources.h"

#include <memory>

namespace {

CString ToolBarName() {
    CString name;
    KorvantLoadString(name, 38113);
    return name;
}

// Store, stream, first, previous, stop, loop, replay, next, last: the
// button group keeps the two buffer commands the toolbar has no room for.
constexpr UINT kButtonGroupIds[] = {38744, 38745, 38746, 38747, 38750, 38751, 38748, 38749, 38743};
// The group's ids in the same order, without its first and last entry. The count passed on follows
// the table.
constexpr UINT kToolBarIds[] = {38745, 38746, 38747, 38750, 38751, 38748, 38749};

} // namespace

ZuCMotionControlToolBars::ZuCMotionControlToolBars() : ZuCBaseToolBarManager(6200) {
    AddToolBar(ToolBarName(), kToolBarIds, static_cast<int>(std::size(kToolBarIds)));
}

ZuCMotionControlToolBars* ZuCMotionControlToolBars::GetInstance() {
    // The constructor loads a string, so it runs at first use, not at module load. Callers borrow
    // the pointer.
    static std::unique_ptr<ZuCMotionControlToolBars> instance;
    if (!instance)
        instance = std::make_unique<ZuCMotionControlToolBars>();
    return instance.get();
}

ZuCMotionControlButtonGroups::ZuCMotionControlButtonGroups() : ZuCBaseToolBarManager(6200) {
    AddToolBar(ToolBarName(), kButtonGroupIds, static_cast<int>(std::size(kButtonGroupIds)));
}

ZuCMotionControlButtonGroups* ZuCMotionControlButtonGroups::GetInstance() {
    static std::unique_ptr<ZuCMotionControlButtonGroups> instance;
    if (!instance)
        instance = std::make_unique<ZuCMotionControlButtonGroups>();
    return instance.get();
}
