// libFuzzer target: any bytes as the registry file (KORVANT_REGISTRY), read
// as every process of the system reads it: each key walked, each value read,
// then one value written, which writes the whole file back.
#include "korvant_fuzz.h"
#include "win32/registry.h"

#include <cstdlib>
#include <vector>

namespace {

korvant::fuzz::InputFile g_registry(".registry");

// Every subkey and value below an open key; the reader bounds the depth.
void Walk(HKEY key, int depth) {
    if (depth > 600)
        __builtin_trap();
    std::vector<char> name(1024);
    std::vector<BYTE> data(4096);
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG rc =
            RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)
            break;
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        if (RegEnumKeyExA(key, i, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name.data(), 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        Walk(sub, depth + 1);
        RegCloseKey(sub);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("KORVANT_REGISTRY", g_registry.Path().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_registry.Write(data, size);
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                      HKEY_CURRENT_CONFIG})
        Walk(root, 0);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        static const BYTE text[] = "value";
        RegSetValueExA(key, "Written", 0, REG_SZ, text, sizeof text);
        RegCloseKey(key);
    }
    return 0;
}
