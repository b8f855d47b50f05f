// A scene in a universe with one window, a local "Gostrel" library of small
// VRML97 models, the component's options in a registry of the test's own
// and the error-text library registered.
#pragma once

#include "ZuCBodies3DRoot.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCScene3D.h"

#include "win32/messagebox.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class ThrowingOrCapturingSink : public korvant::MessageSink {
public:
    int ShowMessageBox(const korvant::MessageBoxRequest& request) override {
        texts.push_back(request.text);
        if (onShow)
            onShow(request);
        return 1;
    }
    void Beep(UINT) override {}
    std::vector<std::string> texts;
    std::function<void(const korvant::MessageBoxRequest&)> onShow;
};

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string File(const std::string& name) const { return (m_folder / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const;
    void SetOption(const char* name, const std::string& value) const;
    // The library folder "<test>/lib/Gostrel" and its models.
    std::string Library() const { return File("lib/Gostrel"); }
    void AddModel(const std::string& relative) const;
    // Numbers of the errors of main module 31 in the log, in order.
    static std::vector<int> LoggedErrors();
    // A description with the given object sections after the counter line.
    std::string Description(const std::string& counter, const std::string& objects) const;

    std::filesystem::path m_folder;
    ZuCOrbaneDoc m_Doc{ZuCOrbaneDoc::WithoutScene{}};
    std::unique_ptr<ZuCScene3D> m_Scene;
    WTwindow* m_pWindow = nullptr;
    ThrowingOrCapturingSink m_Messages;
    std::unique_ptr<korvant::ScopedMessageSink> m_pSink;
};
