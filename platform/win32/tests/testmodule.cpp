// A small library for the module tests: exports by name and by ordinal, and
// loads other libraries from its own place in the file system.
#include "win32/modules.h"

extern "C" int TestModuleAnswer() {
    return 42;
}

extern "C" int TestModuleTwice(int value) {
    return 2 * value;
}

extern "C" HMODULE TestModuleLoad(const char* name) {
    return LoadLibraryA(name);
}

extern "C" HMODULE TestModuleSelf() {
    return KorvantThisModule();
}

KORVANT_ORDINAL_TABLE(KORVANT_ORDINAL(1, TestModuleAnswer), KORVANT_ORDINAL(7, TestModuleTwice));

#include "win32/version.h"

KORVANT_VERSION_INFO({{2, 5, 300, 7}, {2, 5, 0, 0}, "2.5", "Test module", "TestModule"});
