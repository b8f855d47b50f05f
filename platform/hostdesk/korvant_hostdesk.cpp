// korvant_hostdesk: runs one component inside the headless host desk.
//
//   korvant_hostdesk [--register LIBRARY]... --component PROGID
//                    [--experiment ROOT] [--minimised] [--idle N]
//                    [--notify CODE[:VALUE1[:VALUE2]]]...
//
// Registers the libraries (their DllRegisterServer), loads the component,
// sends the notifications in order with N idle turns after each (and once
// before the first), unloads the component and prints what it showed: lines
// of the output window, status-bar panes, notifications it sent, files it
// added to the experiment, and the error log.
#include "HostDesk.h"

#include "win32/messagebox.h"
#include "win32/modules.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Options {
    std::vector<std::string> libraries;
    std::string progId;
    std::string experiment;
    bool useExperiment = false;
    bool minimised = false;
    int idle = 1;
    std::vector<std::vector<long>> notifications;
};

bool ParseNumber(const std::string& text, long& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

bool ParseArguments(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](std::string& value) {
            if (i + 1 >= argc) {
                error = arg + " expects a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        std::string value;
        if (arg == "--minimised") {
            options.minimised = true;
            continue;
        }
        if (!next(value))
            return false;
        if (arg == "--register") {
            options.libraries.push_back(value);
        } else if (arg == "--component") {
            options.progId = value;
        } else if (arg == "--experiment") {
            options.experiment = value;
            options.useExperiment = true;
        } else if (arg == "--idle") {
            long turns = 0;
            if (!ParseNumber(value, turns) || turns < 0 || turns > 1000000) {
                error = "--idle expects a whole number from 0 to 1000000, not \"" + value + "\"";
                return false;
            }
            options.idle = static_cast<int>(turns);
        } else if (arg == "--notify") {
            std::vector<long> fields;
            std::size_t start = 0;
            for (;;) {
                const std::size_t colon = value.find(':', start);
                long number = 0;
                if (!ParseNumber(value.substr(start, colon - start), number)) {
                    error = "--notify expects CODE[:VALUE1[:VALUE2]] in whole numbers, not \"" +
                            value + "\"";
                    return false;
                }
                fields.push_back(number);
                if (colon == std::string::npos)
                    break;
                start = colon + 1;
            }
            if (fields.size() > 3) {
                error = "--notify takes at most a code and two values: \"" + value + "\"";
                return false;
            }
            fields.resize(3, 0);
            options.notifications.push_back(fields);
        } else {
            error = "unknown argument \"" + arg + "\"";
            return false;
        }
    }
    if (options.progId.empty()) {
        error = "--component PROGID is required";
        return false;
    }
    return true;
}

HRESULT Register(const std::string& library, std::string& error) {
    // A path given on the command line means that file, wherever the desk runs.
    std::error_code ignored;
    const std::string path = std::filesystem::absolute(library, ignored).string();
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load \"" + library + "\"";
        return E_FAIL;
    }
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    const HRESULT hr = reg ? reg() : E_FAIL;
    FreeLibrary(module);
    if (reg == nullptr)
        error = "\"" + library + "\" has no DllRegisterServer";
    else if (FAILED(hr))
        error = "registering \"" + library + "\" failed";
    return hr;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseArguments(argc, argv, options, error)) {
        std::cerr << "korvant_hostdesk: " << error << "\n";
        return 2;
    }
    for (const std::string& library : options.libraries)
        if (FAILED(Register(library, error))) {
            std::cerr << "korvant_hostdesk: " << error << "\n";
            return 1;
        }
    korvant::hostdesk::HostDesk desk;
    korvant::hostdesk::ExperimentState* experiment = nullptr;
    if (options.useExperiment) {
        experiment = &desk.EnableExperiment();
        experiment->rootDirectory = options.experiment;
    }
    desk.Application().m_MainWnd.SetIconic(options.minimised);
    int status = 0;
    if (FAILED(desk.LoadComponent(options.progId))) {
        std::cerr << "korvant_hostdesk: " << desk.LastError() << "\n";
        status = 1;
    } else {
        std::cout << "loaded " << options.progId << "\n";
        int calls = desk.RunIdle(options.idle);
        for (const auto& n : options.notifications) {
            desk.Notify(n[0], n[1], n[2]);
            calls += desk.RunIdle(options.idle);
        }
        std::cout << "idle calls " << calls << "\n";
        desk.UnloadComponent();
        std::cout << "unloaded " << options.progId << "\n";
    }
    for (const auto& bar : desk.toolBars) {
        std::cout << "toolbar " << bar.name << ":";
        for (UINT id : bar.ids)
            std::cout << " " << id;
        std::cout << "\n";
    }
    for (const std::string& menu : desk.menus)
        std::cout << (menu.empty() ? "menu bar: removed\n" : "menu bar:\n" + menu);
    if (!desk.navigatorTab.empty())
        std::cout << "navigator tab: " << desk.navigatorTab << "\n";
    for (const std::string& line : desk.outputWindow)
        std::cout << "output: " << line << "\n";
    for (const auto& pane : desk.statusBar)
        std::cout << "status pane " << pane.id << ": " << pane.text << "\n";
    for (const auto& n : desk.received) {
        std::cout << "notification from " << n.sender << ": code " << n.code;
        if (n.code == 7)
            std::cout << " help file \"" << n.helpFile << "\" id " << n.value2 << "\n";
        else
            std::cout << " values " << n.value1 << " " << n.value2 << "\n";
    }
    for (const std::string& request : desk.terminationRequests)
        std::cout << "termination requested by " << request << "\n";
    if (experiment)
        for (const auto& file : experiment->files)
            std::cout << "experiment file: " << file.path << " (" << file.progId << ")\n";
    for (const std::string& line : korvant::fablor::LogEntries())
        std::cout << "error log: " << line << "\n";
    return status;
}
