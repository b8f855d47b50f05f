// What the data-path tests share: a registry of their own with Kesrana (the
// kind File), the live test point (the kind Hardware) and the error texts
// registered, motion data files written on demand, and what the error module
// showed.
#pragma once

#include "ZuCSimulationDataChangeObject.h"
#include "ZuCSimulationDataControler.h"
#include "fake_dispatch.h"
#include "testpoint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class DataPathTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the kinds: "File" (Kesrana) and "Hardware" (the test point).
    void RegisterPlugins(bool file = true, bool hardware = true);
    // A motion data file of n frames and b bodies; body i of frame f has
    // translation (f, i, 0.5 f) and the time stamp 0.02 f (f from 1).
    std::string WriteMdf(const std::string& name, int frames, int bodies);
    std::string File(const std::string& name) const { return (m_folder / name).string(); }
    // Log lines of the error module that mention the text.
    static int LogLinesWith(const std::string& text);

    std::filesystem::path m_folder;
    FakeDispatch m_host;
};

// The mode of the last channel settings made in the test point library.
long LivePointLastMode();

// A change object that counts what it is told.
struct CountingChangeObject : ZuCSimulationDataChangeObject {
    void OnDataPointsChanged(int) override { ++lists; }
    void OnModeChanged(int nMode) override { modes.push_back(nMode); }
    void OnPlayerCommandChanged(const CString&, int nCommand) override {
        commands.push_back(nCommand);
    }
    void OnNewFrame(const CString&, ZuCSimulationDataFrame*, unsigned long uIndex) override {
        frames.push_back(uIndex);
    }
    void OnConfigurationChanged(const CString& strText) override {
        texts.emplace_back(CStringA(strText).GetString());
    }
    void OnConfigurationCleared(const CString&) override { texts.emplace_back(); }

    int lists = 0;
    std::vector<int> modes;
    std::vector<int> commands;
    std::vector<unsigned long> frames;
    std::vector<std::string> texts;
};
