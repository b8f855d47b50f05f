// Networks of processor boards started from topology files: each board
// program runs in its own process, cabled to its neighbours; the test is the
// host and reads and steers them through the board directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "boardhost.h"
#include "hostprotocol_fixture.h"
#include "hostview.h"
#include "korvant_test_paths.h"

namespace {

using namespace std::chrono_literals;

#ifndef MP_PROGRAM
#define MP_PROGRAM "alvor_mp_fwprg"
#endif

constexpr std::uint32_t kArea = 0x26100000; // host memory: staged tables and buffers

class Network {
public:
    explicit Network(const std::string& topology) {
        char t[] = "/tmp/korvant-net-XXXXXX";
        dir_ = ::mkdtemp(t);
        std::ofstream(dir_ + "/net.top") << topology;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            std::string file = dir_ + "/net.top", boards = dir_ + "/boards";
#ifdef PROGRAM_DIR
            // The PowerPC builds of the programs, through their qemu wrappers.
            ::execl(BOARDRUNNER_BIN, BOARDRUNNER_BIN, "--network", file.c_str(), "--directory",
                    boards.c_str(), "--program-dir", PROGRAM_DIR, "--time-limit", "300",
                    static_cast<char*>(nullptr));
#else
            ::execl(BOARDRUNNER_BIN, BOARDRUNNER_BIN, "--network", file.c_str(), "--directory",
                    boards.c_str(), "--time-limit", "300", static_cast<char*>(nullptr));
#endif
            ::_exit(127);
        }
    }
    ~Network() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::filesystem::remove_all(dir_);
    }
    std::string folder(const std::string& name) const {
        return dir_ + "/boards/" + name;
    }

    // Waits until the board publishes a message containing text.
    bool wait_message(const std::string& name, const std::string& text,
                      std::chrono::seconds timeout = 60s) const {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            bsim::HostBoardView v;
            std::string e;
            if (std::filesystem::exists(folder(name) + "/description") &&
                v.open(folder(name), &e)) {
                boardhost::MessageBuffer mb;
                if (boardhost::read_messages(v, &mb, &e)) {
                    for (const auto& m : mb.messages) {
                        if (m.text.find(text) != std::string::npos)
                            return true;
                    }
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    boardhost::LinkTable links(const std::string& name) const {
        bsim::HostBoardView v;
        std::string e;
        boardhost::LinkTable t;
        if (v.open(folder(name), &e))
            boardhost::read_links(v, &t, &e);
        return t;
    }
    // Waits until link l of the board shows partner cpu (127 link: none).
    bool wait_link(const std::string& name, int l, int cpu,
                   std::chrono::seconds timeout = 30s) const {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (links(name).links[l].cpu == cpu)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    std::string dir_;
    pid_t pid_ = -1;
};

const char* kChain = "board alvor1 5001 " MP_PROGRAM " member yes\n"
                     "board alvor2 5002 " MP_PROGRAM " member yes\n"
                     "board alvor3 5003 " MP_PROGRAM " member yes\n"
                     "cable 0:1-1:0\ncable 1:2-2:3\n";

double stamp_seconds(std::uint32_t mat, std::uint32_t mit) {
    return mat * 0.001 + mit * (2.0 / 66000000.0);
}

} // namespace

TEST(MultiprocessorNetwork, ChainSetsUpAndATriggerOfProcessor0StartsTheOthers) {
    Network net(kChain);
    for (const char* b : {"alvor1", "alvor2", "alvor3"})
        ASSERT_TRUE(net.wait_message(b, "passed the barrier")) << b;
    boardhost::LinkTable t1 = net.links("alvor1"), t2 = net.links("alvor2"),
                         t3 = net.links("alvor3");
    EXPECT_TRUE(t1.connected && t2.connected && t3.connected);
    EXPECT_EQ(t1.links[1].serial, 5002);
    EXPECT_EQ(t1.links[1].link, 0);
    EXPECT_EQ(t2.links[0].cpu, 0);
    EXPECT_EQ(t2.links[2].cpu, 2);
    EXPECT_EQ(t2.links[2].link, 3);
    EXPECT_EQ(t3.links[3].cpu, 1);
    EXPECT_EQ(t3.links[0].link, 127);
    EXPECT_TRUE(t2.links[0].signal);

    // Each board's trigger descriptor names it and the system.
    std::vector<std::unique_ptr<hptest::HostBoard>> hosts;
    int cpu = 0;
    for (const char* b : {"alvor1", "alvor2", "alvor3"}) {
        hosts.push_back(std::make_unique<hptest::HostBoard>(net.folder(b), kArea));
        ASSERT_TRUE(hosts.back()->ok()) << hosts.back()->error();
        bsim::HostBoardView v;
        std::string e;
        ASSERT_TRUE(v.open(net.folder(b), &e));
        std::vector<boardhost::Module> modules;
        ASSERT_TRUE(boardhost::read_modules(v, &modules, &e));
        bool found = false;
        for (const auto& m : modules) {
            if (m.id != 4371 || m.memory_size != 144)
                continue;
            std::uint32_t d = v.cfg_base() + m.memory_offset, id = 99, n = 0;
            v.read32(d, &id);
            v.read32(d + 4, &n);
            EXPECT_EQ(id, static_cast<std::uint32_t>(cpu));
            EXPECT_EQ(n, 3u);
            found = true;
        }
        EXPECT_TRUE(found) << b;
        EXPECT_EQ(v.symbol("__ZuMaster").has_value(), cpu == 0) << b;
        EXPECT_TRUE(std::filesystem::exists(net.folder(b) + "/alvor_mp_fwprg.trc"));
        ++cpu;
    }

    // Tables as the host's service-group generator builds them: 75 on
    // processor 0 (rising through a level 0.3 s ahead), 77 and 78 on 1 and 2.
    const std::uint32_t buffer = kArea + 0x1000;
    std::uint32_t level_var = hosts[0]->symbol("mp_i32");
    auto i32_now = static_cast<std::int32_t>(hosts[0]->read(level_var));
    for (int k = 0; k < 3; ++k) {
        hptest::GroupSpec g;
        g.buffer = buffer;
        g.num_samples = 4;
        g.items.direct[1] = {hosts[k]->symbol("mp_u32")};
        g.mask = 1;
        g.trigger_cpu = 0;
        g.type = 6;
        if (k == 0) {
            g.program = hptest::Program::PostTrigger;
            g.address = level_var;
            g.level = i32_now + 300;
        } else {
            g.remote = true;
            g.program = k == 1 ? hptest::Program::PreTrigger : hptest::Program::PostTrigger;
            g.offset = k == 1 ? -2 : 0;
        }
        auto answer = hosts[k]->add_table(hptest::build_group_table(g), 1);
        ASSERT_TRUE(answer.has_value()) << k;
    }
    auto end = std::chrono::steady_clock::now() + 30s;
    bool finished = false;
    while (!finished && std::chrono::steady_clock::now() < end) {
        finished = true;
        for (auto& h : hosts)
            finished = finished && h->read(buffer + 4 * 4) == 1u;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(finished) << "every capture finished";
    double t0 = stamp_seconds(hosts[0]->read(buffer + 48), hosts[0]->read(buffer + 52));
    for (int k = 1; k < 3; ++k) {
        double tk = stamp_seconds(hosts[k]->read(buffer + 48), hosts[k]->read(buffer + 52));
        // CPU 1's pre-trigger starts its capture two samples (1 ms each)
        // before the trigger it received. Each board keeps its own clock,
        // started with its own process, so the stamps agree only to within a
        // few sample periods, and a loaded machine starts the boards further
        // apart (7 ms seen with eight cores busy).
        double earliest = t0 - (k == 1 ? 2 * 0.001 : 0.0) - 0.05;
        EXPECT_GE(tk, earliest) << "CPU " << k << " triggered at " << tk << ", CPU 0 at " << t0;
        EXPECT_LT(tk, t0 + 1.0) << k;
    }

    // A cut cable: both ends lose the partner.
    {
        bsim::HostBoardView v;
        std::string e;
        ASSERT_TRUE(v.open(net.folder("alvor2"), &e));
        ASSERT_TRUE(boardhost::set_link_cut(v, 2, true, &e)) << e;
    }
    EXPECT_TRUE(net.wait_link("alvor3", 3, -1));
    EXPECT_TRUE(net.wait_link("alvor2", 2, -1));
    EXPECT_FALSE(net.links("alvor3").links[3].signal);
}

TEST(MultiprocessorNetwork, ARecordForAnotherProcessorGoesThroughProcessor0sServer) {
    Network net(kChain);
    for (const char* b : {"alvor1", "alvor2", "alvor3"})
        ASSERT_TRUE(net.wait_message(b, "passed the barrier")) << b;
    hptest::HostBoard h0(net.folder("alvor1"), kArea), h1(net.folder("alvor2"), kArea),
        h2(net.folder("alvor3"), kArea);
    ASSERT_TRUE(h0.ok() && h1.ok() && h2.ok()) << h0.error() << h1.error() << h2.error();
    const std::uint32_t word = h2.symbol("mp_host_word");
    ASSERT_NE(word, 0u);
    ASSERT_EQ(word, h0.symbol("mp_host_word")); // one program: one address on every board

    // Into processor 0's queue, for processor 2, two links away: a write and
    // the end of the sequence, which processor 2 answers in its own queue.
    h0.send(7, static_cast<std::int32_t>(word), 0, 0x5A5A, 0, 2); // ZuCMD_WRITEADR
    h0.send(2, 7, 0, 0, 0, 2);                                    // ZuCMD_ENDSEQ, slot 7
    auto answer = h2.wait_ack(7);
    ASSERT_TRUE(answer.has_value()) << "processor 2 ran the records";
    EXPECT_EQ(*answer, 7u);
    EXPECT_EQ(h2.read(word), 0x5A5Au);
    EXPECT_EQ(h0.read(word), 0u) << "not run on processor 0";
    EXPECT_EQ(h1.read(word), 0u) << "not run on the processor between";
    EXPECT_EQ(h1.read(h1.symbol("mp_relayed")), 2u);
    EXPECT_EQ(h2.read(h2.symbol("mp_executed")), 2u);

    // A record for processor 0 itself runs there.
    h0.send(7, static_cast<std::int32_t>(word), 0, 0x77, 0, 0);
    EXPECT_TRUE(h0.sync());
    EXPECT_EQ(h0.read(word), 0x77u);
    EXPECT_EQ(h2.read(word), 0x5A5Au);
}

TEST(MultiprocessorNetwork, APartnerWhoseProgramEndedShowsAsLost) {
    Network net("board alvor1 5001 " MP_PROGRAM " member yes\n"
                "board alvor2 5002 " MP_PROGRAM " member yes\ncable 0:1-1:0\n");
    ASSERT_TRUE(net.wait_message("alvor2", "passed the barrier"));
    ASSERT_TRUE(net.wait_message("alvor1", "passed the barrier"));
    hptest::HostBoard h2(net.folder("alvor2"), kArea);
    h2.write(h2.symbol("mp_end_request"), 1);
    ASSERT_TRUE(net.wait_message("alvor2", "Application terminated."));
    // The partner's alive counter stops; after the unsync time it is lost.
    EXPECT_TRUE(net.wait_link("alvor1", 1, -1));
    EXPECT_TRUE(net.links("alvor1").links[1].signal) << "the cable is still there";
}

TEST(MultiprocessorNetwork, ACrossedCableEndsWithError124) {
    // Processor 1's two cables are plugged in the wrong way round.
    Network net("board alvor1 5001 " MP_PROGRAM " member yes\n"
                "board alvor2 5002 " MP_PROGRAM " member yes\n"
                "board alvor3 5003 " MP_PROGRAM " member yes\n"
                "cable 0:1-1:0 wired 0:1-1:2\ncable 1:2-2:3 wired 1:0-2:3\n");
    // Whichever pair of links synchronises first shows the wrong partner; the
    // board that finds it ends (its partners may then time out instead).
    bool found = false;
    auto end = std::chrono::steady_clock::now() + 60s;
    while (!found && std::chrono::steady_clock::now() < end) {
        for (const char* b : {"alvor1", "alvor2", "alvor3"}) {
            if (net.wait_message(b, " linked with CPU_", 1s)) {
                found = true;
                EXPECT_TRUE(net.wait_message(b, "Application terminated.")) << b;
                break;
            }
        }
    }
    EXPECT_TRUE(found) << "error 124 on one of the boards";
}

TEST(MultiprocessorNetwork, AnAbsentOptionalProcessorIsCutOutAndTheOthersRun) {
    Network net("board alvor1 5001 " MP_PROGRAM " member yes\n"
                "board alvor2 5002 " MP_PROGRAM " member yes\n"
                "board alvor3 5003 " MP_PROGRAM " optional no\n"
                "cable 0:1-1:0\ncable 1:2-2:3\n");
    EXPECT_TRUE(net.wait_message("alvor1", "passed the barrier"));
    EXPECT_TRUE(net.wait_message("alvor2", "passed the barrier"));
    EXPECT_FALSE(net.links("alvor2").links[2].signal);
}

TEST(MultiprocessorNetwork, AnAbsentRequiredProcessorEndsWithError131) {
    Network net("board alvor1 5001 " MP_PROGRAM " member yes\n"
                "board alvor2 5002 " MP_PROGRAM " required no\ncable 0:1-1:0\n");
    EXPECT_TRUE(net.wait_message(
        "alvor1", "zualvor_mp_optional_cpu_reduce(): Required CPU_1 is not present"));
}
