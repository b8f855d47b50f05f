/*
 * Checks that removing a type library takes away exactly one version and that the library key goes
 * with the last one. It registers two versions by hand in a temporary registry, removes them one
 * after the other and compares registry dumps in between.
 */
#include "com/typelib.h"
#include "win32/registry.h"

#include "scoped_environment.h"

#include <gtest/gtest.h>

using korvant::testing::ScopedEnv;
using korvant::testing::TempDir;

namespace {

DEFINE_GUID(LIBID_Sample, 0x7B11E0F6, 0x3C00, 0x11D2, 0xB8, 0x90, 0x00, 0x60, 0x97, 0x77, 0x27,
            0xD8);

TEST(TypeLib, UnregisteringRemovesOneVersion) {
    TempDir dir;
    ScopedEnv registry("KORVANT_REGISTRY", dir.file("registry"));
    const char* base = "TypeLib\\{7B11E0F6-3C00-11D2-B890-0060977727D8}";
    // Version parts are hexadecimal in the key name, so 2.a is what major 2 and minor 10 must find
    // below.
    for (const char* version : {"\\1.0\\0\\win32", "\\2.a\\0\\win32"}) {
        const std::string path = std::string(base) + version;
        ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, path.c_str(), REG_SZ, "/x.tlb", 0),
                  ERROR_SUCCESS);
    }
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Sample, 1, 0, 0, SYS_WIN32), S_OK);
    // The second removal finds no 1.0 key and must fail without touching 2.a, which the dump then
    // confirms.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Sample, 1, 0, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(
        korvant::DumpRegistry(HKEY_CLASSES_ROOT, base),
        "[HKEY_CLASSES_ROOT\\TypeLib\\{7B11E0F6-3C00-11D2-B890-0060977727D8}]\n"
        "[HKEY_CLASSES_ROOT\\TypeLib\\{7B11E0F6-3C00-11D2-B890-0060977727D8}\\2.a]\n"
        "[HKEY_CLASSES_ROOT\\TypeLib\\{7B11E0F6-3C00-11D2-B890-0060977727D8}\\2.a\\0]\n"
        "[HKEY_CLASSES_ROOT\\TypeLib\\{7B11E0F6-3C00-11D2-B890-0060977727D8}\\2.a\\0\\win32]\n"
        "@=\"/x.tlb\"\n");
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Sample, 2, 10, 0, SYS_WIN32), S_OK);
    // An empty dump shows that the {libid} key itself went once its last version was removed.
    EXPECT_EQ(korvant::DumpRegistry(HKEY_CLASSES_ROOT, base), "");
}

} // namespace
