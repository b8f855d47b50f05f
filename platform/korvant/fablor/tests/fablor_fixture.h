// A private registry (with or without the test error-text library
// registered), a captured message sink and an empty error log per test.
#pragma once

#include "Fablor.h"

#include "korvant_test_paths.h"
#include "win32/messagebox.h"
#include "win32/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fablortest {

// Answers with IDOK at once, so a displayed error does not wait for a user, and keeps the requests
// in the order they came.
class CapturingSink : public korvant::MessageSink {
public:
    int ShowMessageBox(const korvant::MessageBoxRequest& request) override {
        boxes.push_back(request);
        return IDOK;
    }
    void Beep(UINT) override {}
    std::vector<korvant::MessageBoxRequest> boxes;
};

class FablorTest : public ::testing::Test {
protected:
    FablorTest() {
        std::random_device random;
        dir = std::filesystem::temp_directory_path() /
              ("korvant-fablor-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        SetEnv("KORVANT_REGISTRY", (dir / "registry").string());
        // Removes a setting from the surrounding environment, so tests do not write to a log file
        // unless they name one.
        SetEnv("KORVANT_FABLOR_LOG", std::nullopt);
        // The log belongs to the process and would still hold lines from earlier tests.
        korvant::fablor::ClearLog();
    }
    ~FablorTest() override {
        for (auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        // The overload with an error code does not throw for a file-system error, which would end
        // the process from inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void SetEnv(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        // The old value is copied before the change because the pointer from getenv may become
        // invalid with setenv.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    // Must run after the constructor has set KORVANT_REGISTRY. A failed ASSERT leaves only this
    // function, not the calling test.
    static void RegisterTexts(const char* path = KORVANT_FABLOR_TEST_TEXTS) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Drayne\\Fablor\\", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "ErrStringDll31", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(path),
                                 static_cast<DWORD>(std::strlen(path) + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::filesystem::path dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    CapturingSink sink;
    // Declared after sink, so it is built once sink exists and is destroyed before it.
    korvant::ScopedMessageSink scopedSink{sink};
};

} // namespace fablortest
