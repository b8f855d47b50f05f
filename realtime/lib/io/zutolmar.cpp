/*
 * Brings up the link to an ECU interface unit through words of a memory both sides access, then
 * runs commands, error polling and data exchange over it. zutolmar_init finds the board's slot,
 * waits for the connection, performs the keyword handshake and ends by reading the unit's version
 * record into the module tree. That last step needs the handle already filled, as it sends a
 * command and names the entries by slot and channel. Later calls pass the same handle. Failures
 * mostly end the program through fail or exit, while zutolmar_cmd_send returns result codes.
 */
#include "zutolmar.h"

#include "alvor/zualvor_gl.h"
#include "alvor/zualvor_info.h"
#include "alvor/zualvor_int.h"
#include "alvor/zualvor_mp.h"
#include "cpu.h"
#include "elog.h"
#include "hostsvc.h"
#include "hostsvc_remote.h"
#include "mastserv.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zuesquin.h"
#include "zuflash_service.h"
#include "zukelb.h"
#include "zumsg.h"
#include "zustd.h"
#include "zutolmar_dpm.h"
#include "zutolmar_keywords.h"
#include "zuts.h"
#include "zuvcm.h"

zutolmar_handle_type zutolmarhandle[2][16];
// Indexed by slot, then by channel number minus one. A 1 tells zutolmar_keyword_clear which
// channels have host keyword words to zero at exit.
std::uint16_t zutolmar_init_flag[16][2];

using zutolmar_dpm::fail;
using zutolmar_dpm::rd;
using zutolmar_dpm::rd_stable;
using zutolmar_dpm::wr;

namespace {

constexpr std::uint32_t kBoardType = 30; // ECU interface board in the base table
// Marks slot and channel pairs zutolmar_init has already taken on; nothing here resets it, so
// set-up runs once per pair.
std::uint8_t g_set_up[16][2];
// One counter for each of the two handshake waits, kept across channels and handshake restarts.
std::uint32_t g_pass_counter[2];

// One pass of the background work while set-up waits for the unit, so that
// the host keeps being served.
void background_pass(std::uint32_t wait) {
    t_HostServiceStruct* hs = hsvc_host_service_record();
    if (tessal_num_cpus > 1)
        hsvc_remote_trigger_dispatch();
    if (hs != nullptr)
        hs->ServiceAvailability = std::uint32_t(hs->ServiceAvailability) | 1u;
    hsvc_service_interpreter(0, nullptr);
    if (tessal_num_cpus > 1)
        hsvc_local_trigger_dispatch();
    master_cmd_server();
    zualvor_gl_background_scan();
    // The counter must reach 1000 before the temperature is read, so from zero, 1000 passes only
    // count and the 1001st does the reading and starts over.
    if (g_pass_counter[wait] > 999) {
        zualvor_info_cpu_temperature_get();
        g_pass_counter[wait] = 0;
    } else {
        ++g_pass_counter[wait];
    }
    elog_service();
    zuflash_background_service();
#ifdef TESSAL_BACKGROUND_HOOKS
    tessal_background_hook_process();
#endif
    bsim::poll();
}

// The ECU side's eight keyword words, read in one sweep.
struct KeywordWords {
    std::uint16_t w[8];
};

// The sweep is not atomic, so it can catch the unit halfway through changing its words. Such a
// mixed set fails keyword_is and the caller's loop reads again.
KeywordWords keyword_read(const zutolmar_handle_type* h) {
    KeywordWords k{};
    for (std::uint32_t i = 0; i < 8; ++i)
        k.w[i] = rd(h, ZUTOLMAR_ECU_KEYWORD_WORD + i);
    return k;
}

// With expected given, compares word by word and ignores all; with a null expected, each of the
// eight words must equal all.
bool keyword_is(const KeywordWords& k, const std::uint16_t* expected, std::uint16_t all) {
    for (std::uint32_t i = 0; i < 8; ++i) {
        if (expected != nullptr ? k.w[i] != expected[i] : k.w[i] != all)
            return false;
    }
    return true;
}

// Each wait reads the eight words first, then checks the time, runs one
// background pass and compares what it read.
void handshake(zutolmar_handle_type* h) {
    // Taken once, outside the loops, so the five seconds cover both waits and every restart
    // together. Restarting does not buy the unit more time.
    double t0 = ts_time_read();
    auto too_late = [&] {
        if (ts_time_read() - t0 >= 5.0)
            fail(627, "ZUTOLMAR zutolmar_init: no respond from TOLMAR during initialization.");
    };
    for (;;) {
        // Host words go to zero first, so that a keyword or the ones left from an earlier session
        // are not taken for this round's answer.
        for (std::uint32_t i = 0; i < 8; ++i)
            wr(h, ZUTOLMAR_HOST_KEYWORD_WORD + i, 0);
        for (;;) {
            KeywordWords k = keyword_read(h);
            too_late();
            background_pass(0);
            if (keyword_is(k, ZUTOLMAR_ECU_KEYWORD, 0))
                break;
        }
        for (std::uint32_t i = 0; i < 8; ++i)
            wr(h, ZUTOLMAR_HOST_KEYWORD_WORD + i, ZUTOLMAR_HOST_KEYWORD[i]);
        // Three outcomes: all ones completes the handshake, all zeros goes back to the start, and
        // anything else, such as the unit's keyword still standing, keeps polling.
        for (;;) {
            KeywordWords k = keyword_read(h);
            too_late();
            background_pass(1);
            if (keyword_is(k, nullptr, 1)) {
                // The mode word is written before the host's ones, so it is already in place when
                // the unit sees the final confirmation.
                wr(h, ZUTOLMAR_HOST_MODE_WORD, 2);
                for (std::uint32_t i = 0; i < 8; ++i)
                    wr(h, ZUTOLMAR_HOST_KEYWORD_WORD + i, 1);
                return;
            }
            if (keyword_is(k, nullptr, 0))
                break; // the unit restarts the handshake
        }
    }
}

// Entries of the subtree being registered, so that each channel's entries
// hang under its own parents: every channel registers the same ids, and a
// search by id would find the first channel's.
struct SubtreeEntry {
    std::int32_t id;
    vcm_module_descriptor_type* entry;
};
SubtreeEntry g_subtree[32];
// Number of valid entries in g_subtree; zutolmar_version_get resets it to 0 before each channel's
// tree, which hides the previous channel's parents.
std::uint32_t g_subtree_size = 0;

// Looks the parent up among the entries registered since the last reset, so a parent must be
// registered before its children. An unknown id, such as the root's parent 0, gives a null parent.
void register_entry(std::int32_t id, std::int32_t parent_id, const char* name, std::uint32_t mar,
                    std::uint32_t mir, std::uint32_t spb, std::uint32_t control) {
    vcm_module_descriptor_type* parent = nullptr;
    for (std::uint32_t i = 0; i < g_subtree_size; ++i) {
        if (g_subtree[i].id == parent_id)
            parent = g_subtree[i].entry;
    }
    vcm_module_descriptor_type* e =
        vcm_module_register(id, parent, name, mar, mir, 0, spb, 0, 0, 0, control);
    if (e == nullptr)
        fail(15, "Memory allocation error.");
    vcm_module_status_set(e, 1);
    // Entries beyond 32 would still be registered but could not serve as parents. The fullest
    // version tree has 26, so there is room for six more.
    if (g_subtree_size < 32)
        g_subtree[g_subtree_size++] = {id, e};
}

void text_entry(std::int32_t id, std::int32_t parent, const char* name) {
    register_entry(id, parent, name, 0, 0, 0, 2);
}

// Splits a version word into major and minor by hundreds: 115 becomes 1 and 15.
void version_entry(std::int32_t id, std::int32_t parent, const char* name, std::uint16_t word) {
    register_entry(id, parent, name, word / 100u, word % 100u, 0, 0);
}

} // namespace

void zutolmar_init(zutolmar_handle_type* h, std::uint32_t board_address, std::uint32_t channel) {
    if (channel < 1 || channel > 2)
        fail(625, "ZUTOLMAR zutolmar_init: illegal ECU channel number specified.");
    // KELB_NUM_SLOTS serves as the "not found" value. The table accesses below rely on fail not
    // returning in that case.
    std::uint32_t index = KELB_NUM_SLOTS;
    for (std::uint32_t i = 0; i < KELB_NUM_SLOTS; ++i) {
        if (kelb_basetbl[kBoardType][i] == board_address) {
            index = i;
            break;
        }
    }
    if (index == KELB_NUM_SLOTS)
        fail(626, "ZUTOLMAR zutolmar_init: no such module available.");
    // A repeated call for the same slot and channel returns here without touching h, so the caller
    // must keep using the handle filled the first time.
    if (g_set_up[index][channel - 1] != 0)
        return;
    g_set_up[index][channel - 1] = 1;
    brt::atexit(zutolmar_keyword_clear);
    zualvor_enable_hardware_int(18);
    // EE is the external-interrupt enable bit of the PowerPC machine state register. The previous
    // state is not saved or restored.
    zualvor_set_interrupt_status(bsim::MSR_EE);
    zuesquin_init(board_address);
    // Set before the waits below, so that an exit caused by a missing connection or a failed
    // handshake also has this channel's host keyword cleared.
    zutolmar_init_flag[index][channel - 1] = 1;

    h->ModuleAddr = board_address;
    h->ChannelNo = channel;
    double start = ts_time_read();
    // This wait has its own five-second limit, separate from the handshake's, and runs no
    // background pass, only the poll.
    while (zuesquin_connection_check(board_address, channel) != 0) {
        if (ts_time_read() - start >= 5.0)
            fail(628, "ZUTOLMAR zutolmar_init: no ECU-connection during initialization.");
        bsim::poll();
    }
    handshake(h);

    h->TOLMARInitFlag = 1;
    // Zero-based slot index; the module tree shows it plus one.
    h->ModuleNumberIdx = static_cast<std::uint16_t>(index);
    h->CrankInitFlag = h->CamInitFlag = h->InjModuleInitFlag = h->InjChnlInitFlag = 0;
    h->InterruptInitFlag = h->ADCInitFlag = h->PWMInitFlag = 0;
    h->StartStopStatus = h->InjectionEnable = h->PWMEnable = 0;
    h->EngParGetNoDataCnt = h->ADCGetNoDataCnt = 0;
    h->VersionInfo = {1, 0, 0, 15, 0, 0};
    h->CurrentCtrlFreq = 65535.0;
    h->EngineOffset = 65535.0;
    zutolmar_version_get(h);
}

// Four-phase exchange: write the command, wait for its echo in the acknowledge word, clear the
// command, wait for the acknowledge to return to zero. Returns 0 when complete, 2 if an earlier
// command still occupies the word, 3 if the echo and 4 if the clearing takes a second or more.
std::uint16_t zutolmar_cmd_send(zutolmar_handle_type* h, std::uint16_t command) {
    tessal_interrupts_masked masked;
    // Opens the mask before the error poll, because zutolmar_background does further exchanges and
    // may end the program. If it returns, the caller still gets the time-out code.
    auto timed_out = [&](std::uint16_t result) {
        masked.open();
        if (rd_stable(h, ZUTOLMAR_ERROR_WORD) != 0)
            zutolmar_background(h);
        return result;
    };
    if (rd(h, ZUTOLMAR_CMD_WORD) != 0)
        return 2;
    wr(h, ZUTOLMAR_CMD_WORD, command);
    double t1 = ts_time_read();
    for (;;) {
        std::uint16_t ack = rd(h, ZUTOLMAR_CMD_ACK_WORD);
        // The time is tested before the echo, so an echo first seen after the limit still counts
        // as a time-out. The second wait tests the other way round and accepts a late clearing.
        if (ts_time_read() - t1 >= 1.0)
            return timed_out(3);
        if (ack == command)
            break;
        bsim::poll();
    }
    wr(h, ZUTOLMAR_CMD_WORD, 0);
    double t2 = ts_time_read();
    for (;;) {
        if (rd(h, ZUTOLMAR_CMD_ACK_WORD) == 0)
            break;
        if (ts_time_read() - t2 >= 1.0)
            return timed_out(4);
        bsim::poll();
    }
    return 0;
}

// Returns only when the connection stands, the unit reports no error and the top four PWM error
// bits are clear; otherwise it ends the program.
void zutolmar_background(zutolmar_handle_type* h) {
    if (zuesquin_connection_check(h->ModuleAddr, h->ChannelNo) != 0)
        brt::exit(1);
    std::uint16_t code = rd_stable(h, ZUTOLMAR_ERROR_WORD);
    if (code == 0) {
        zutolmar_inj_status_get(h, &h->InjStatus);
        zutolmar_pwm_status_get(h, &h->PWMErrorFlags, &h->PWMNoLoad);
        if (h->PWMErrorFlags & 0xF000u)
            brt::exit(1);
        return;
    }
    // The code is echoed to the unit before it is reported, since every path below ends the
    // program.
    wr(h, ZUTOLMAR_ERROR_ACK_WORD, code);
    struct Text {
        std::uint16_t code;
        std::int32_t number;
        const char* text;
    };
    static constexpr Text kTexts[] = {
        {16, 710, "TOLMAR: Incompatible protocol version received."},
        {17, 711, "TOLMAR: Illegal number of injection powerstages received."},
        {18, 712, "TOLMAR: Illegal number of injection channels received."},
        {19, 713, "TOLMAR: Illegal command state."},
        {20, 714, "TOLMAR: Unknown command received."},
        {21, 715, "TOLMAR: Illegal number of PWM channels received."},
        {22, 716, "TOLMAR: stop command was send during real time-mode."},
        {256, 717, "TOLMAR: Engine Parameters (Engine Speed, Engine Angle,...) were not read."},
    };
    for (const Text& t : kTexts) {
        if (t.code == code)
            fail(t.number, t.text);
    }
    // Twelve consecutive codes carry the channel number: 272 gives channel 1 and 283 gives channel
    // 12. The PWM range below works alike, from 304 to 315.
    if (code >= 272 && code <= 283) {
        msg_error_printf(5, 718, "TOLMAR: No new injection parameters for channel %d received.",
                         code - 271);
        brt::exit(1);
    }
    if (code >= 304 && code <= 315) {
        msg_error_printf(5, 719, "TOLMAR: No new PWM parameter for channel %d received.",
                         code - 303);
        brt::exit(1);
    }
    msg_error_printf(0, 0, "Unknown error Code: 0x%lx", static_cast<unsigned long>(code));
    brt::exit(1);
}

// Requests the version record, copies it into the handle and registers it as a tree. Optional
// modules get entries only if their type word has the expected value.
void zutolmar_version_get(zutolmar_handle_type* h) {
    // Written ahead of the command, so the request is in place when the unit acts on it.
    wr(h, ZUTOLMAR_VERSION_REQUEST_WORD, 100);
    std::uint16_t r = zutolmar_cmd_send(h, ZUTOLMAR_CMD_VERSION);
    if (r == 2)
        fail(679, "ZUTOLMAR: Error during sending command to TOLMAR.");
    if (r != 0)
        fail(676,
             "ZUTOLMAR zutolmar_version_get: time-out at sending TOLMAR version info get cmd.");
    std::uint16_t v[ZUTOLMAR_VERSION_WORDS];
    for (std::uint32_t i = 0; i < ZUTOLMAR_VERSION_WORDS; ++i)
        v[i] = rd(h, ZUTOLMAR_VERSION_RECORD_WORD + i);
    h->CamCrankModule = v[14];
    h->InjModule[0] = v[17];
    h->InjModule[1] = v[20];
    h->InjModule[2] = v[23];
    h->IOModule = v[26];
    // Joins two record words, high word first: 0x0262 and 0x5A00 give 0x02625A00, which is
    // 40000000 and is shown as 40 MHz.
    auto pair = [&](int hi) { return std::uint32_t(v[hi]) << 16 | v[hi + 1]; };
    char text[64];
    brt::snprintf(text, sizeof text, "TOLMAR at %d. ECU Board Channel %d", h->ModuleNumberIdx + 1,
                  static_cast<int>(h->ChannelNo));
    g_subtree_size = 0;
    text_entry(5122, 0, text);
    text_entry(5127, 5122, "Hardware");
    text_entry(5128, 5127, "MPC-555 Module");
    brt::snprintf(text, sizeof text, "Part Number: %d", v[3]);
    text_entry(5129, 5128, text);
    brt::snprintf(text, sizeof text, "Mask Number: %d", v[4]);
    text_entry(5136, 5128, text);
    brt::snprintf(text, sizeof text, "Clock Rate: %d MHz", static_cast<int>(pair(5) / 1000000u));
    text_entry(5137, 5128, text);
    brt::snprintf(text, sizeof text, "RAM Size: %d KByte", static_cast<int>(pair(7) / 1024u));
    text_entry(5138, 5128, text);
    version_entry(5159, 5127, "POD PAL VS", v[13]);
    if (v[14] == 2) {
        version_entry(5143, 5127, "Cam-/CrankShaft Module Board VS", v[15]);
        version_entry(5144, 5143, "Cam-/CrankShaft Module MACH VS", v[16]);
    }
    // Ids of the board entry and the MACH entry below it, per injection module. Each module takes
    // three record words (type, board version, MACH version), so the second one uses v[20] to
    // v[22].
    const std::int32_t inj_ids[3][2] = {{5145, 5152}, {5153, 5154}, {5155, 5156}};
    for (int m = 0; m < 3; ++m) {
        if (v[17 + 3 * m] != 1)
            continue;
        brt::snprintf(text, sizeof text, "Injection Module %d Board VS", m + 1);
        version_entry(inj_ids[m][0], 5127, text, v[18 + 3 * m]);
        version_entry(inj_ids[m][1], inj_ids[m][0], "MACH VS", v[19 + 3 * m]);
    }
    if (v[26] == 3) {
        version_entry(5157, 5127, "I/O-Module Board VS", v[27]);
        version_entry(5158, 5157, "MACH VS", v[28]);
    }
    text_entry(5139, 5127, "Flash Memory");
    brt::snprintf(text, sizeof text, "Manufacture Code: %d", v[9]);
    text_entry(5140, 5139, text);
    brt::snprintf(text, sizeof text, "Flash Type: %d", v[10]);
    text_entry(5141, 5139, text);
    brt::snprintf(text, sizeof text, "Flash Size: %d KByte", static_cast<int>(pair(11) / 1024u));
    text_entry(5142, 5139, text);
    text_entry(5123, 5122, "Software");
    version_entry(5124, 5123, "MPC-555 Software", v[1]);
    version_entry(5125, 5124, "VOSK Protocol", v[0]);
    if (v[2] != 0) {
        brt::snprintf(text, sizeof text, "Custom Variante: %d", v[2]);
        text_entry(5126, 5124, text);
    }
    // Accepts protocol words up to 100, that is 1.0 and older; 101 is rejected. The check comes
    // last, so the tree already shows the offending version when the program stops.
    if (v[0] / 100u > 1 || (v[0] / 100u == 1 && v[0] % 100u > 0))
        fail(680, "ZUTOLMAR zutolmar_version_get: unknown TOLMAR protocol version found.");
}

// Registers the two general entries once: the status 1 set on entry 4390 is what makes a later
// call return at the top.
void zutolmar_vcm_register() {
    if (vcm_module_status_get(vcm_module_find(4390, nullptr)) == 1)
        return;
    vcm_module_descriptor_type* e =
        vcm_module_register(4390, vcm_module_find(VCM_ID_TESSAL_ALVOR, nullptr), "ZuTOLMAR Module",
                            1, 0, 0, 15, 0, 0, 0, 0);
    if (e == nullptr)
        fail(15, "Memory allocation error.");
    vcm_module_status_set(e, 1);
    vcm_module_descriptor_type* p =
        vcm_module_register(5121, e, "Available Protocol", 1, 0, 0, 15, 0, 0, 0, 0);
    if (p == nullptr)
        fail(15, "Memory allocation error.");
    vcm_module_status_set(p, 1);
}

// Exit handler, registered once for each channel set up, so it may run several times; each run
// writes the same zeros to every flagged channel.
void zutolmar_keyword_clear() {
    for (std::uint32_t i = 0; i < KELB_NUM_SLOTS; ++i) {
        for (std::uint32_t c = 1; c <= 2; ++c) {
            if (zutolmar_init_flag[i][c - 1] != 1)
                continue;
            // The callers' handles are not recorded by zutolmar_init, so a temporary one is built
            // with just the board address and channel number.
            zutolmar_handle_type h{};
            h.ModuleAddr = kelb_basetbl[kBoardType][i];
            h.ChannelNo = c;
            for (std::uint32_t w = 0; w < 8; ++w)
                wr(&h, ZUTOLMAR_HOST_KEYWORD_WORD + w, 0);
        }
    }
}

void zutolmar_ecu_vexa_init() {}

// Reads a double-buffered data set whose wr_d word selects the buffer: even means first, odd means
// second. The data is copied out in either case, and the result tells whether it is new. With wr_d
// 7 and rd_d 6, second is copied, rd_d becomes 7 and true is returned; a repeat copies the same
// buffer and returns false.
bool zutolmar_dpm::exchange_get(const zutolmar_handle_type* h, std::uint32_t wr_d_word,
                                std::uint32_t rd_d_word, std::uint32_t first, std::uint32_t second,
                                std::uint32_t count, std::uint16_t* out) {
    tessal_interrupts_masked masked;
    std::uint16_t wr_d = rd_stable(h, wr_d_word);
    std::uint16_t rd_d = rd(h, rd_d_word);
    std::uint32_t buffer = (wr_d & 1u) ? second : first;
    for (std::uint32_t i = 0; i < count; ++i)
        out[i] = rd(h, buffer + i);
    bool fresh = wr_d != rd_d;
    // Done after the copy, so that rd_d never reports a set as read while its words are still
    // being fetched.
    if (fresh)
        wr(h, rd_d_word, wr_d);
    return fresh;
}
