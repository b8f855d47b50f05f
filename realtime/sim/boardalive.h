// Whether a published board still runs: the one answer every host gives.
//
// A board folder names its process in the description's "pid=" line. The
// board is alive while that process exists and is neither a zombie nor on its
// way out (a killed board process keeps its folder, and may stay a zombie
// until its parent collects it).
//
// Small, free of the simulator and header-only, so that the board-access
// stand-ins and every program that carries the board directory share it.
#pragma once

#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bsim {

namespace alive_detail {
// The kernel's flag of a task in its exit path (include/linux/sched.h).
constexpr unsigned long kExiting = 0x4;
} // namespace alive_detail

// The process exists and is neither a zombie nor exiting.
inline bool process_alive(long pid) {
    if (pid <= 0 || pid > INT_MAX)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr)
        return true; // no /proc: the signal check is all there is
    char text[1024];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // "pid (comm) state ppid pgrp session tty tpgid flags ...": the command
    // name may hold spaces and parentheses, so the fields follow the last ')'.
    const char* p = std::strrchr(text, ')');
    if (p == nullptr)
        return true;
    char state = '?';
    unsigned long flags = 0;
    if (std::sscanf(p + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) < 1)
        return true;
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    return (flags & alive_detail::kExiting) == 0;
}

// The whole process id of the description's "pid=" line (one that starts a
// line), 0 when the file has none, or a value out of range.
inline long description_pid(const std::string& description_path) {
    std::FILE* f = std::fopen(description_path.c_str(), "r");
    if (f == nullptr)
        return 0;
    // Only a "pid=" line that holds a whole process id counts: a number out
    // of range must not name another process by truncation.
    long pid = 0;
    char line[256];
    bool line_start = true;
    while (std::fgets(line, sizeof line, f)) {
        const bool at_start = line_start;
        line_start = std::strchr(line, '\n') != nullptr;
        if (!at_start || std::strncmp(line, "pid=", 4) != 0)
            continue;
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(line + 4, &end, 10);
        if (errno == 0 && end != line + 4 && value > 0 && value <= INT_MAX)
            pid = value;
    }
    std::fclose(f);
    return pid;
}

enum class BoardLife {
    Absent, // no board folder (or no description in it)
    Gone,   // the folder is left behind by a process that no longer runs
    Alive,  // its process runs
};

// The life of the board published in folder. A description without a
// "pid=" line counts as alive (a memory-only board has no process).
inline BoardLife board_life(const std::string& folder, long* pid_out = nullptr) {
    const std::string description = folder + "/description";
    std::FILE* f = std::fopen(description.c_str(), "r");
    if (f == nullptr)
        return BoardLife::Absent;
    std::fclose(f);
    const long pid = description_pid(description);
    if (pid_out)
        *pid_out = pid;
    if (pid == 0)
        return BoardLife::Alive;
    return process_alive(pid) ? BoardLife::Alive : BoardLife::Gone;
}

} // namespace bsim
