// Helpers of the interpreter tests: a temporary folder with the registry in
// it, the error-text library registered, message boxes captured, and the
// error numbers the error module logged.
#pragma once

#include "win32/messagebox.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class CapturedMessages : public korvant::MessageSink {
public:
    int ShowMessageBox(const korvant::MessageBoxRequest& request) override {
        texts.push_back(request.text);
        return 1;
    }
    void Beep(UINT) override {}
    std::vector<std::string> texts;
};

class PythonTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string File(const std::string& name) const { return (m_folder / name).string(); }
    std::string Read(const std::string& path) const;
    void Write(const std::string& path, const std::string& text) const;
    // The component's "Main Options" value "TempPath".
    void SetTempPath(const std::string& path) const;
    // Error numbers of sub-module 31.5 in the error module's log, in order.
    static std::vector<int> LoggedErrors();

    std::filesystem::path m_folder;
    CapturedMessages m_Messages;
    korvant::ScopedMessageSink* m_pSink = nullptr;
};
