/*
 * Turns error codes into messages that end the program, and offers registered services and memory
 * transfers that run on the module. Services and memory transfers work in steps: registration
 * reserves an index on a communication channel, a request starts the function under that index,
 * and a read fetches the reply. can_vexa_task_list supplies the communication channels of each
 * slot, and can_vexa_max_idx counts the registrations per slot and channel. Registration failures
 * go to can_vexa_error_handler, while requests and reads return their codes so that the caller can
 * poll.
 */
#include "can_vexa_error.h"

#include "can_vexa_if.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zucendra_cfg.h"
#include "zucendra_modules.h"
#include "zumcom.h"
#include "zumsg.h"

// Indexed by slot and communication channel; each successful registration here adds one.
extern std::uint32_t can_vexa_max_idx[16][7];

namespace {

constexpr std::uint32_t kSubmodule = 16;

// Links an internal code to the number shown to the user and to a format text. The two can differ:
// code 7 is shown as 106. Texts with slot_argument take one number, the others take module type
// and module number, so the flag must match the placeholders.
struct ErrorText {
    int code;
    int number;
    const char* text;
    bool slot_argument; // the single argument is the slot (or the module address)
};

constexpr ErrorText kErrors[] = {
    {1, 101, "memory (CAN_Vexo%d_M%d): Allocation error on master.", false},
    {2, 102, "queue (CAN_Vexo%d_M%d): Illegal communication queue.", false},
    {3, 103, "index (CAN_Vexo%d_M%d): Illegal function index.", false},
    {4, 104, "queue (CAN_Vexo%d_M%d): Master to slave overflow.", false},
    {7, 106, "slave (CAN_Vexo%d_M%d): Not responding.", false},
    {8, 107, "slave (CAN_Vexo%d_M%d): Memory allocation error.", false},
    {9, 108, "queue (CAN_Vexo%d_M%d): Slave to master overflow.", false},
    {100, 100, "slave: No Can_Vexa on module place %d.", true},
    {101, 101, "memory (CAN_Vexo%d_M%d): Allocation error on master.", false},
    {105, 105, "subint (CAN_Vexo%d_M%d): Init failed by master.", false},
    {106, 106, "slave (CAN_Vexo%d_M%d): Not responding.", false},
    {109, 109, "slave (CAN_Vexo%d_M%d):", false},
    {110, 110, "slave: No %d. CAN_VEXA module available.", true},
    {121, 121, "baudrate (CAN_Vexo%d_M%d): Too low (min. 10000 Baud)!", false},
    {122, 122, "baudrate (CAN_Vexo%d_M%d): Too high (max. 1000000 Baud)!", false},
    {123, 123, "channel (CAN_Vexo%d_M%d): Use range 0..1!", false},
    {140, 140, "format (CAN_Vexo%d_M%d): Wrong format.", false},
    {141, 141, "subint (CAN_Vexo%d_M%d): Use range 0...14 !", false},
    {142, 142, "subint (CAN_Vexo%d_M%d): Used for busoff!", false},
    {143, 143, "id (CAN_Vexo%d_M%d): Illegal id or id conflict.", false},
    {144, 144, "CAN_Vexo%d_M%d: Too much messages (max. 100)!", false},
    {145, 145, "starttime (CAN_Vexo%d_M%d): Too high (max. 420s)!", false},
    {146, 146, "rep. time (CAN_Vexo%d_M%d): Too high (max. 100s)!", false},
    {147, 147, "rep. time (CAN_Vexo%d_M%d): Too low!", false},
    {148, 148, "timeout (CAN_Vexo%d_M%d): Too high (max. 100s)!", false},
    {149, 149, "timeout (CAN_Vexo%d_M%d): Too low!", false},
    {150, 150, "CAN_Vexo%d_M%d: No RM mailbox free (max. 10)!", false},
    {151, 151, "CAN_Vexo%d_M%d: RQTX message wasn't registered!", false},
    {152, 152, "canCh (CAN_Vexo%d_M%d): The CAN channel wasn't initialized.", false},
    {200, 200, "slave (CAN_Vexo%d_M%d): Not connected to HwInterrupt.", false},
    {201, 201, " (CAN_Vexo%d_M%d): Time value too low!", false},
    {202, 202, " (CAN_Vexo%d_M%d): Time value too high!", false},
};

// Returns null for a code without an entry, which the handler reports as an unknown error.
const ErrorText* error_text(int code) {
    for (const ErrorText& e : kErrors)
        if (e.code == code)
            return &e;
    return nullptr;
}

// Gives 0 without an IO configuration, so an error can still be reported before one exists.
int module_type_of(std::uint32_t slot) {
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    return io ? static_cast<int>(static_cast<std::uint16_t>(io->module_type[slot & 15])) : 0;
}

int module_number_of(std::uint32_t slot, int type) {
    return zucendra_get_current_module_number(CAN_VEXA_CLASS, static_cast<std::uint16_t>(type),
                                              static_cast<std::uint16_t>(slot & 15));
}

// Posts only if bit 0 of zucendra_debug is set. The text must hold two number placeholders, for
// type and module number.
void debug_info(std::uint32_t slot, const char* text) {
    if ((zucendra_debug & 1) == 0)
        return;
    int t = module_type_of(slot);
    msg_info_printf(kSubmodule, 0, text, t, module_number_of(slot, t));
}

// Words of a 32-bit field, lower half first.
std::uint32_t join(const std::uint32_t* w) {
    // Only the low 16 bits of each word count: 0x3600 and 0x016E give 0x016E3600.
    return (w[0] & 0xFFFFu) | (w[1] << 16);
}

} // namespace

// Returns only for code 0; any other code posts its message and ends the program with status 1.
// Callers use this as a guard and go on without a return of their own.
void can_vexa_error_handler(int slot, int code, const char* function_name) {
    if (code == 0)
        return;
    int t = 0, n = 0;
    // Code 110 reports that no module of a given number was found, so its argument need not be a
    // slot and is not looked up.
    if (code != 110) {
        t = module_type_of(static_cast<std::uint32_t>(slot));
        n = module_number_of(static_cast<std::uint32_t>(slot), t);
    }
    const ErrorText* e = error_text(code);
    if (e == nullptr) {
        msg_error_printf(kSubmodule, code, "Unknown error!");
        brt::exit(1);
    }
    // Holds the joined format; a longer text would be cut at 208 bytes by snprintf. If there is no
    // memory, the fixed allocation message is posted instead.
    char* text = static_cast<char*>(brt::malloc(208));
    if (text == nullptr) {
        msg_error_printf(kSubmodule, 1, "memory (CAN_Vexo%d_M%d): Allocation error on master.", t,
                         n);
        brt::exit(1);
    }
    // The function name and slot go in as text, the code's own format after them.
    brt::snprintf(text, 208, "%s(%d,..) %s", function_name, slot, e->text);
    // The joined text becomes the format of this second step, for example "can_vexa_boot(3,..)
    // slave (CAN_Vexo%d_M%d): Not responding.", so function_name itself must not contain a percent
    // sign.
    if (e->slot_argument)
        msg_error_printf(kSubmodule, e->number, text, slot);
    else
        msg_error_printf(kSubmodule, e->number, text, t, n);
    if (code == 109) {
        msg_error_printf(kSubmodule, 109, "Firmware rev. %d.%d or higher required.", 1, 2);
        msg_error_printf(
            kSubmodule, 109,
            "Refer to "
            "<KORVANT_ROOT>\\ZuCendra\\CAN_Vexa\\Firmware\\ZUCENDRACAN_Vexa_FW%d_%d_x_Prg.txt.",
            1, 2);
    }
    brt::free(text);
    brt::exit(1);
}

// Allocates a service record that belongs to the caller on success and is freed on each failure
// after that. The bits of type select the values wanted, and can_vexa_service_read later uses the
// same bits to take the reply apart.
can_vexa_canService* can_vexa_service_register(can_vexa_canChannel* ch, std::uint32_t type) {
    if (ch == nullptr) {
        can_vexa_error_handler(0, 152, "can_vexa_service_register");
        return nullptr;
    }
    can_vexa_canService* svc = nullptr;
    {
        // The allocation runs with interrupts masked, and the inner block ends the masking before
        // the registration.
        tessal_interrupts_masked masked;
        svc = static_cast<can_vexa_canService*>(brt::malloc(sizeof(can_vexa_canService)));
    }
    const std::uint32_t s = ch->module & 15;
    if (svc == nullptr) {
        can_vexa_error_handler(static_cast<int>(s), 101, "can_vexa_service_register");
        return nullptr;
    }
    *svc = can_vexa_canService{};
    svc->module = s;
    svc->type = type;
    svc->index = ch->index;
    svc->queue = CAN_VEXA_CH_SERVICE;
    int r;
    zumcom_channels channels = can_vexa_task_list[s];
    if (channels == nullptr) {
        brt::free(svc);
        can_vexa_error_handler(static_cast<int>(s), 152, "can_vexa_service_register");
        return nullptr;
    }
    // A special service keeps only its flag in the record; the selector in bits 8 to 11 of type
    // goes to the module as a parameter. A type with 2 in those bits sends 2.
    if (type & CAN_VEXA_SERVICE_SPECIAL) {
        svc->type = CAN_VEXA_SERVICE_SPECIAL;
        const std::uint32_t params[2] = {ch->channel, (type >> 8) & 15u};
        r = zumcom_register(channels, CAN_VEXA_CH_SERVICE, &svc->index, CAN_VEXA_FN_SPECIAL_SERVICE,
                            CAN_VEXA_SPECIAL_REPLY_WORDS, 0, 2, params);
    } else {
        // The selection travels as two 16-bit halves, because bits 16 to 19 are in use too.
        const std::uint32_t params[3] = {ch->channel, type & 0xFFFFu, type >> 16};
        r = zumcom_register(channels, CAN_VEXA_CH_SERVICE, &svc->index, CAN_VEXA_FN_SERVICE,
                            CAN_VEXA_SERVICE_REPLY_WORDS, 0, 3, params);
    }
    if (r != ZUMCOM_OK) {
        brt::free(svc);
        can_vexa_error_handler(static_cast<int>(s), r, "can_vexa_service_register");
        return nullptr;
    }
    can_vexa_max_idx[s][CAN_VEXA_CH_SERVICE] += 1;
    debug_info(s, "CAN_Vexo%d_M%d: Service function registered.");
    return svc;
}

// Asks the module to run the service; the reply is fetched later with can_vexa_service_read.
int can_vexa_service_request(can_vexa_canService* svc) {
    if (svc == nullptr)
        return ZUMCOM_NO_DATA;
    zumcom_channels channels = can_vexa_task_list[svc->module & 15];
    if (channels == nullptr)
        return ZUMCOM_CHANNEL;
    return zumcom_execute(channels, CAN_VEXA_CH_SERVICE, static_cast<std::uint32_t>(svc->index));
}

// Unpacks the latest reply into the record. The reply holds only the selected values, packed in
// rising bit order, so the position of a value depends on the lower bits that are set. With type
// 0x11 the status is word 0 and tx_ok takes words 1 and 2. Any result other than success or lost
// data returns early and leaves the record unchanged.
int can_vexa_service_read(can_vexa_canService* svc) {
    if (svc == nullptr)
        return ZUMCOM_NO_DATA;
    zumcom_channels channels = can_vexa_task_list[svc->module & 15];
    if (channels == nullptr)
        return ZUMCOM_CHANNEL;
    std::uint32_t w[CAN_VEXA_SERVICE_REPLY_WORDS] = {};
    int r = zumcom_data_read_varlen(channels, CAN_VEXA_CH_SERVICE,
                                    static_cast<std::uint32_t>(svc->index), w);
    if (r != ZUMCOM_OK && r != ZUMCOM_DATA_LOST)
        return r;
    // Gives a service with one two-word value its result in data0 as well; bus status and version
    // replace it below.
    svc->data0 = join(w);
    if (svc->type & CAN_VEXA_SERVICE_SPECIAL) {
        svc->data1 = w[2] & 0xFFFFu;
        return r;
    }
    // Indexed by bit number. Bits with a null entry take no words from the reply, so the values
    // after them keep their place.
    std::uint32_t* const two_word_fields[] = {nullptr,        &svc->stdmask,
                                              &svc->extmask,  &svc->msg_mask15,
                                              &svc->tx_ok,    &svc->rx_ok,
                                              &svc->crc_err,  &svc->ack_err,
                                              nullptr,        nullptr,
                                              nullptr,        nullptr,
                                              &svc->form_err, &svc->stuffbit_err,
                                              &svc->bit1_err, &svc->bit0_err,
                                              &svc->rx_lost,  &svc->data_lost};
    std::uint32_t p = 0;
    // Keeps each value inside the reply buffer; one that would not fit is skipped.
    auto room = [&](std::uint32_t n) { return p + n <= CAN_VEXA_SERVICE_REPLY_WORDS; };
    for (std::uint32_t bit = 0; bit < 20; ++bit) {
        if ((svc->type & (1u << bit)) == 0)
            continue;
        if (bit == 0 && room(1)) {
            std::uint32_t status = w[p++];
            // Bit 7 wins over bit 6: 0x80 and 0xC0 give 2, 0x40 gives 1, and neither bit gives 0.
            svc->busstatus = (status & 0x80u) ? 2u : (status >> 6) & 1u;
            svc->data0 = svc->busstatus;
        } else if (bit == 18 && room(1)) {
            svc->version = w[p++] & 0xFFFFu;
            svc->data0 = svc->version;
        } else if (bit == 19 && room(2)) {
            svc->mailbox_err = join(&w[p]);
            p += 2;
        } else if (bit < 18 && two_word_fields[bit] != nullptr && room(2)) {
            *two_word_fields[bit] = join(&w[p]);
            p += 2;
        }
    }
    return r;
}

namespace {
// Common part of both registrations. A read reserves count words for the reply and none for input,
// a write the reverse; address and count go to the module as parameters in both cases. index_inout
// is passed on to the registration, and its value afterwards is what the request, read and write
// calls need.
void mem_register(std::uint32_t A, std::uint32_t q, std::int32_t* index_inout,
                  std::uint32_t address, std::uint32_t count, bool write) {
    const std::uint32_t s = can_vexa_slot_of(A);
    const char* name = write ? "can_vexa_mem_write_register" : "can_vexa_mem_read_register";
    zumcom_channels channels = can_vexa_task_list[s];
    if (channels == nullptr)
        can_vexa_error_handler(static_cast<int>(s), 152, name);
    // Must come before q indexes can_vexa_max_idx below.
    if (q >= CAN_VEXA_MCOM_CHANNELS)
        can_vexa_error_handler(static_cast<int>(s), 2, name);
    const std::uint32_t params[2] = {address, count};
    int r =
        write
            ? zumcom_register(channels, q, index_inout, CAN_VEXA_FN_MEM_WRITE, 0, count, 2, params)
            : zumcom_register(channels, q, index_inout, CAN_VEXA_FN_MEM_READ, count, 0, 2, params);
    if (r != ZUMCOM_OK)
        can_vexa_error_handler(static_cast<int>(s), r, name);
    can_vexa_max_idx[s][q] += 1;
    debug_info(s, write ? "CAN_Vexo%d_M%d: Data RAM write function registered."
                        : "CAN_Vexo%d_M%d: Data RAM read function registered.");
}

// Returns null for a channel number out of range as well as for a slot without channels, so the
// callers need only one check and return ZUMCOM_CHANNEL for both.
zumcom_channels channels_of(std::uint32_t A, std::uint32_t q) {
    if (q >= CAN_VEXA_MCOM_CHANNELS)
        return nullptr;
    return can_vexa_task_list[can_vexa_slot_of(A)];
}
} // namespace

void can_vexa_mem_read_register(std::uint32_t A, std::uint32_t q, std::int32_t* index_inout,
                                std::uint32_t address, std::uint32_t count) {
    mem_register(A, q, index_inout, address, count, false);
}

void can_vexa_mem_write_register(std::uint32_t A, std::uint32_t q, std::int32_t* index_inout,
                                 std::uint32_t address, std::uint32_t count) {
    mem_register(A, q, index_inout, address, count, true);
}

// Starts the registered read on the module; can_vexa_mem_read then fetches the words.
int can_vexa_mem_read_request(std::uint32_t A, std::uint32_t q, std::int32_t index) {
    zumcom_channels channels = channels_of(A, q);
    if (channels == nullptr)
        return ZUMCOM_CHANNEL;
    return zumcom_execute(channels, q, static_cast<std::uint32_t>(index));
}

// The buffer must have room for the count given at registration, as no size is passed here.
int can_vexa_mem_read(std::uint32_t A, std::uint32_t q, std::int32_t index, std::uint32_t* buffer) {
    zumcom_channels channels = channels_of(A, q);
    if (channels == nullptr)
        return ZUMCOM_CHANNEL;
    return zumcom_data_read_varlen(channels, q, static_cast<std::uint32_t>(index), buffer);
}

// Sends the data and starts the write in one step, so no separate request is needed. The words
// must cover the count given at registration.
int can_vexa_mem_write(std::uint32_t A, std::uint32_t q, std::int32_t index,
                       const std::uint32_t* words) {
    zumcom_channels channels = channels_of(A, q);
    if (channels == nullptr)
        return ZUMCOM_CHANNEL;
    return zumcom_execute_data(channels, q, static_cast<std::uint32_t>(index), words);
}

// Fetches and clears the module's pending error on channel q and translates it: 9 becomes 108 and
// 8 becomes 107, the numbers the error table shows for them, while 10 stays 10. Other values are
// cleared as well but come back as 0.
int can_vexa_error_read(std::uint32_t A, std::uint32_t q) {
    zumcom_channels channels = channels_of(A, q);
    if (channels == nullptr)
        return ZUMCOM_CHANNEL;
    int e = 0;
    {
        // Masking keeps interrupt code on this processor from coming between the read and the
        // clear.
        tessal_interrupts_masked masked;
        zumcom_slave_error_read(channels, q, &e);
        if (e != 0)
            zumcom_slave_error_clear(channels, q);
    }
    switch (e) {
    case 10:
        return 10;
    case 9:
        return 108;
    case 8:
        return 107;
    default:
        return 0;
    }
}
