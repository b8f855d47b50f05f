// A scene per test (the scene model's fixture) with the component's
// resources in the chain, the axis models beside the "component" and the UI
// driver installed, so the dialogs are worked as a user would.
#pragma once

#include "scene_fixture.h"

#include "mfc/uidriver.h"

#include <string>

class DialogTest : public SceneTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The control of a dialog (or of the active window) by id or caption.
    HWND Control(const std::string& what, HWND window = nullptr);
    std::string Text(const std::string& what, HWND window = nullptr);
    void Play(const std::string& verb, std::vector<std::string> args, HWND window = nullptr);
    // The last line of the driver's log (boxes, refusals).
    std::string LastLog() const;

    korvant::UiDriver& ui = korvant::UiDriver::Instance();
};
