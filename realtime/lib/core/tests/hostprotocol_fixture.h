// Host-protocol tests: a board program with the command server and the host
// services runs in a child process and publishes itself in a private board
// directory; the test plays the host through the board's memory file, the
// way the host's interface library does (command records, acknowledges,
// service tables staged in board memory, capture buffers read back).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostview.h"

namespace hptest {

struct BoardOptions {
    // Sets the server up for two CPUs and registers a mailbox for CPU 2, so
    // that records with DestProcId 1 are forwarded.
    bool mailbox = false;
};

// Words of host-visible test data in the board program.
inline constexpr std::uint32_t kAreaBytes = 0x10000;
inline constexpr std::uint32_t kVarWords = 64;

class HostBoard {
public:
    explicit HostBoard(BoardOptions options = {});
    // A host of a board that runs already (published in folder): tables are
    // staged at area, and the board is taken as alive while published.
    HostBoard(const std::string& folder, std::uint32_t area);
    ~HostBoard();
    HostBoard(const HostBoard&) = delete;
    HostBoard& operator=(const HostBoard&) = delete;

    // False (with the reason in error()) when the board did not come up.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    std::uint32_t symbol(const char* name) const;
    std::uint32_t read(std::uint32_t addr) const;
    void write(std::uint32_t addr, std::uint32_t value);
    std::vector<std::uint32_t> read_words(std::uint32_t addr, std::uint32_t n) const;
    void write_words(std::uint32_t addr, const std::vector<std::uint32_t>& words);

    // Board addresses of the test area (capture buffers, staged tables), the
    // test variables and the board's mailbox of CPU 2.
    std::uint32_t area(std::uint32_t byte_offset = 0) const { return area_ + byte_offset; }
    std::uint32_t var(std::uint32_t index) const { return vars_ + 4 * index; }
    std::uint32_t mailbox() const { return mailbox_; }
    std::uint32_t trigger_array() const;
    std::uint32_t host_service_struct() const;
    std::uint32_t ack_queue() const;
    std::uint32_t cmd_queue() const;

    // Queues one record (waiting while the queue is full).
    void send(std::int32_t command, std::int32_t adr = 0, std::int32_t ofs = 0,
              std::int32_t outp = 0, std::int32_t val = 0, std::int32_t dest = 0);
    // Waits for a non-zero answer in the slot, clears it and returns it;
    // nullopt after the time-out.
    std::optional<std::uint32_t> wait_ack(std::uint32_t slot);
    // Code 2 through slot 49: true once every record queued before it ran.
    bool sync();
    // Stages the table in the test area at stage_offset and installs it;
    // returns the answer (nullopt on time-out).
    std::optional<std::uint32_t> add_table(const std::vector<std::uint32_t>& table,
                                           std::int32_t group, std::uint32_t slot = 1,
                                           std::uint32_t stage_offset = 0xF000);
    std::optional<std::uint32_t> remove_table(std::int32_t instance, std::int32_t group,
                                              std::uint32_t slot = 1);
    // Runs n interpreter passes of a group, with the current time stamp or
    // with none.
    bool pass(std::uint32_t group, bool with_ts = false, int n = 1);
    // Still running (not ended or crashed)?
    bool alive();
    // Waits until the word holds the value; false after the time-out.
    bool wait_for(std::uint32_t addr, std::uint32_t value);

private:
    pid_t pid_ = -1;
    bool attached_ = false;
    std::string dir_;
    bool ok_ = false;
    std::string error_;
    bsim::HostBoardView view_;
    std::uint32_t control_ = 0, area_ = 0, vars_ = 0, mailbox_ = 0;
    std::uint32_t write_index_ = 0;
};

// --- service tables as the host's generators build them ---

// Traced elements by size class, in record order: 8, 8 through a pointer, 4,
// 4 through a pointer, 2, 2 through a pointer, 1, 1 through a pointer.
struct TraceItems {
    std::vector<std::uint32_t> direct[4];                           // 8, 4, 2, 1 bytes
    std::vector<std::pair<std::uint32_t, std::int32_t>> pointer[4]; // pointer variable, offset
    std::uint32_t payload() const;
};

enum class Program { Untriggered, PreTrigger, PostTrigger, Continuous };

// Trigger types of the capture-instance generator, by the opcode base.
struct Trigger {
    std::uint32_t base = 4; // 4 Int32, 8 FloatIeee32, 12 UInt32, 18 FloatIeee64, 22 Int16, ...
    bool rising = true;
    double level = 0;
    std::uint32_t address = 0;
    std::int32_t offset = 0; // pointer types
};

struct CaptureSpec {
    Program program = Program::Untriggered;
    std::uint32_t buffer = 0; // capture area: header, then samples
    int num_samples = 4;
    int delay = 0;
    int downsampling = 1;
    bool time_stamping = false;
    TraceItems items;
    Trigger trigger;
};

std::uint32_t record_size(const CaptureSpec& spec);
// The capture-instance generator: header count 8, read position at
// buffer + 60.
std::vector<std::uint32_t> build_instance_table(const CaptureSpec& spec);

// The service-group generator (time-stamped capture, header count 16): its
// trigger processor's programs with the general triggers and signal, and the
// other processors' remote-trigger programs.
struct GroupSpec {
    Program program = Program::Untriggered;
    bool remote = false; // a processor that waits for another one's trigger
    std::uint32_t buffer = 0;
    int num_samples = 4;
    int offset = 0;
    int downsampling = 1;
    TraceItems items;
    std::uint32_t type = 6; // 2, 4, 6, 8, 10, 14, 16, 18
    bool pointer = false;
    bool rising = true;
    double level = 0;
    std::uint32_t address = 0;
    std::int32_t pointer_offset = 0;
    std::uint32_t mask = 1;
    std::uint32_t trigger_cpu = 0; // trigger processor id - 1
};
std::uint32_t group_record_size(const GroupSpec& spec);
std::vector<std::uint32_t> build_group_table(const GroupSpec& spec);

} // namespace hptest
