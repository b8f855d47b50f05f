// korvant_orbane_play: the animation component inside the headless desk,
// playing a motion data file into a scene on the desk's idle calls.
//
//   korvant_orbane_play --scene SCENE.wrl --settings SCENE.esd --library DIR --temp DIR
//                       --mdf FILE.mdf [--idle N] [--minimised] [--register LIBRARY]...
//
// Registers the component, the file data-point plug-in and the error texts
// from the build's library folder (and any further libraries named), loads
// "Orbane.Component",
// sets the component's "InitialStreaming" to 0 (the player then reads the
// file frame by frame), hands it a settings file that makes the file data
// point the source of the motion data file (notification 203), opens the
// scene-tool file through the component's experiment support (the desk opens
// it through the component's document template; the scene is converted and
// imported from the "Gostrel" library DIR, with the temporary folder DIR),
// hands it the experiment settings file that binds the bodies to the motion
// data (the experiment's file notification), starts the player (command 38714) and runs N idle
// turns (default 1000). Prints the universe frames rendered (the toolkit's
// frame count: one per idle step that rendered) and in how many of the
// views' windows a picture was drawn, every movable body's final pose, what
// the component showed, and unloads it.
#include "cli.h"
#include "dispatchtools.h"
#include "orbane_host.h"
#include "selfregister.h"

#include "HostDesk.h"
#include "com/hresult.h"
#include "win32/modules.h"
#include "win32/registry.h"
#include "wt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using korvant::hostdesk::CallByName;
using korvant::hostdesk::LongArg;
using korvant::hostdesk::RefArg;

const char* const kUsage =
    "usage: korvant_orbane_play --scene SCENE.wrl --settings SCENE.esd --library DIR --temp DIR\n"
    "                           --mdf FILE.mdf [--idle N] [--minimised] [--register LIBRARY]...\n"
    "  --scene SCENE.wrl     the scene-tool file to open\n"
    "  --settings SCENE.esd  the experiment settings file binding the bodies to the data\n"
    "  --library DIR         the \"Gostrel\" 3-D object library\n"
    "  --temp DIR            the temporary folder of the scene conversion\n"
    "  --mdf FILE.mdf        the motion data file to play\n"
    "  --idle N              idle turns of the desk (0 to 1000000, default 1000)\n"
    "  --minimised           runs with the desk's window minimised\n"
    "  --register LIBRARY    registers a further plug-in (a library path)\n"
    "  -h, --help            this text\n";

int Usage(const std::string& message) {
    return korvant::cli::UsageError("korvant_orbane_play", message, kUsage);
}

} // namespace

int main(int argc, char** argv) {
    std::string scene, mdf, settings, library, temp;
    std::vector<std::string> libraries;
    long turns = 1000;
    bool minimised = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--minimised") {
            minimised = true;
            continue;
        }
        if (korvant::cli::IsHelp(arg))
            return korvant::cli::Help(kUsage);
        if (!korvant::cli::OneOf(arg, {"--scene", "--mdf", "--settings", "--library", "--temp",
                                       "--register", "--idle"}))
            return Usage("unknown option " + arg);
        if (i + 1 >= argc)
            return Usage(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--scene") {
            scene = value;
        } else if (arg == "--mdf") {
            mdf = value;
        } else if (arg == "--settings") {
            settings = value;
        } else if (arg == "--library") {
            library = value;
        } else if (arg == "--temp") {
            temp = value;
        } else if (arg == "--register") {
            libraries.push_back(value);
        } else if (arg == "--idle") {
            char* end = nullptr;
            turns = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || turns < 0 || turns > 1000000)
                return Usage("--idle expects a whole number from 0 to 1000000, not \"" + value +
                             "\"");
        } else {
            return Usage("unknown argument \"" + arg + "\"");
        }
    }
    if (scene.empty() || mdf.empty() || settings.empty() || library.empty() || temp.empty())
        return Usage("--scene, --settings, --library, --temp and --mdf are needed");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(mdf, ec))
        return Usage("no motion data file \"" + mdf + "\"");
    if (!std::filesystem::is_regular_file(scene, ec))
        return Usage("no scene file \"" + scene + "\"");
    if (!std::filesystem::is_regular_file(settings, ec))
        return Usage("no settings file \"" + settings + "\"");
    mdf = std::filesystem::absolute(mdf, ec).string();
    scene = std::filesystem::absolute(scene, ec).string();
    settings = std::filesystem::absolute(settings, ec).string();
    korvant::orbanehost::SetMainOption("3DLibPath",
                                       std::filesystem::absolute(library, ec).string());
    korvant::orbanehost::SetMainOption("TempPath", std::filesystem::absolute(temp, ec).string());

    std::string error;
    if (!korvant::tools::RegisterOwnLibraries({"Trelmist", "Kesrana", "Orbane"}, error)) {
        std::cerr << "korvant_orbane_play: " << error << "\n";
        return 1;
    }
    for (const std::string& library : libraries)
        if (!korvant::tools::RegisterLibrary(library, error)) {
            std::cerr << "korvant_orbane_play: " << error << "\n";
            return 1;
        }

    // The settings file that makes the file data point the source.
    std::string config = (std::filesystem::temp_directory_path() / "orbane-play-XXXXXX").string();
    const int fd = ::mkstemp(config.data());
    if (fd < 0) {
        std::cerr << "korvant_orbane_play: cannot create a settings file in "
                  << std::filesystem::temp_directory_path() << "\n";
        return 1;
    }
    ::close(fd);
    {
        std::ofstream out(config);
        out << "[Orbane.SIMULATIONDATAPOINTMANAGER]\nVersion=1\nNumberOfPoints=1\n"
               "SIMDATAPOINT1=SIMULATIONDATAPOINT.File\n\n"
               "[SIMULATIONDATAPOINT.File]\nVersion=1\nChannelType=MDF\nChannelStream="
            << mdf << "\nCommunicationMode=SOURCE\nNumberOfPoints=0\n";
    }

    // The player reads the file frame by frame as it polls it online, one
    // frame per idle call, instead of streaming it into a buffer first.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      "SOFTWARE\\Korvant\\Vistrel\\Components\\Orbane.Component", 0, KEY_WRITE,
                      &key) == ERROR_SUCCESS) {
        const DWORD streaming = 0;
        RegSetValueExA(key, "InitialStreaming", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&streaming), sizeof streaming);
        RegCloseKey(key);
    }

    int status = 0;
    {
        korvant::hostdesk::HostDesk desk;
        desk.Application().m_MainWnd.SetIconic(minimised);
        if (FAILED(desk.LoadComponent("Orbane.Component"))) {
            std::cerr << "korvant_orbane_play: " << desk.LastError() << "\n";
            std::filesystem::remove(config, ec);
            return 1;
        }
        std::cout << "loaded Orbane.Component\n";
        desk.Notify(208); // the experiment is loaded: rendering on
        desk.Notify(203, reinterpret_cast<LONG_PTR>(config.c_str()));
        IDispatch* component = desk.Component();
        CDocument* document = nullptr;
        if (korvant::orbanehost::ExperimentFile(component, scene, true) == 1)
            document = korvant::orbanehost::FirstDocument(component);
        if (document == nullptr) {
            std::cerr << "korvant_orbane_play: the scene \"" << scene << "\" did not open\n";
            status = 1;
        } else if (!korvant::orbanehost::ExperimentFileNotification(component, settings)) {
            std::cerr << "korvant_orbane_play: the settings \"" << settings << "\" did not load\n";
            status = 1;
        } else {
            CallByName(component, "OnCmdMsg", {LongArg(38714), LongArg(0), LongArg(0), LongArg(0)});
            const int calls = desk.RunIdle(static_cast<int>(turns));
            // The toolkit counts a frame for every idle step that rendered,
            // whether or not a window drew a picture: say both.
            int windows = 0, drawn = 0;
            if (WTuniverse_exists())
                for (WTwindow* w = WTuniverse_getwindows(); w; w = WTwindow_next(w)) {
                    ++windows;
                    drawn += WTwindow_getframecount(w) > 0 ? 1 : 0;
                }
            std::cout << "idle calls " << calls << " rendered "
                      << (WTuniverse_exists() ? WTuniverse_getframecount() : 0)
                      << " universe frames, pictures drawn in " << drawn << " of " << windows
                      << " windows\n";
            int index = 0;
            for (const auto& body : korvant::orbanehost::ScenePoses(document)) {
                const auto& m = body.m;
                std::printf("body %d %s pose %.3f %.3f %.3f heading %.1f\n", index++,
                            body.name.c_str(), m[12], m[13], m[14],
                            std::atan2(m[1], m[0]) * 180.0 / 3.14159265358979);
            }
        }
        desk.UnloadComponent();
        std::cout << "unloaded Orbane.Component\n";
        for (const std::string& line : desk.outputWindow)
            std::cout << "output: " << line << "\n";
        for (const auto& n : desk.received)
            std::cout << "notification from " << n.sender << ": code " << n.code << " values "
                      << n.value1 << " " << n.value2 << "\n";
        for (const std::string& line : korvant::fablor::LogEntries())
            std::cout << "error log: " << line << "\n";
    }
    std::filesystem::remove(config, ec);
    return status;
}
