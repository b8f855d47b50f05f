// libFuzzer target: any bytes as a settings (ini) file, read with both
// policies as the animation's settings object and sarnic's ini reader do.
// A clean read, written back and read again, gives the same sections.
#include "korvant_fuzz.h"
#include "korvantini.h"

namespace {

korvant::fuzz::InputFile g_ini(".ini");

bool SameSections(const std::vector<korvant::ini::Section>& a,
                  const std::vector<korvant::ini::Section>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].lines.size() != b[i].lines.size())
            return false;
        for (std::size_t j = 0; j < a[i].lines.size(); ++j)
            if (a[i].lines[j].text != b[i].lines[j].text)
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvant::ini;
    const std::string& path = g_ini.Write(data, size);
    std::vector<Section> kept;
    korvant::ini::ReadProblem problem;
    if (ReadFile(path, ReadPolicy::KeepReadSections, kept, &problem) != kOk)
        __builtin_trap();
    std::vector<Section> strict;
    const std::int32_t code = ReadFile(path, ReadPolicy::FailOnError, strict, &problem);
    if (code != kOk) {
        if (!strict.empty() || problem.code != code)
            __builtin_trap();
        return 0;
    }
    if (!SameSections(kept, strict))
        __builtin_trap();
    // A carriage return inside a line reads back as the line end it looks like.
    for (const Section& section : strict)
        for (const Line& line : section.lines)
            if (line.text.find('\r') != std::string::npos)
                return 0;
    const std::string written = Format(strict);
    g_ini.Write(reinterpret_cast<const std::uint8_t*>(written.data()), written.size());
    std::vector<Section> again;
    if (ReadFile(path, ReadPolicy::FailOnError, again) != kOk || !SameSections(strict, again))
        __builtin_trap();
    return 0;
}
