// Linking a prepared capture into the board's service mechanism: host-service
// tables through the command server (commands 17 and 18) on host-service
// boards, instance entries of the trace-service structure on the older
// signal-processor boards.
#pragma once

#include <cstdint>
#include <string>

// 0 installed; 1 nothing staged or group full; 2 not sent or acknowledged;
// 3 group not available; 4 invalid group; 5 board memory exhausted.
std::int32_t hostsvc_install(std::int32_t board, int i);
// 1 removed; 0 nothing installed, sending failed or the board refused.
std::int32_t hostsvc_remove(std::int32_t board, int i);

// After an installation that timed out the board may still act on the queued
// command later. True once the board has answered (a late table is removed
// again) so that the staged buffer may be freed; false when it never did.
bool hostsvc_settle_late_install(std::int32_t board, int i);

// Older boards: the trace-service structure, edited word by word.
std::int32_t svctable_locate(std::int32_t board, std::uint32_t* s, std::uint32_t* ni,
                             std::uint32_t* ns);
std::int32_t svctable_install(int service, std::uint32_t code, std::int32_t* slot, std::uint32_t* s,
                              std::int32_t board, std::uint32_t* ni, std::uint32_t* ns);
std::int32_t svctable_deactivate(int service, int k, std::uint32_t s, std::int32_t board,
                                 std::uint32_t ni, std::uint32_t ns);
std::int32_t svctable_remove(int service, int k, std::uint32_t s, std::int32_t board,
                             std::uint32_t ni, std::uint32_t ns);

// The map file of an application: its extension (the last '.' from the second
// character on) replaced by ".map".
std::string svctable_map_path(const std::string& application);
