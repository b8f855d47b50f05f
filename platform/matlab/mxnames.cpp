// mxSetName/mxGetName over a table keyed by the array's address. Octave has
// no such functions, and code written for the MATLAB 5 MAT-file interface
// names an array before matPutArray and asks for the name after
// matGetNextArray, so the name lives here for the array's lifetime.
#include "mxnames.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct NameTable {
    std::mutex lock;
    std::unordered_map<const mxArray*, std::string> names;
};

NameTable& table() {
    // Never destroyed: arrays may be named or destroyed from static destructors
    // of other libraries after this one's statics are gone.
    static NameTable* instance = new NameTable;
    return *instance;
}

} // namespace

namespace korvant::mx {

void forgetName(const mxArray* array) {
    if (array == nullptr)
        return;
    NameTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.names.erase(array);
}

void forgetNamesRecursively(const mxArray* array) {
    if (array == nullptr)
        return;
    forgetName(array);
    if (mxIsStruct(array)) {
        const size_t count = mxGetNumberOfElements(array);
        const int fields = mxGetNumberOfFields(array);
        for (size_t i = 0; i < count; ++i)
            for (int f = 0; f < fields; ++f)
                forgetNamesRecursively(mxGetFieldByNumber(array, static_cast<mwIndex>(i), f));
        return;
    }
    if (mxIsCell(array)) {
        const size_t count = mxGetNumberOfElements(array);
        for (size_t i = 0; i < count; ++i)
            forgetNamesRecursively(mxGetCell(array, static_cast<mwIndex>(i)));
    }
}

size_t namedArrayCount() {
    NameTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.names.size();
}

} // namespace korvant::mx

extern "C" void mxSetName(mxArray* array, const char* name) {
    if (array == nullptr)
        return;
    NameTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (name == nullptr || *name == '\0') {
        t.names.erase(array);
        return;
    }
    t.names[array] = name;
}

extern "C" const char* mxGetName(const mxArray* array) {
    if (array == nullptr)
        return "";
    NameTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.names.find(array);
    // The text stays valid until the array is renamed or destroyed: map nodes
    // do not move when the table grows.
    return it == t.names.end() ? "" : it->second.c_str();
}
