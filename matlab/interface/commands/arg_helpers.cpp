/*
 * Builds and checks file names with POSIX calls, signalling failure by an empty string, false or 0
 * rather than raising an error.
 */
#include "arg_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {
constexpr std::size_t max_path = 255;
}

std::string get_current_dir() {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf))
        return {};
    std::string dir = buf;
    // The root directory already ends in a slash and stays "/", while "/home" becomes "/home/".
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\'))
        dir += '/';
    return dir.size() > max_path ? std::string() : dir;
}

bool make_full_path(const std::string& name, std::string& path) {
    path.clear();
    std::string full;
    if ((name.size() > 1 && name[1] == ':') || (!name.empty() && name[0] == '/'))
        full = name;
    else
        full = get_current_dir() + name;
    if (full.size() > max_path)
        return false;
    path = full;
    return true;
}

int file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

std::string map_path_from_application(const std::string& application) {
    // The whole path is searched for upper case first, so "/x.ppc/y.PPC" becomes "/x.ppc/y.map";
    // whatever follows the match is dropped.
    auto pos = application.find(".PPC");
    if (pos == std::string::npos)
        pos = application.find(".ppc");
    if (pos == std::string::npos)
        return application;
    return application.substr(0, pos) + ".map";
}
