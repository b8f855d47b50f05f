// The MEX command table: command names and their ids, and which handler
// column a call takes.
#pragma once

#include <cstdint>

struct CommandRow {
    char name[32];
    std::int32_t id;
};

constexpr int command_count = 50;
extern const CommandRow command_table[command_count];

// Id of the command named (case-insensitive), or -1.
int command_lookup(const char* name);

// Which handler column serves a call.
enum class DispatchColumn { SingleBoard, System103, OtherSystem };
DispatchColumn dispatch_column(int mp_mode, int system_type);

// getapplinfo takes its system form in multiprocessor mode or with arguments.
bool getapplinfo_system_form(int mp_mode, int argument_count);
