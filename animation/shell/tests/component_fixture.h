// The component inside the headless desk: a registry of its own, the
// component, its error texts and the file data point registered, message
// boxes and beeps caught, and motion data files written on request.
#pragma once

#include "HostDesk.h"

#include "win32/messagebox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class ComponentSink : public korvant::MessageSink {
public:
    int ShowMessageBox(const korvant::MessageBoxRequest& request) override {
        boxes.push_back(request.text);
        if (onBox)
            onBox();
        return IDOK;
    }
    void Beep(UINT type) override { beeps.push_back(type); }
    std::vector<std::string> boxes;
    std::vector<UINT> beeps;
    std::function<void()> onBox;
};

class ComponentTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    std::string File(const std::string& name) const { return (m_folder / name).string(); }
    static HRESULT Register(const char* library);
    // Registers the component (and the file data point unless told not to).
    void RegisterAll(bool withFilePoint = true);
    // A motion data file: body i of frame k at (k, 10 i, 0.5 k), turned by
    // k x 10 degrees about Z.
    std::string WriteMdf(const std::string& name, int frames, int bodies);
    // A settings file with the file data point as the active source of that file.
    std::string WriteConfiguration(const std::string& name, const std::string& mdf);
    // A scene-tool scene of that many cars ("Car<i>_MOV") of the local
    // "Gostrel" library, which the main options name with a temporary folder.
    std::string WriteSceneTool(const std::string& name, int bodies);
    // An experiment settings file that binds car i to the motion data's body i.
    std::string WriteSceneSettings(const std::string& name, int bodies);
    // Loads the component into the desk.
    void Load();
    // Calls a member of the component object by DISPID.
    HRESULT Invoke(DISPID id, std::vector<VARIANT> args, VARIANT* result = nullptr);
    HRESULT Notify(LONG_PTR code, LONG_PTR value1 = 0, LONG_PTR value2 = 0);

    std::filesystem::path m_folder;
    ComponentSink m_sink;
    std::unique_ptr<korvant::ScopedMessageSink> m_sinkScope;
    std::unique_ptr<korvant::hostdesk::HostDesk> m_desk;
};
