/*
 * Gives each component test a private folder and registry, and writes the input files that the
 * tests feed to the component. The order is SetUp, then RegisterAll, then Load, because Load finds
 * the component by its registered ProgID; Invoke and Notify use the desk that Load creates. The
 * file writers put their output in the folder made by SetUp and return the full path.
 * WriteSceneTool also stores options in the registry, so it too relies on SetUp having redirected
 * it.
 */
#include "component_fixture.h"

#include "win32/registry.h"

#include <utility>

#include <fstream>

#include "dispatchtools.h"

#include "com/hresult.h"
#include "korvant_test_paths.h"
#include "win32/modules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

void ComponentTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orbane-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the folder's name is known only after this call and
    // m_folder is set from the changed string.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    ::setenv("KORVANT_REGISTRY", File("registry").c_str(), 1);
    ::unsetenv("KORVANT_FABLOR_LOG");
    ::unsetenv("KORVANT_ROOT");
    m_sinkScope = std::make_unique<korvant::ScopedMessageSink>(m_sink);
}

void ComponentTest::TearDown() {
    // The desk goes first, while message boxes are still caught and its files still exist. The
    // folder goes last, and the error code keeps a failed removal from throwing.
    m_desk.reset();
    m_sinkScope.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

HRESULT ComponentTest::Register(const char* library) {
    HMODULE module = LoadLibraryA(library);
    if (module == nullptr)
        return E_FAIL;
    // A library without this export counts as a failure. The result is kept before FreeLibrary,
    // since the function can't be called once the module is gone.
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    const HRESULT hr = reg ? reg() : E_FAIL;
    FreeLibrary(module);
    return hr;
}

void ComponentTest::RegisterAll(bool withFilePoint) {
    // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
    // failure.
    ASSERT_EQ(Register(KORVANT_TRELMIST), S_OK);
    if (withFilePoint) {
        ASSERT_EQ(Register(KORVANT_KESRANA), S_OK);
    }
    ASSERT_EQ(Register(KORVANT_ORBANE), S_OK);
}

std::string ComponentTest::WriteMdf(const std::string& name, int frames, int bodies) {
    const std::string path = File(name);
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = %d\nCFRAMES = %d\nENDHEADER\n", bodies,
                 frames);
    // Frames count from 1 and are 0.02 s apart, so frame 3 is at 0.06 s.
    for (int k = 1; k <= frames; ++k) {
        std::fprintf(f, "Time: %f s\n", 0.02 * k);
        const double a = k * 10.0 * 3.14159265358979 / 180.0;
        // Each body gets its position and then a rotation matrix row by row, broken over two
        // lines. Frame 3, body 1 is "3 10 1.5 0.866025 -0.5 0" and "0.5 0.866025 0 0 0 1", a turn
        // of 30 degrees.
        for (int i = 0; i < bodies; ++i)
            std::fprintf(f, "%d %d %g %g %g 0\n%g %g 0 0 0 1\n", k, 10 * i, 0.5 * k, std::cos(a),
                         -std::sin(a), std::sin(a), std::cos(a));
    }
    std::fclose(f);
    return path;
}

std::string ComponentTest::WriteConfiguration(const std::string& name, const std::string& mdf) {
    const std::string path = File(name);
    std::FILE* f = std::fopen(path.c_str(), "w");
    // The value of SIMDATAPOINT1 has to equal the name of the section that follows, which carries
    // the path of the motion file.
    std::fprintf(f,
                 "[Orbane.SIMULATIONDATAPOINTMANAGER]\nVersion=1\nNumberOfPoints=1\n"
                 "SIMDATAPOINT1=SIMULATIONDATAPOINT.File\n\n"
                 "[SIMULATIONDATAPOINT.File]\nVersion=1\nChannelType=MDF\nChannelStream=%s\n"
                 "CommunicationMode=SOURCE\nNumberOfPoints=0\n",
                 mdf.c_str());
    std::fclose(f);
    return path;
}

std::string ComponentTest::WriteSceneTool(const std::string& name, int bodies) {
    std::filesystem::create_directories(File("Gostrel/vehicles"));
    std::filesystem::create_directories(File("temp"));
    std::ofstream(File("Gostrel/vehicles/car.wrl"))
        << "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\n"
           "  coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n  coordIndex [ 0 1 2 -1 ] } }\n";
    for (const auto& [option, value] :
         {std::pair{"3DLibPath", File("Gostrel")}, std::pair{"TempPath", File("temp")}}) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Vistrel\\Main Options\\", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            continue;
        // The size includes the terminating zero, as REG_SZ data should.
        RegSetValueExA(key, option, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }
    std::ofstream scene(File(name));
    scene << "#VRML V2.0 utf8\n";
    // Site names count from 1 and object names from 0: the first car is Car$1 with the name
    // Car0_MOV. Only the tail of the path, from Gostrel on, matches the car.wrl written above.
    for (int i = 0; i < bodies; ++i)
        scene << "DEF Car$" << i + 1 << "_object_site_ Transform {\n"
              << "  # _object_name_ \"Car" << i << "_MOV\"\n"
              << "  # _params_ _url_=C:\\Scenes\\Gostrel\\vehicles\\car.wrl\n}\n";
    return File(name);
}

std::string ComponentTest::WriteSceneSettings(const std::string& name, int bodies) {
    std::ofstream settings(File(name));
    settings << "[Scene Settings]\nVERSION=1\n";
    // The names must equal those in WriteSceneTool. Sections count from 1 but data indexes from 0,
    // so MOVABLEBODY_2 binds Car1_MOV to body 1.
    for (int i = 0; i < bodies; ++i)
        settings << "\n[MOVABLEBODY_" << i + 1 << "]\nName=Car" << i
                 << "_MOV\nSimulationDataIndex=" << i << "\n";
    return File(name);
}

void ComponentTest::Load() {
    m_desk = std::make_unique<korvant::hostdesk::HostDesk>();
    ASSERT_EQ(m_desk->LoadComponent("Orbane.Component"), S_OK) << m_desk->LastError();
}

HRESULT ComponentTest::Invoke(DISPID id, std::vector<VARIANT> args, VARIANT* result) {
    // IDispatch expects the last argument first. Reversing here lets callers list arguments in
    // their declared order.
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    VARIANT ignored;
    VariantInit(&ignored);
    const HRESULT hr =
        m_desk->Component()->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                    &params, result ? result : &ignored, nullptr, nullptr);
    VariantClear(&ignored);
    // Arguments passed by value are used up by the call, so a text argument can't be passed twice.
    // Those by reference point at the caller's variables and are left alone. A result, if asked
    // for, is the caller's to clear.
    for (VARIANT& arg : args)
        if (!(arg.vt & VT_BYREF))
            VariantClear(&arg);
    return hr;
}

HRESULT ComponentTest::Notify(LONG_PTR code, LONG_PTR value1, LONG_PTR value2) {
    return m_desk->Notify(code, value1, value2);
}
