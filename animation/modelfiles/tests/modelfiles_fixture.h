// A universe per test, a temp folder of the test's own, and the toolkit's
// message output captured into a string.
#pragma once

#include "modelfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class ModelFilesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Write(const std::string& name, const std::string& bytes);
    std::string Read(const std::string& path);
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // The messages since the last call.
    std::string Messages();
    bool Said(const std::string& text) const { return messages_.find(text) != std::string::npos; }

    // Reads a file with the binary reader when its name ends in ".bnff", else
    // with the text reader; merge flag as given.
    WTgeometrylist Load(const std::string& path, FLAG merge = TRUE, WTviewrecord* view = nullptr,
                        float scale = 1.0f);
    void Free(WTgeometrylist& list);

    std::filesystem::path dir_;

public:
    static std::string messages_;
};

// Builds a geometry of the given vertices (x y z triples) and polygons.
WTgeometry* MakeGeometry(const char* name, const std::vector<float>& points,
                         const std::vector<std::vector<int>>& polys, WTmtable* table = nullptr);
