// The observer assignment dialog answered through the UI driver (the
// scene tests that need it link the component's resources).
#include "scene_fixture.h"

#include "OrbaneRc.h"

AssignmentDriver::AssignmentDriver() {
    // A function-local static, so the resources are set up once per process however many drivers
    // are created.
    static CDynLinkLibrary* resources = ZuInitComponentResources();
    (void)resources;
    korvant::UiDriver::Instance().Install();
    korvant::UiDriver::Instance().Reset();
}

AssignmentDriver::~AssignmentDriver() {
    korvant::UiDriver::Instance().Uninstall();
}

void AssignmentDriver::Answer(std::vector<korvant::UiAction> script) {
    // The script is copied but the driver is captured by pointer, so it must still exist when the
    // dialog opens. The texts are read before playing, as the script may close the dialog.
    korvant::UiDriver::Instance().QueueModal([this, script](HWND dialog) {
        korvant::UiDriver& ui = korvant::UiDriver::Instance();
        prompt = korvant::DescribeWindow(ui.Find("6526", dialog)).text;
        observers = ui.Describe(ui.Find("6527", dialog));
        bodies = ui.Describe(ui.Find("6528", dialog));
        ui.Play(script, dialog);
    });
}

int AssignmentDriver::Shown() const {
    int n = 0;
    for (const std::string& line : korvant::UiDriver::Instance().Log())
        n += line == "modal: Observer Assignment";
    return n;
}
