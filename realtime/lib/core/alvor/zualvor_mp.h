// Multiprocessor set-up of processor boards joined by optical links: the
// topology and its check, removal of absent optional processors, network
// synchronisation at start, the trigger tree, inter-processor interrupts,
// routing of the global interrupts (sample-rate timer, synchronisation
// lines, time-stamp ticks) along the tree, and the barrier of all processors.
#pragma once

#include <cstdint>

struct mp_target_type {
    std::int32_t cpu_no; // 0..n-1, -1 none, 0x7F00 external, 0x7F01 optional external
    std::int32_t gl_no;  // 0..3, -1 none, 0x7E00 any link
};
struct mp_topology_type {
    mp_target_type target[4];
};
static_assert(sizeof(mp_topology_type) == 32);

inline constexpr std::int32_t MP_CPU_NONE = -1;
inline constexpr std::int32_t MP_CPU_EXT = 0x7F00;
inline constexpr std::int32_t MP_CPU_EXT_OPT = 0x7F01;
inline constexpr std::int32_t MP_GL_ANY = 0x7E00;

inline constexpr std::uint32_t MP_KIND_MEMBER = 0;
inline constexpr std::uint32_t MP_KIND_OPTIONAL = 1;
inline constexpr std::uint32_t MP_KIND_REQUIRED = 2;

extern std::int32_t tessal_cpu_id;
extern std::uint32_t tessal_num_cpus;

char* zualvor_cpu_gl_str(char* buffer, std::int32_t cpu, std::int32_t link);
std::int32_t mp_topology_check(std::int32_t n, const mp_topology_type* topology);
void zualvor_mp_init(std::int32_t n, std::int32_t me, mp_topology_type* topology,
                     std::int32_t attempts, double period, double timeout);
std::int32_t zualvor_mp_xc_init(std::int32_t n, std::int32_t me, mp_topology_type* topology,
                                std::int32_t attempts, double timeout);
void zualvor_mp_optional_cpu_reduce(std::int32_t n, mp_topology_type* topology,
                                    std::uint32_t* kinds);
void zualvor_mp_route_mat();
void zualvor_mp_route_syncin();
void zualvor_mp_route_syncout();
void zualvor_mp_global_srt_init(void (*handler)(), double period);
void zualvor_mp_synchronize();
std::int32_t zualvor_mp_gl_synchronize(std::int32_t n, std::int32_t me, mp_topology_type* topology,
                                       std::int32_t attempts, double timeout);
