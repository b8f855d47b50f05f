// Ini-style files of the MATLAB interface library: system descriptions
// (CIniFile), the same reader guarded by a mutex held from open to close
// (CSharedIniFile), and the installation's board configuration file
// (CBoardIniFile). The syntax and the result codes are those of the shared
// reader (KorvantIni); this library keeps what it read before a malformed
// line.
//
// Opening a file that does not exist creates it empty, and it opens with no
// sections, unless the caller asks for an existing file only; a file that
// exists but cannot be read gives the open-failure code.
#pragma once

#include "korvantini.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

using IniSection = korvant::ini::Section;

// What Open does with a file that does not exist.
enum class IniMissing { Create, Refuse };

class CIniFile {
public:
    CIniFile() = default;
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;
    virtual ~CIniFile() = default;

    std::int32_t Open(const std::string& path, IniMissing missing = IniMissing::Create);
    // Writes the file back first when write_back is 1; always frees the
    // sections. Returns the write result or 0.
    std::int32_t Close(int write_back);
    std::int32_t FindSection(const IniSection** section, const std::string& name) const;
    // The n-th line (from 1; 0 counts as 1) of the section that starts with
    // key directly followed by "="; value is the text after that "=".
    static std::int32_t GetValue(const IniSection& section, const std::string& key, int n,
                                 std::string& value);

    bool IsOpen() const { return open_; }
    const std::vector<IniSection>& Sections() const { return sections_; }
    // Why the read stopped early, naming the line; empty after a clean read.
    const korvant::ini::ReadProblem& Problem() const { return problem_; }

protected:
    std::int32_t OpenUnlocked(const std::string& path, IniMissing missing);

    std::vector<IniSection> sections_;
    std::string path_;
    bool open_ = false;
    korvant::ini::ReadProblem problem_;
};

class CSharedIniFile : public CIniFile {
public:
    std::int32_t Open(const std::string& path);
    std::int32_t Close(int write_back);
    std::int32_t FirstSection(const IniSection** section) const;
    std::int32_t FindSection(const IniSection** section, const std::string& name) const;
    // Section, then line, then value; the first failing code is returned.
    std::int32_t GetValue(const std::string& section, const std::string& key, int n,
                          std::string& value) const;

private:
    // Held from a successful Open to Close. Recursive, so that a second Open
    // by the holder answers "already open" instead of waiting on itself.
    std::recursive_mutex mutex_;
};

class CBoardIniFile {
public:
    // KORVANT_ROOT + "\Config\Korvant.ini"; 0x80045402 without the variable.
    // A file that cannot be read shows up as a file without sections.
    std::int32_t Open();
    std::int32_t Close();
    bool FindBoardByProcessor(const std::string& processor, std::string& board) const;
    const CSharedIniFile& File() const { return file_; }

private:
    CSharedIniFile file_;
};
