// libFuzzer target: any bytes as a MAT file, read the ways the file-type
// plug-ins and sarnic read one: every variable in order, every header, the
// directory and each variable by name.
#include "korvant_fuzz.h"
#include "matlab/mat.h"

#include <string>
#include <vector>

namespace {

korvant::fuzz::InputFile g_mat(".mat");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = g_mat.Write(data, size);
    MATFile* file = matOpen(path.c_str(), "r");
    if (!file)
        return 0;
    std::vector<std::string> names;
    while (mxArray* array = matGetNextArray(file)) {
        if (const char* name = mxGetName(array))
            names.emplace_back(name);
        mxDestroyArray(array);
    }
    matClose(file);

    file = matOpen(path.c_str(), "r");
    if (!file)
        __builtin_trap(); // the same file opened a moment ago
    while (mxArray* header = matGetNextArrayHeader(file))
        mxDestroyArray(header);
    int count = 0;
    if (char** dir = matGetDir(file, &count))
        mxFree(dir);
    for (const std::string& name : names)
        if (mxArray* array = matGetVariable(file, name.c_str()))
            mxDestroyArray(array);
    matClose(file);
    return 0;
}
