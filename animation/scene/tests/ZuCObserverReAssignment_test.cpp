// The observer assignment dialog, answered through the UI driver as a user
// would: the listed observers, the offered bodies, the prompt of each mode,
// and what OK and closing return.
#include "scene_fixture.h"

#include "ZuCObservers3D.h"

#include <gtest/gtest.h>

namespace {

// Holds the observer list as a member because the dialog is given a pointer to it, which must stay
// valid while the dialog is in use.
class AssignmentDialogTest : public SceneTest {
protected:
    // Empties the list before filling it, so a repeated call does not enter the two free observers
    // twice.
    CList<ZuCObserver3D*, ZuCObserver3D*>* Observers() {
        list_.RemoveAll();
        list_.AddTail(scene_->GetObservers()->GetFreeObserver1());
        list_.AddTail(scene_->GetObservers()->GetFreeObserver2());
        return &list_;
    }
    CList<ZuCObserver3D*, ZuCObserver3D*> list_;
};

// With FALSE as first argument the dialog uses the general prompt and needs no object name. The
// driver keeps the texts it saw, which lets the test check the shown lists after the dialog has
// gone.
TEST_F(AssignmentDialogTest, OkWithAChosenBodyReturnsIt) {
    AddMovable(_T("car"));
    ZuCMovableBody3D* truck = AddMovable(_T("truck"));
    AssignmentDriver driver;
    // Queued before DoModal, which blocks until the dialog ends. 6528 is the control that offers
    // the bodies.
    driver.Answer({{"pick", {"6528", "truck"}}, {"click", {"OK"}}});
    auto* observers = Observers();
    ZuCObserverReAssignment dialog(FALSE, CString(), observers, scene_->GetMovableBodiesRoot());
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetSelectedBody(), truck);
    EXPECT_EQ(driver.prompt,
              "The following observers will be connected with the selected movable object:");
    EXPECT_NE(driver.observers.find("Free1"), std::string::npos) << driver.observers;
    EXPECT_NE(driver.observers.find("Free2"), std::string::npos) << driver.observers;
    EXPECT_NE(driver.bodies.find("car"), std::string::npos) << driver.bodies;
    EXPECT_NE(driver.bodies.find("truck"), std::string::npos) << driver.bodies;
}

// OK alone does not choose a body, and closing discards one already picked. The same dialog object
// runs twice, so the second pass also shows that it can be opened again.
TEST_F(AssignmentDialogTest, OkWithoutABodyOrClosingReturnsNone) {
    AddMovable(_T("car"));
    AssignmentDriver driver;
    auto* observers = Observers();
    ZuCObserverReAssignment dialog(FALSE, CString(), observers, scene_->GetMovableBodiesRoot());
    driver.Answer({{"click", {"OK"}}});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetSelectedBody(), nullptr);
    // A body chosen and then the dialog closed: none either.
    driver.Answer({{"pick", {"6528", "car"}}, {"close", {}}});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetSelectedBody(), nullptr);
    EXPECT_EQ(driver.Shown(), 2);
}

TEST_F(AssignmentDialogTest, WithoutMovableBodiesTheObserversAreStillListed) {
    AssignmentDriver driver;
    driver.Answer({{"click", {"OK"}}});
    auto* observers = Observers();
    ZuCObserverReAssignment dialog(FALSE, CString(), observers, scene_->GetMovableBodiesRoot());
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetSelectedBody(), nullptr);
    // An offered body would appear as an "item:" entry in the driver's text.
    EXPECT_EQ(driver.bodies.find("item:"), std::string::npos) << driver.bodies;
    EXPECT_NE(driver.observers.find("Free1"), std::string::npos) << driver.observers;
}

// TRUE selects the wording for observers whose body is gone and places the given name in it. The
// prompt is compared twice: as the driver saw it on screen, and as the dialog object still reports
// it after closing.
TEST_F(AssignmentDialogTest, MissingObjectModeNamesTheObject) {
    AssignmentDriver driver;
    driver.Answer({{"click", {"OK"}}});
    auto* observers = Observers();
    ZuCObserverReAssignment dialog(TRUE, _T("Trailer"), observers, scene_->GetMovableBodiesRoot());
    dialog.DoModal();
    EXPECT_EQ(driver.prompt,
              "The following observers are attached to the missing object: Trailer:");
    EXPECT_EQ(dialog.GetPrompt(),
              CString(_T("The following observers are attached to the missing object: Trailer:")));
}

} // namespace
