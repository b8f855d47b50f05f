/*
 * Sets up and clears away what a dialog test works on, and forwards lookups, texts and actions to
 * the one shared UI driver.
 */
#include "dialogs_fixture.h"

#include "OrbaneRc.h"
#include "korvant_test_paths.h"

#include <filesystem>

void DialogTest::SetUp() {
    SceneTest::SetUp();
    // The component's resources join the test program's chain once.
    static CDynLinkLibrary* resources = ZuInitComponentResources();
    (void)resources;
    // Overwriting matters when a model is already in the folder: copy_file would otherwise throw.
    for (const char* model : {"Coorsys_BlueBody_wrl2.wrl", "Coorsys_RedBody_wrl2.wrl"})
        std::filesystem::copy_file(std::filesystem::path(KORVANT_AXIS_MODELS) / model, dir_ / model,
                                   std::filesystem::copy_options::overwrite_existing);
    ui.Install();
    ui.Reset();
}

void DialogTest::TearDown() {
    // The driver goes before the scene, the reverse of the order in SetUp.
    ui.Uninstall();
    SceneTest::TearDown();
    // The universe went; its holder and mouse sensor go with it.
    ZuCWTKUniverse::Release();
}

HWND DialogTest::Control(const std::string& what, HWND window) {
    return ui.Find(what, window);
}

std::string DialogTest::Text(const std::string& what, HWND window) {
    return korvant::DescribeWindow(Control(what, window)).text;
}

void DialogTest::Play(const std::string& verb, std::vector<std::string> args, HWND window) {
    ui.Play(korvant::UiAction{verb, std::move(args)}, window);
}

std::string DialogTest::LastLog() const {
    // Calling back() on an empty vector is undefined, so an empty log gives an empty text.
    return ui.Log().empty() ? std::string() : ui.Log().back();
}
