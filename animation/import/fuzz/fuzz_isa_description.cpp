// libFuzzer target of the scene description importer's reader: the bytes
// are a ".scn" file, read through the settings-file reader and taken apart
// into objects as the importer does, and every object's fields go through
// the transform the importer composes.
#include "ZuIsaDescription.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path =
        "/tmp/fuzz_isa_description_" + std::to_string(::getpid()) + ".scn";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    ZuCIniAccessObject ini;
    if (ini.Open(CString(path.c_str())) == 0) {
        long counter = 0;
        std::vector<ZuTIsaObject> objects;
        ZuReadIsaObjects(ini, counter, objects);
        for (const ZuTIsaObject& o : objects) {
            WTm4 m;
            ZuIsaObjectTransform(o.strTrans, o.strRot, o.strScale, o.strScaleOr, o.strCenter, m);
        }
        ini.Close(0);
    }
    std::remove(path.c_str());
    return 0;
}
