// Probe program of the prototyping unit's simulator profile: started through
// the profile's minimal start (no start-up code of its own), it does the
// system controller's reset handshake, asks the controller for its version,
// takes the host interrupt (line 3) through the unit's interrupt controller,
// and counts its background passes until the host ends it. Host tools read
// the boot firmware's configuration section and version table meanwhile.
#include "bigendian.h"
#include "boardprogram.h"
#include "cendra/cendra_devices.h"
#include "cpu.h"
#include "hwaccess.h"
#include "symbols.h"

namespace {
using bsim::be_u32;

bsim::BoardVariable<be_u32> probe_state("probe_state");
bsim::BoardVariable<be_u32> probe_end_request("probe_end_request");
bsim::BoardVariable<be_u32> probe_passes("probe_passes");
bsim::BoardVariable<be_u32> probe_sysctl_version("probe_sysctl_version");
bsim::BoardVariable<be_u32> probe_host_interrupts("probe_host_interrupts");

constexpr std::uint32_t kFlags = bsim::cendra::kIntcBase + 0x406;
constexpr std::uint32_t kMask = bsim::cendra::kIntcBase + 0x40E;
constexpr std::uint32_t kLine = bsim::cendra::kIntcBase + 0x41E;

void wait_mailbox(std::uint16_t upper) {
    while ((bsim::hw_read16(bsim::cendra::kMailbox) & 0xFF00) != upper)
        bsim::poll();
}

std::uint8_t transaction(std::uint16_t word) {
    bsim::hw_write16(bsim::cendra::kMailbox, word);
    wait_mailbox(word & 0xFF00);
    std::uint8_t answer = bsim::hw_read16(bsim::cendra::kMailbox) & 0xFF;
    bsim::hw_write16(bsim::cendra::kMailbox, 0);
    wait_mailbox(0);
    return answer;
}

void external_interrupt() {
    std::uint16_t line = bsim::hw_read16(kLine) & 0x1F;
    if (line == 0)
        return;
    bsim::hw_write16(kFlags, static_cast<std::uint16_t>(1u << (line - 1)));
    bsim::sync();
    if (line == bsim::cendra::kLineHost)
        probe_host_interrupts = probe_host_interrupts->load() + 1;
}

int probe_main() {
    transaction(0x6200);
    transaction(0x6000);
    probe_sysctl_version = transaction(0xF000);
    bsim::set_vector_entry(0x500, external_interrupt);
    bsim::hw_write16(kFlags, 0xFFFF);
    bsim::hw_write16(kMask, static_cast<std::uint16_t>(~(1u << (bsim::cendra::kLineHost - 1))));
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
    probe_state = 1u;
    std::uint32_t passes = 0;
    while (probe_end_request->load() == 0) {
        probe_passes = ++passes;
        bsim::poll();
    }
    probe_state = 2u;
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return boardprogram::board_program_main(
        argc, argv, {"cendra_sim_probe", probe_main, nullptr, &boardprogram::cendra_board()});
}
