// Service groups against a scripted board: options and their check, frames,
// trace lists and record sizes, program words, arming windows, buffer sizes,
// reservation, version checks, install answers, the reading strategies on
// scripted buffer headers, decoding and the MAT stream.
#include "Zucoml32.h"
#include "commands/sarnic_errors.h"
#include "link/cmd_server.h"
#include "matlab/mat.h"
#include "servicegroups/svc_group.h"
#include "servicegroups/svc_io.h"
#include "variables/data_types.h"
#include "win32/clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Handle the scripted board gives for this host. Reserve writes it into the reservation entry it
// takes, so it must differ from 0, which marks a free entry, and from the 99 and 42 that stand for
// other hosts in the tests.
constexpr std::int32_t kHandle = 7;

// A board whose memory, allocator, command answers and version table the
// test scripts.
class ScriptedBoard : public SvcBoardIo {
public:
    // Board memory by byte address, one entry per 32-bit word. Addresses that were not written
    // read as 0, so a test sets just the words it cares about.
    std::map<std::uint32_t, std::uint32_t> mem;
    // Records of all sends in one flat list, in sending order. The bounds between two sends are
    // not kept.
    std::vector<ZuCmdRec> sent;
    std::vector<std::uint32_t> freed;
    std::uint32_t next_alloc = 0x26000000;
    std::uint32_t last_alloc_bytes = 0;
    int locks = 0;
    SvcVersionInfo versions;
    // Answer to a send: queue code and acknowledge value.
    std::function<std::int32_t(const std::vector<ZuCmdRec>&, std::int32_t*)> answer =
        [](const std::vector<ZuCmdRec>& r, std::int32_t* v) {
            *v = r.back().Command == 17 ? 0 : 0;
            return 0;
        };
    // Used when a capture asks again for an acknowledge that did not come in time. With the
    // default the answer stays out; a test sets the code to 0 and late_answer to the table index
    // to let it arrive.
    std::int32_t late_answer_code = CMDQ_TIMEOUT;
    std::int32_t late_answer = -1;

    // Starts with versions that pass CheckVersions for processor 1, so that a test changes just
    // the one entry it wants refused.
    ScriptedBoard() {
        versions.has_hostsvc = true;
        versions.hostsvc_version = 0x0203000F;
        versions.hostsvc_has_extra = true;
        versions.hostsvc_extra0 = 0;
        versions.hostsvc_data_address = 0x27FF1000;
        versions.has_timestamps = true;
        versions.timestamp_version_text = "1.1";
        const auto a = std::bit_cast<std::uint64_t>(0.001);
        const auto b = std::bit_cast<std::uint64_t>(1e-6);
        // For the version text "1.1" the two time factors stand in words 2 to 5 as doubles, high
        // word first. CheckVersions turns them back into 0.001 and 1e-6.
        versions.timestamp_extra = {2,
                                    1000,
                                    std::uint32_t(a >> 32),
                                    std::uint32_t(a),
                                    std::uint32_t(b >> 32),
                                    std::uint32_t(b)};
    }
    std::int32_t FindBoard(const std::string&, std::int32_t* index) override {
        *index = 3;
        return 0;
    }
    std::int32_t Lock(std::int32_t) override {
        ++locks;
        return 0;
    }
    std::int32_t Unlock(std::int32_t) override { return 0; }
    // Looks an address up before reading it, so that reading an unset word gives 0 without adding
    // an entry to the map.
    std::int32_t Read(std::int32_t, std::uint32_t a, std::uint32_t n, std::uint32_t* out) override {
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] = mem.count(a + 4 * i) ? mem[a + 4 * i] : 0;
        return 0;
    }
    std::int32_t Write(std::int32_t, std::uint32_t a, std::uint32_t n,
                       const std::uint32_t* in) override {
        for (std::uint32_t i = 0; i < n; ++i)
            mem[a + 4 * i] = in[i];
        return 0;
    }
    // Hands out rising addresses and does not reuse freed ones. Each step is rounded up to 4 KiB:
    // a request of 1664 bytes moves the next address on by 0x1000. Freed addresses are just noted,
    // so a test can count them.
    std::int32_t Alloc(std::int32_t, std::uint32_t bytes, std::uint32_t* address) override {
        last_alloc_bytes = bytes;
        *address = next_alloc;
        next_alloc += (bytes + 0xFFF) & ~0xFFFu;
        return 0;
    }
    std::int32_t Free(std::int32_t, std::uint32_t address) override {
        freed.push_back(address);
        return 0;
    }
    std::int32_t Send(std::int32_t, VAR_AddrTable*, const std::vector<ZuCmdRec>& r,
                      std::int32_t* result) override {
        // The records are noted before the answer is made, so a send that the test lets fail still
        // shows up in the list.
        sent.insert(sent.end(), r.begin(), r.end());
        return answer(r, result);
    }
    std::int32_t WaitAcknowledge(std::int32_t, VAR_AddrTable*, std::int32_t* result) override {
        *result = late_answer;
        return late_answer_code;
    }
    std::int32_t HostHandle() override { return kHandle; }
    std::int32_t ReadVersions(const std::string&, SvcVersionInfo* out) override {
        *out = versions;
        return 0;
    }
    bool ApplicationPath(std::int32_t, std::string* path) override {
        *path = "/nonexistent.ppc";
        return true;
    }
    // Writes the words to consecutive addresses, 4 bytes apart. An empty list writes nothing.
    void set_words(std::uint32_t a, std::initializer_list<std::uint32_t> w) {
        for (auto v : w) {
            mem[a] = v;
            a += 4;
        }
    }
};

// Puts the scripted board and a fake clock in place of the global ones for one test and puts the
// old ones back afterwards. A group that is local to a test body is destroyed before TearDown
// runs, so whatever its destructor sends still reaches the scripted board.
class ServiceGroups : public ::testing::Test {
protected:
    ScriptedBoard board;
    korvant::FakeClock clock{1000000};
    SvcBoardIo* old = nullptr;
    korvant::Clock* old_clock = nullptr;
    void SetUp() override {
        old = svc_set_io(&board);
        old_clock = korvant::SetClock(&clock);
    }
    void TearDown() override {
        svc_set_io(old);
        korvant::SetClock(old_clock);
    }
    // A capture of processor id `id` (named cpu<id>) in the group.
    CServiceCapture* add(CServiceGroup& g, int id, double step = 0.001) {
        // CheckVersions wants this word to be the processor id less one: id 1 goes with 0 and id 2
        // with 1. It is set before Init so that the version table matches the capture being added.
        board.versions.hostsvc_extra0 = static_cast<std::uint32_t>(id - 1);
        auto* c = new CServiceCapture();
        c->Init(1, step, &g.Options(), id, "CPU" + std::to_string(id), "alvor" + std::to_string(id),
                nullptr);
        // The tests do not delete the capture after handing it to the group. The returned pointer
        // serves to look into it while the group lives.
        g.Store(c);
        return c;
    }
};

// Runs the call and reads the error number out of the exception's text, or gives 0 when nothing is
// thrown. The number is the displayed one, so codes below 100 have to go through shown() before
// they are compared. Exceptions of another type pass through and fail the test.
int error_number(const std::function<void()>& f) {
    try {
        f();
    } catch (const SarnicError& e) {
        int n = 0;
        std::sscanf(e.text.c_str(), "  Sarnic %d", &n);
        return n;
    }
    return 0;
}
// The displayed number of a code (the code plus one below 100).
int shown(int code) {
    // Code 28 is displayed as 29, while 130 stays 130. Tests therefore compare codes from 100 on
    // directly.
    return code < 100 ? code + 1 : code;
}

// The whole name has to match: "service" finds its own id and not that of "ServiceGroup", and
// "services" with one letter more finds none and gives -1.
TEST(ServiceGroupOptions, PropertyNamesCompareWithoutCase) {
    EXPECT_EQ(svc_property_id("ServiceGroup"), 0);
    EXPECT_EQ(svc_property_id("INTERPOLATEBOUNDARYPOINTS"), 19);
    EXPECT_EQ(svc_property_id("service"), 23);
    EXPECT_EQ(svc_property_id("services"), -1);
}

// Each row sets options that cannot stand together, then expects both the error and an option
// already switched back when the error arrives. The last row is switched back silently, without an
// error.
TEST(ServiceGroupOptions, CheckSwitchesBackWhatCannotStand) {
    struct Case {
        std::function<void(CCaptureOptions&)> set;
        int code;
        std::function<bool(const CCaptureOptions&)> after;
    } cases[] = {
        {[](CCaptureOptions& o) { o.trigger_on = 1; }, 32,
         [](auto& o) { return o.trigger_on == 0; }},
        {[](CCaptureOptions& o) {
             // The trigger variable and the output format are set so that neither the first row's
             // conflict (32) nor the third row's (54) is there. That leaves the trigger together
             // with the continuous mode as the cause of 41.
             o.trigger_on = 1;
             o.trigger_variable = std::make_unique<CTraceVar>();
             o.acquisition_mode = 2;
             o.output_format = 1;
         },
         41, [](auto& o) { return o.acquisition_mode == 0; }},
        {[](CCaptureOptions& o) { o.acquisition_mode = 2; }, 54,
         [](auto& o) { return o.Continuous(); }},
        {[](CCaptureOptions& o) { o.start = 2, o.stop = 1; }, 28,
         [](auto& o) { return o.start == 0 && o.stop == 0; }},
        {[](CCaptureOptions& o) { o.num_samples = 100, o.delay = -100; }, 28,
         [](auto& o) { return o.delay == 0; }},
        {[](CCaptureOptions& o) { o.stream_to_disk = 1; }, 0,
         [](auto& o) { return o.stream_to_disk == 0; }},
    };
    for (auto& c : cases) {
        CCaptureOptions o;
        c.set(o);
        // Code 0 stands for "no error" and bypasses shown(), which would turn it into 1.
        EXPECT_EQ(error_number([&] { o.Check(); }), c.code ? shown(c.code) : 0);
        EXPECT_TRUE(c.after(o));
    }
}

TEST_F(ServiceGroups, FramesFromTimesAndFromSamples) {
    CServiceGroup g;
    CServiceCapture* c = add(g, 1);
    // Downsampling 2 on a step of 0.001 s gives 0.002 s per sample. The start 0.0031 / 0.002 =
    // 1.55 is rounded up to 2, the stop 0.01 / 0.002 is 5, and samples 2 to 5 are 4.
    g.Options().downsampling = 2;
    g.Options().start = 0.0031;
    g.Options().stop = 0.01;
    g.RecomputeFramesFromTimes();
    EXPECT_EQ(c->start_sample, 2);
    EXPECT_EQ(c->sample_count, 4);
    g.Options().delay = -5;
    g.Options().num_samples = 100;
    g.RecomputeFramesFromSamples();
    EXPECT_EQ(c->start_sample, -5);
    EXPECT_EQ(c->sample_count, 100);
    // Samples -5 to 94 are the 100 wanted, so the times are -5 x 0.002 and 94 x 0.002. The stop
    // time is that of the last sample, not of the one after it.
    EXPECT_DOUBLE_EQ(c->start_time, -0.01);
    EXPECT_DOUBLE_EQ(c->stop_time, 0.188);
    // A capture with step 0 has no time base of its own, so times cannot be turned into samples
    // until max_samples_per_second is given. With 500 the step is 0.002 s, and downsampling 2
    // makes it 0.004 s.
    CServiceCapture* d = add(g, 2, 0);
    EXPECT_EQ(error_number([&] { g.RecomputeFramesFromTimes(); }), shown(43));
    d->max_samples_per_second = 500;
    g.RecomputeFramesFromTimes();
    EXPECT_EQ(d->start_sample, 1); // 0.0031 / 0.004 rounded up
}

TEST_F(ServiceGroups, TraceListElementsAndRecordSize) {
    CServiceGroup g;
    CServiceCapture* c = add(g, 1);
    int vars = 0, elems = 0;
    // The numbers after the address are the first element and the count: 1 and 3 give elements 1,
    // 2 and 3, at 0x1004, 0x1008 and 0x100C.
    c->Vars().Add(Int32, 0x1000, 1, 3, "a", "cpu1", vars, elems);
    c->Vars().Add(Int32Ptr, 0x2000, 0, 3, "p", "cpu1", vars, elems);
    ASSERT_EQ(c->Vars().Count(SVC_32), 3);
    EXPECT_EQ(c->Vars().Get(SVC_32, 0)->address, 0x1004u);
    EXPECT_EQ(c->Vars().Get(SVC_32, 2)->address, 0x100Cu);
    // Elements of a pointer type keep the pointer's address and carry their place as a byte
    // offset, here 2 x 4 = 8, because the target is known to the board only when it reads the
    // pointer.
    EXPECT_EQ(c->Vars().Get(SVC_32P, 2)->address, 0x2000u);
    EXPECT_EQ(c->Vars().Get(SVC_32P, 2)->offset, 8);
    // Output rows count from 0 through all elements added so far: "a" takes rows 0 to 2, so
    // element 1 of "p" is row 4.
    EXPECT_EQ(c->Vars().Get(SVC_32P, 1)->output_row, 4);
    EXPECT_EQ(vars, 2);
    EXPECT_EQ(elems, 6);
    // A variable with a count of 0 still counts as a variable.
    c->Vars().Add(FloatIeee64, 0x3000, 0, 0, "empty", "cpu1", vars, elems);
    EXPECT_EQ(vars, 3);
    // The 36 is the displayed number itself, not a code that goes through shown().
    EXPECT_EQ(error_number([&] { c->Vars().Add(FloatDSP32, 0, 0, 1, "dsp", "cpu1", vars, elems); }),
              36);

    CServiceCapture* d = add(g, 2);
    d->Vars().Add(Int16, 0x10, 0, 1, "s", "cpu2", vars, elems);
    d->Vars().Add(UInt8, 0x20, 0, 1, "b", "cpu2", vars, elems);
    // Two stamp words take 8 bytes and each small value a 16-bit half, even the 8-bit one. That
    // makes 12 bytes, padded to 16.
    EXPECT_EQ(d->ComputeRecordSize(), 16);
}

// Words of a capture's program, from its first word up to the trailer.
std::vector<std::uint32_t> program_of(CServiceCapture& c, int count, int offset) {
    c.ComputeRecordSize();
    EXPECT_EQ(c.Generate(0x26000000, count, offset), 1);
    std::vector<std::uint32_t> w = c.ProgramWords();
    // The last 16 words are the trailer, the image of the 64-byte buffer header. They are cut off
    // here so that the tests can compare the program words alone.
    w.resize(w.size() - 16);
    return w;
}

// With downsampling 4, the trigger processor's program carries the offset 10 as 40, while the
// remote one carries it as plain 10. For an offset before the trigger, the remote program holds 13
// unscaled, next to 40, which is (23 - 13) x 4.
TEST_F(ServiceGroups, RemoteProgramsCarryTheOffsetWithoutDownsampling) {
    CServiceGroup g;
    CServiceCapture* t = add(g, 1);
    CServiceCapture* r = add(g, 2);
    int vars = 0, elems = 0;
    t->Vars().Add(Int32, 0x1000, 0, 1, "a", "cpu1", vars, elems);
    r->Vars().Add(Int32, 0x2000, 0, 1, "b", "cpu2", vars, elems);
    auto tv = std::make_unique<CTraceVar>();
    tv->type = Int32, tv->address = 0x1000, tv->cpu = "cpu1";
    g.Options().trigger_on = 1;
    g.Options().downsampling = 4;
    g.Options().SetTriggerLevel(5);
    g.SetTriggerVariable(std::move(tv));
    t->SetMask(0x4);
    r->SetMask(0x4);
    const auto tw = program_of(*t, 20, 10);
    // [1, R], [75, R, 0, M, d x o, 0, level, 0, edge, class, bound, 0, -1, -1, P, address], D ...
    const std::vector<std::uint32_t> post = {1,          tw[1],      75, tw[3],  0, 4,          40,
                                             0,          5,          0,  0,      6, 0x7FFFFFFF, 0,
                                             0xFFFFFFFF, 0xFFFFFFFF, 0,  0x1000, 17};
    EXPECT_EQ(std::vector<std::uint32_t>(tw.begin(), tw.begin() + 19), post);
    const auto rw = program_of(*r, 23, 10);
    const std::vector<std::uint32_t> head = {1,  rw[1], 78,         rw[3],      0, 4,
                                             10, 0,     0xFFFFFFFF, 0xFFFFFFFF, 0, 17};
    EXPECT_EQ(std::vector<std::uint32_t>(rw.begin(), rw.begin() + 12), head);
    // Every offset word points at the word after the padded program.
    EXPECT_EQ(rw[1] + 1, rw.size() + 0u);
    // Offsets count from the offset word's own index: the one at index 3 is therefore 2 less than
    // the one at index 1, though both lead to the same end.
    EXPECT_EQ(rw[3] + 3, rw.size() + 0u);
    const auto pre = program_of(*r, 23, -13);
    const std::vector<std::uint32_t> pre_head = {2, pre[1], 77, pre[3],     0,          40, 13,
                                                 0, 0,      4,  0xFFFFFFFF, 0xFFFFFFFF, 17};
    EXPECT_EQ(std::vector<std::uint32_t>(pre.begin(), pre.begin() + 13), pre_head);
    // The remote trailer: ring mode, flags for downsampling, word 11 zero.
    const auto& all = r->ProgramWords();
    const std::uint32_t* tr = all.data() + all.size() - 16;
    EXPECT_EQ(tr[5], 2u);
    EXPECT_EQ(tr[8], 1u);
    EXPECT_EQ(tr[10], 16u);
    EXPECT_EQ(tr[11], 0u);
}

TEST_F(ServiceGroups, UntriggeredProgramTogglesTheReservationOnce) {
    CServiceGroup g;
    CServiceCapture* t = add(g, 1);
    int vars = 0, elems = 0;
    t->Vars().Add(Int16, 0x1000, 0, 1, "s", "cpu1", vars, elems);
    // The empty list sets no word. The reservation table is free here because unset memory reads
    // as 0, so Reserve takes entry 0 and the mask is 1.
    board.set_words(0x27FF1010, {});
    t->Reserve(1);
    ASSERT_EQ(t->Mask(), 1u);
    const auto w = program_of(*t, 10, 0);
    // 18 words, padded with two zeros to 20 before the trailer.
    const std::vector<std::uint32_t> head = {72, w[1], 0, 1, 1, w[5], 71,     w[7], 0, 0,
                                             0,  0,    1, 0, 0, 0,    0x1000, 0,    0, 0};
    EXPECT_EQ(w, head);
    EXPECT_EQ(t->ProgramWords().size(), 20u + 16u);
    // The offset word stands at index 1, and 1 + 19 is 20, the length of the padded program
    // without its trailer.
    EXPECT_EQ(w[1], 19u);
}

// The level is brought into the variable's type, and the bound is the end of that type's range in
// the direction of the edge: the maximum for rising, the minimum for falling. Floats beyond the
// range are held at the largest value, as 1e300 becomes 0x7F7FFFFF. Unsigned levels keep their low
// bits, so 300 in a UInt8 becomes 44. Doubles fill both words, high word first.
TEST_F(ServiceGroups, LevelAndBoundWordsByTypeClass) {
    struct Case {
        std::int32_t type;
        double level;
        bool rising;
        std::uint32_t l1, l2, b1, b2;
    } cases[] = {
        {FloatIeee32, 1.5, true, std::bit_cast<std::uint32_t>(1.5f), 0, 0x7F7FFFFF, 0},
        {FloatIeee32, 1e300, false, 0x7F7FFFFF, 0, 0xFF7FFFFF, 0},
        {FloatIeee64, -2.0, true, 0xC0000000, 0, 0x7FEFFFFF, 0xFFFFFFFF},
        {Int32, -7, false, 0xFFFFFFF9, 0, 0x80000000, 0},
        {Int8, -3, true, 0xFFFFFFFD, 0, 127, 0},
        {Int16Ptr, 300, false, 300, 0, 0xFFFF8000, 0},
        {UInt8, 300, true, 300 & 0xFF, 0, 255, 0},
        {UInt16, 70000, false, 70000 & 0xFFFF, 0, 0, 0},
        {UInt32, 4e9, true, 4000000000u, 0, 0xFFFFFFFF, 0},
    };
    for (const Case& k : cases) {
        CServiceGroup g;
        CServiceCapture* t = add(g, 1);
        int vars = 0, elems = 0;
        t->Vars().Add(Int32, 0x1000, 0, 1, "a", "cpu1", vars, elems);
        auto tv = std::make_unique<CTraceVar>();
        // The offset is set for all rows, but the test expects it in the program just for the
        // pointer types, which have odd type numbers.
        tv->type = k.type, tv->address = 0x1000, tv->cpu = "cpu1", tv->offset = 6;
        g.Options().trigger_on = 1;
        g.Options().trigger_edge = k.rising ? 1 : 0;
        g.Options().SetTriggerLevel(k.level);
        g.SetTriggerVariable(std::move(tv));
        const auto w = program_of(*t, 10, 0);
        EXPECT_EQ(w[8], k.l1) << k.type;
        EXPECT_EQ(w[9], k.l2) << k.type;
        // The edge word runs opposite to the option: a rising edge is option 1 and word 0.
        EXPECT_EQ(w[10], k.rising ? 0u : 1u);
        EXPECT_EQ(w[11], static_cast<std::uint32_t>(k.type & ~1));
        // The lowest bit of the type tells pointer from plain variable. It is taken off for the
        // class word and stored on its own in word 16.
        EXPECT_EQ(w[12], k.b1) << k.type;
        EXPECT_EQ(w[13], k.b2) << k.type;
        EXPECT_EQ(w[16], static_cast<std::uint32_t>(k.type & 1));
        if (k.type & 1) {
            EXPECT_EQ(w[18], 6u);
        }
    }
}

// The trigger processor takes the delay when a trigger is on and offset 0 otherwise, with the
// count unchanged. The others start earlier by one record per processor: the offset is the smaller
// of d and 0, less the processor count, and the count reaches to the same end. For 4 processors, d
// = 10 and n = 100, the offset is -4 and the count 10 + 4 + 100 = 114.
TEST(ServiceCaptureWindow, ArmingWindows) {
    struct Case {
        bool trigger_processor, trigger_on;
        int processors, d, n, offset, count;
    } cases[] = {
        {true, false, 3, 5, 100, 0, 100},   {true, true, 3, -20, 100, -20, 100},
        {false, false, 3, 0, 100, -3, 103}, {false, true, 4, -50, 100, -54, 104},
        {false, true, 4, 10, 100, -4, 114},
    };
    for (const Case& c : cases) {
        int offset = 0, count = 0;
        CServiceCapture::ArmingWindow(c.trigger_processor, c.trigger_on, c.processors, c.d, c.n,
                                      &offset, &count);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(count, c.count);
    }
}

// The records later take the place of the program, so the size is 64 header bytes plus the larger
// of the two: 64 + 20 x 4 = 144, or 64 + 16 x 100 = 1664. The smallest result is 128. 65536
// records of 65536 bytes are 2^32, which 32 bits would wrap to 0; the answer is -1.
TEST(ServiceCaptureWindow, BufferCoversProgramAndRecordsIn64Bits) {
    EXPECT_EQ(CServiceCapture::BufferBytesFor(16, 0, 20), 144);
    EXPECT_EQ(CServiceCapture::BufferBytesFor(8, 1, 4), 128);
    EXPECT_EQ(CServiceCapture::BufferBytesFor(16, 100, 20), 1664);
    EXPECT_EQ(CServiceCapture::BufferBytesFor(4096, 0x100000, 40), -1);
    EXPECT_EQ(CServiceCapture::BufferBytesFor(65536, 65536, 40), -1);
}

TEST_F(ServiceGroups, ReservationTableTakesFreeEntriesOnly) {
    CServiceGroup g;
    CServiceCapture* c = add(g, 1);
    for (int i = 0; i < 32; ++i)
        board.mem[0x27FF1010 + 4 * i] = 99;
    // With all 32 entries held by other hosts the reservation is refused, and none of them may be
    // overwritten in the attempt.
    EXPECT_EQ(error_number([&] { c->Reserve(1); }), 130);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(board.mem[0x27FF1010 + 4 * i], 99u);
    board.mem[0x27FF1010 + 4 * 5] = 0;
    // The result is a bit mask with the index of the entry taken: entry 5 gives 0x20. The entry
    // then holds this host's handle, and the capture has become the trigger processor.
    EXPECT_EQ(c->Reserve(1), 1u << 5);
    EXPECT_EQ(board.mem[0x27FF1010 + 4 * 5], static_cast<std::uint32_t>(kHandle));
    EXPECT_TRUE(c->IsTriggerProcessor());
    // Another host took the entry over in between: it stays that host's.
    board.mem[0x27FF1010 + 4 * 5] = 42;
    c->Release(1u << 5);
    EXPECT_EQ(board.mem[0x27FF1010 + 4 * 5], 42u);
    EXPECT_EQ(c->Mask(), 0u);
}

// The version is judged by more than its leading part: 0x0201000F passes while 0x0201000A does
// not. A wrong processor word gives 129, the other refusals give 128.
TEST_F(ServiceGroups, VersionCheck) {
    struct Case {
        std::uint32_t version;
        std::uint32_t extra0;
        bool timestamps;
        int code;
    } cases[] = {
        {0x0203000F, 0, true, 0},    {0x0201000A, 0, true, 128}, {0x0201000F, 0, true, 0},
        {0x01090000, 0, true, 128},  {0x0200050F, 0, true, 128}, {0x0203000F, 1, true, 129},
        {0x0203000F, 0, false, 128},
    };
    for (const Case& k : cases) {
        CServiceCapture c;
        CCaptureOptions o;
        c.SetOptions(&o);
        c.processor_id = 1;
        SvcVersionInfo v = board.versions;
        v.hostsvc_version = k.version;
        v.hostsvc_extra0 = k.extra0;
        v.has_timestamps = k.timestamps;
        EXPECT_EQ(error_number([&] { c.CheckVersions(v); }), k.code) << std::hex << k.version;
    }
    CServiceCapture c;
    c.processor_id = 1;
    SvcVersionInfo v = board.versions;
    c.CheckVersions(v);
    EXPECT_DOUBLE_EQ(c.factor_first, 0.001);
    EXPECT_DOUBLE_EQ(c.factor_second, 1e-6);
    // The table begins 16 bytes after the data address that the version entry names: 0x27FF1000 +
    // 0x10.
    EXPECT_EQ(c.ReservationTable(), 0x27FF1010u);
    // The version text selects the layout of the factors: "1.0B1" has them as single floats in
    // words 1 and 2, where "1.1" has doubles. A second check replaces the factors of the first.
    v.timestamp_version_text = "1.0B1";
    v.timestamp_extra = {0, std::bit_cast<std::uint32_t>(0.5f),
                         std::bit_cast<std::uint32_t>(0.25f)};
    c.CheckVersions(v);
    EXPECT_DOUBLE_EQ(c.factor_first, 0.5);
    EXPECT_DOUBLE_EQ(c.factor_second, 0.25);
}

// A refusal can come as a negative acknowledge with queue code 0, or as a queue code of its own.
// In each case the board has not taken the table over, so the buffer is freed, once, and the
// capture is not armed.
TEST_F(ServiceGroups, InstallAnswersBecomeErrors) {
    struct Case {
        std::int32_t code, ack;
        int error;
    } cases[] = {{0, -4, 119}, {0, -2, 120}, {16, 0, 116}};
    for (const Case& k : cases) {
        CServiceGroup g;
        CServiceCapture* c = add(g, 1);
        int vars = 0, elems = 0;
        c->Vars().Add(Int32, 0x1000, 0, 1, "a", "cpu1", vars, elems);
        c->SetTriggerProcessor(1);
        // The rows share one board, so frees from earlier rows are dropped before this row is
        // counted.
        board.freed.clear();
        board.answer = [&k](const std::vector<ZuCmdRec>& r, std::int32_t* v) {
            *v = r.back().Command == 17 ? k.ack : 0;
            // Command 17, the install, is the last record of its send even when others precede it.
            // Testing the last one lets all other sends succeed.
            return r.back().Command == 17 ? k.code : 0;
        };
        EXPECT_EQ(error_number([&] { c->Arm(); }), k.error);
        EXPECT_FALSE(c->Armed());
        EXPECT_EQ(board.freed.size(), 1u);
    }
}

// After a timeout the board may still carry out the install and write into the buffer. Freeing it
// then would hand live memory to someone else, so the buffer stays allocated until the outcome is
// known.
TEST_F(ServiceGroups, UnansweredInstallKeepsTheBuffer) {
    CServiceGroup g;
    CServiceCapture* c = add(g, 1);
    int vars = 0, elems = 0;
    c->Vars().Add(Int32, 0x1000, 0, 1, "a", "cpu1", vars, elems);
    c->SetTriggerProcessor(1);
    board.answer = [](const std::vector<ZuCmdRec>& r, std::int32_t* v) {
        *v = 0;
        return r.back().Command == 17 ? CMDQ_TIMEOUT : 0;
    };
    EXPECT_EQ(error_number([&] { c->Arm(); }), 116);
    EXPECT_TRUE(board.freed.empty());
    // The board answers late: the table is taken out, then the buffer freed.
    board.late_answer_code = 0;
    // The late acknowledge is the index of the installed table. Stop has to pass it on as the
    // address of command 18, which takes the table out, before the buffer can go.
    board.late_answer = 3;
    board.answer = [](const std::vector<ZuCmdRec>&, std::int32_t* v) {
        *v = 0;
        return 0;
    };
    c->Stop();
    ASSERT_EQ(board.freed.size(), 1u);
    ASSERT_FALSE(board.sent.empty());
    EXPECT_EQ(board.sent.back().Command, 18);
    EXPECT_EQ(board.sent.back().Adr, 3);
}

TEST_F(ServiceGroups, ArmingLoadsAHeaderThatDoesNotReadAsTriggered) {
    CServiceGroup g;
    CServiceCapture* c = add(g, 1);
    CServiceCapture* r = add(g, 2);
    g.SetTraceVars(
        {SvcVarRow{Int32, 0x1000, 0, 1, "a", "cpu1"}, SvcVarRow{Int32, 0x2000, 0, 2, "b", "CPU2"}});
    // The lead of the remote capture follows this option and not the number of captures in the
    // group: two captures with the option at 3 give offset -3 and count 103.
    g.Options().processor_count = 3;
    g.Options().num_samples = 100;
    g.RecomputeFramesFromSamples();
    EXPECT_EQ(g.Start(), 2);
    ASSERT_TRUE(c->IsTriggerProcessor() || r->IsTriggerProcessor());
    // Either capture may become the trigger processor, so the test asks which one it was and looks
    // at the other.
    CServiceCapture* remote = c->IsTriggerProcessor() ? r : c;
    EXPECT_EQ(remote->ArmingOffset(), -3);
    EXPECT_EQ(remote->ArmingCount(), 103);
    const std::uint32_t a = remote->Buffer();
    // Word 0 of the header is the address of the first record, right behind the 64 header bytes.
    // Word 1 is the end of the record area, here 103 records of 16 bytes further on.
    EXPECT_EQ(board.mem[a], a + 64);
    EXPECT_EQ(board.mem[a + 20], 2u); // ring, pre-trigger part
    EXPECT_EQ(board.mem[a + 4], a + 64 + 103u * remote->RecordSize());
    // The remote install clears stale trigger bits first, in the same send.
    bool ack_before_install = false;
    for (std::size_t i = 0; i + 1 < board.sent.size(); ++i)
        if (board.sent[i].Command == 31 && board.sent[i + 1].Command == 17)
            ack_before_install = true;
    EXPECT_TRUE(ack_before_install);
}

class Reading : public ServiceGroups {
protected:
    // Held by pointer so that TearDown can end the group while the scripted board is still in
    // place. As a plain member it would outlive the switch back to the old board.
    std::unique_ptr<CServiceGroup> group = std::make_unique<CServiceGroup>();
    CServiceGroup& g = *group;
    CServiceCapture* c = nullptr;
    // After Arm: the buffer's address, the address of its first record 64 bytes later, and the
    // record size in bytes. Header words are set through the first: +8 is the write position, +16
    // the end flag, +28 the trigger record and +60 the read limit.
    std::uint32_t a = 0, f = 0, r = 0;
    void TearDown() override {
        group.reset();
        ServiceGroups::TearDown();
    }
    // Arms a single processor with one Int32, which makes records of 16 bytes. Options have to be
    // complete before the frames are computed, and the buffer address exists only after Start. The
    // continuous mode is set together with output format 1, because Check refuses it alone with
    // code 54.
    void Arm(int n, int delay, bool trigger, int continuous = 0) {
        c = add(g, 1);
        g.SetTraceVars({SvcVarRow{Int32, 0x1000, 0, 1, "a", "cpu1"}});
        if (trigger) {
            auto tv = std::make_unique<CTraceVar>();
            tv->type = Int32, tv->address = 0x1000, tv->cpu = "cpu1";
            g.Options().trigger_on = 1;
            g.SetTriggerVariable(std::move(tv));
        }
        g.Options().acquisition_mode = continuous ? 2 : 0;
        g.Options().output_format = continuous ? 1 : 0;
        g.Options().num_samples = n;
        g.Options().delay = delay;
        g.Options().processor_count = 1;
        g.RecomputeFramesFromSamples();
        g.Start();
        a = c->Buffer();
        f = a + 64;
        r = static_cast<std::uint32_t>(c->RecordSize());
    }
    // Fills records k .. k + count - 1 of the data area with stamps k+1.
    void Records(int from, int count) {
        for (int k = from; k < from + count; ++k)
            board.set_words(f + k * r, {std::uint32_t(k + 1), 0, std::uint32_t(k * 10), 0});
    }
};

TEST_F(Reading, LinearStartSampleBeyondTheFrameIsRefused) {
    Arm(200, 0, false);
    // All 200 records are there, so the refusal comes from the start sample lying beyond the frame
    // and not from waiting for data.
    board.mem[a + 8] = f + 200 * r;
    int count = -1;
    EXPECT_EQ(error_number([&] { c->Fetch(201, -1, count); }), shown(28));
}

TEST_F(Reading, LinearCountThatNeverComesTimesOut) {
    Arm(200, 0, false);
    Records(0, 30);
    board.mem[a + 8] = f + 30 * r;
    int count = 50;
    const auto before = GetTickCount64();
    // 50 samples lie within the frame but only 30 are written. Fetch waits more than 5000 ms for
    // the rest before it gives up, and the capture remains readable: the next request for 20 is
    // met from what is there.
    EXPECT_EQ(error_number([&] { c->Fetch(0, 50, count); }), 139);
    EXPECT_GT(GetTickCount64() - before, 5000u);
    count = 20;
    const auto block = c->Fetch(0, 20, count);
    ASSERT_EQ(count, 20);
    EXPECT_EQ(block[0], 1u);
    // The block is the raw records in words: record 19 starts at word 76, and its value follows
    // the two stamp words.
    EXPECT_EQ(block[(19 * r) / 4 + 2], 190u);
}

TEST_F(Reading, PreTriggerRingWindowAndStartSample) {
    // The frame begins 20 samples before the trigger. With the trigger at slot 10 of a ring of 100
    // that is slot 90, which is also where writing ended.
    Arm(100, -20, true);
    // 100 records in the ring; the trigger record at slot 10.
    board.mem[a + 20] = 0;
    board.mem[a + 28] = f + 10 * r;
    board.mem[a + 16] = 1;
    board.mem[a + 8] = f + 90 * r; // the window's end: 80 records after the trigger
    Records(0, 100);
    int count = -1;
    const auto block = c->Fetch(15, -1, count);
    // Window start 10 slots before the end; start sample 15 is slot 4.
    ASSERT_GT(count, 0);
    // Start samples count from 1, so 15 skips 14 records: 90 + 14 wraps to slot 4, whose stamp is
    // 5. Of the 100 records, 86 are left.
    EXPECT_EQ(block[0], 5u);
    EXPECT_EQ(count, 86);
}

TEST_F(Reading, HeaderAddressOutsideTheBufferIsAFault) {
    Arm(10, 0, false);
    // The write position comes from board memory and is checked against the buffer before it is
    // used for a read. This one lies far behind the 10 records.
    board.mem[a + 8] = a + 0x100000;
    int count = -1;
    EXPECT_EQ(error_number([&] { c->Fetch(0, -1, count); }), 300);
}

TEST_F(Reading, ContinuousKeepsTheReadLimitInWordFifteen) {
    Arm(50, 0, false, 1);
    Records(0, 20);
    board.mem[a + 8] = f + 20 * r;
    int count = 10;
    c->Fetch(0, 10, count);
    ASSERT_EQ(count, 10);
    // The read limit names the last record taken, not the next one: after records 0 to 9 it is the
    // address of record 9.
    EXPECT_EQ(board.mem[a + 60], f + 9 * r);
    // The end flag is normal for a single frame but an error for a continuous capture, which also
    // stops being armed.
    board.mem[a + 16] = 1;
    count = -1;
    EXPECT_EQ(error_number([&] { c->Fetch(0, -1, count); }), shown(50));
    EXPECT_FALSE(c->Armed());
}

TEST_F(Reading, RecordsWithoutTimeStampsStopTheCapture) {
    Arm(10, 0, false);
    // Both stamp words with all bits set mean that the record was written without a time stamp.
    // Such data cannot be placed in time, so Fetch raises 137 and ends the capture.
    board.set_words(f, {0xFFFFFFFF, 0xFFFFFFFF, 1, 0});
    board.mem[a + 8] = f + r;
    int count = -1;
    EXPECT_EQ(error_number([&] { c->Fetch(0, -1, count); }), 137);
    EXPECT_FALSE(c->Armed());
}

TEST_F(Reading, MatrixOfACountBeyondTheFrameHoldsTheSamplesThereAre) {
    Arm(10, 0, false);
    Records(0, 10);
    board.mem[a + 8] = f + 10 * r;
    board.mem[a + 16] = 1;
    // The matrix has one column per sample, with the time in row 0 and the value in row 1. Asking
    // for 25 of 10 samples is no error; the last value sits at index 2 x 9 + 1.
    const SvcFetchResult res = g.Fetch(0, 25);
    ASSERT_TRUE(res.is_matrix);
    EXPECT_EQ(res.rows, 2);
    // No zero columns after the tenth: they would read as samples at time 0.
    ASSERT_EQ(res.columns, 10);
    ASSERT_EQ(res.matrix.size(), 20u);
    EXPECT_EQ(res.matrix[2 * 9 + 1], 90.0);
}

// Classes of 16 and 8 bits share words, one half each, high half first, without starting a new
// word per class. So -2 and 200 share a word, and -1 is in the high half of the next. The 8-bit
// values sit in the low byte of their half, and the signed one is extended from there. The two
// leading stamp words give no output.
TEST(ServiceGroupDecode, HalvesRunAcrossTheSmallClasses) {
    CTraceVarList vars;
    int v = 0, e = 0;
    vars.Add(FloatIeee64, 0, 0, 1, "d", "c", v, e);
    vars.Add(FloatIeee32, 0, 0, 1, "f", "c", v, e);
    vars.Add(UInt32, 0, 0, 1, "u", "c", v, e);
    vars.Add(Int16, 0, 0, 1, "s", "c", v, e);
    vars.Add(UInt8, 0, 0, 1, "b", "c", v, e);
    vars.Add(Int8, 0, 0, 1, "i", "c", v, e);
    const auto dbl = std::bit_cast<std::uint64_t>(-2.5);
    const std::uint32_t rec[] = {0,
                                 0,
                                 std::uint32_t(dbl >> 32),
                                 std::uint32_t(dbl),
                                 std::bit_cast<std::uint32_t>(0.75f),
                                 0xFFFFFFFF,
                                 0xFFFE00C8,
                                 0x00FF0000};
    std::vector<double> out;
    svc_decode_record(vars, rec, out);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], -2.5);
    EXPECT_EQ(out[1], 0.75);
    EXPECT_EQ(out[2], 4294967295.0);
    EXPECT_EQ(out[3], -2);
    EXPECT_EQ(out[4], 200);
    EXPECT_EQ(out[5], -1);
}

TEST_F(ServiceGroups, StreamNamesFollowTheProcessor) {
    // The process id keeps runs at the same time from sharing a directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("svc_stream_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "run_cpu1.mat").string();
    {
        // The file as the experiment information leaves it.
        mxArray* info = mxCreateDoubleScalar(1);
        mxSetName(info, "cpu1_experiment_info");
        MATFile* m = matOpen(file.c_str(), "w");
        ASSERT_NE(m, nullptr);
        matPutArray(m, info);
        matClose(m);
        mxDestroyArray(info);
    }
    CServiceGroup g;
    CServiceCapture* c = add(g, 1);
    int vars = 0, elems = 0;
    c->Vars().Add(FloatIeee64, 0x1000, 0, 1, "x", "cpu1", vars, elems);
    c->file_name = file;
    c->InitStream();
    // 3 MiB in appends of 1 MiB: two rows of 8 bytes, 65536 columns each.
    std::vector<double> block(2 * 65536);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = double(i);
    for (int k = 0; k < 3; ++k)
        c->AppendStream(block.data(), 65536, 2);
    MATFile* m = matOpen(file.c_str(), "r");
    ASSERT_NE(m, nullptr) << matGetErrorMessage();
    std::vector<std::pair<std::string, std::size_t>> seen;
    while (mxArray* a = matGetNextArray(m)) {
        seen.emplace_back(mxGetName(a), mxGetN(a));
        mxDestroyArray(a);
    }
    matClose(m);
    // Three variables are expected: the information and two of data. Two appends of 1 MiB fill the
    // first data variable with 131072 columns; the third opens a new one, numbered _1, with the
    // remaining 65536.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].first, "cpu1_rt_data");
    EXPECT_EQ(seen[1].second, 131072u);
    EXPECT_EQ(seen[2].first, "cpu1_rt_data_1");
    EXPECT_EQ(seen[2].second, 65536u);
    std::filesystem::remove_all(dir);
}

// The board link's own Send and WaitAcknowledge reach each processor through
// its command server; the selected board's queue words stay as they were, so
// that the selected board's next command goes into its own queue.
TEST(ServiceGroupBoardLink, ProcessorSendsKeepTheSelectedBoardsQueueWords) {
    const std::string dir = ::testing::TempDir() + "svc_queue_words_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    // Writes a small symbol map and loads it as an address table. The pointer stays null if
    // loading fails, which is why both tables are checked before use.
    auto table_of = [&](const char* name, const char* map) {
        const std::string path = dir + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(map, f);
        std::fclose(f);
        VAR_AddrTable* table = nullptr;
        EXPECT_EQ(VAR_init_addr_table(path.c_str(), &table), 0);
        return table;
    };
    VAR_AddrTable* selected =
        table_of("selected.map",
                 "27ff0048 D __cfg_CQP\n27ff004c D __cfg_AQP\n20001000 T master_cmd_server_init\n");
    // The queue symbols lie at other addresses than in the first map, so queue words taken over
    // from this table would show in the comparisons below.
    VAR_AddrTable* other =
        table_of("other.map",
                 "27ff0100 D __cfg_CQP\n27ff0104 D __cfg_AQP\n20001000 T master_cmd_server_init\n");
    ASSERT_TRUE(selected && other);
    // Sets the link's queue words from the selected table. The sends below go through the real
    // board link and not the scripted one.
    ASSERT_EQ(link_find_cmd_server(selected), 0);
    SvcBoardIo io;
    std::int32_t result = 0;
    EXPECT_EQ(io.Send(-1, other, {}, &result), CMDQ_OK);
    EXPECT_EQ(link_cmd_queue_word(), 0x27ff0048u);
    EXPECT_EQ(link_ack_queue_word(), 0x27ff004cu);
    // The result does not matter here, since no board answers. What counts is that the queue words
    // are back in place after the call.
    io.WaitAcknowledge(-1, other, &result);
    EXPECT_EQ(link_cmd_queue_word(), 0x27ff0048u);
    EXPECT_EQ(link_ack_queue_word(), 0x27ff004cu);
    // The queue words came from the selected table, so they are cleared before it is disposed and
    // no later test starts with them.
    link_clear_cmd_server();
    VAR_dispose_addr_table(selected);
    VAR_dispose_addr_table(other);
    std::filesystem::remove_all(dir);
}

} // namespace
