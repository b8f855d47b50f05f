// Small helpers of the file data-point tests: a temporary folder per test,
// files written from text, and a point that records what its channel reports.
#pragma once

#include "ZuCChannelMDF.h"
#include "ZuCSimulationDataPoint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kesrana-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = File(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::filesystem::path m_path;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline const char* kHeader2 = "Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 2\nCFRAMES = 0\nENDHEADER\n";

// Twelve numbers of one body on the writer's two lines: translation t, the
// rotation's elements r, r+1, ... .
inline std::string PoseLines(double t, double r) {
    std::string s;
    for (int i = 0; i < 3; ++i)
        s += std::to_string(t + i) + " ";
    for (int i = 0; i < 3; ++i)
        s += std::to_string(r + i) + " ";
    s += "\n";
    for (int i = 3; i < 9; ++i)
        s += std::to_string(r + i) + " ";
    return s + "\n";
}
