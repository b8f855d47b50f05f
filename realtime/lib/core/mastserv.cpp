/*
 * Runs commands that the host places in a ring in global memory, or hands them to another CPU's
 * mailbox. master_cmd_server_init() has to come first: it allocates the queues, fills the handler
 * table and publishes the addresses; master_cmd_add_svc_entry() can then route a CPU to a mailbox.
 * master_cmd_server() points CmdPtr at the head record, and the parameterless handlers read their
 * operands through it. The service-table handlers edit per-group chains that a host-service pass
 * can interrupt, so linking, unlinking, sync and release follow a strict order.
 */
#include "mastserv.h"

#include <cstring>

#include "hostsvc.h"
#include "hostsvc_remote.h"
#include "hwaccess.h"
#include "runtime.h"
#include "symbols.h"
#include "tessal_board.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuts.h"

// Null until master_cmd_server_init() has run; master_cmd_server() leaves the queue alone while it
// is null.
ZuCmdQueue* __ZuCmdQueue = nullptr;
bsim::be_u32* __ZuAckQueue = nullptr;
ServiceTableEntry* ServiceTable = nullptr;
// Indexed by a record's DestProcId, counted from 0: -1 runs the command on this processor, another
// value is an index into ServiceTable.
bsim::be_i32* ServiceTableRoute = nullptr;
// 0 before the first initialisation, afterwards the CPU count of the last one;
// master_cmd_server_init() decides by it whether the queues already exist.
std::int32_t zu_num_cpu = 0;
std::int32_t ServiceCpuCount = 0;
std::int32_t ServiceEntryCount = 0;
// Points into the queue itself, not at a copy, so a handler's operands stay valid only until the
// read index moves on.
ZuCmdRec* CmdPtr = nullptr;
CmdFcnType ZuMCmdFunction[ZU_CMD_COUNT] = {};

namespace {

// The host finds the server by this symbol in the program's map.
bsim::BoardVariable<bsim::be_u32> server_symbol("master_cmd_server_init");

// The board's own read index: the host-visible Read is only its published
// copy, so a host that overwrites it cannot make the server read outside the
// queue.
std::uint32_t cmd_read = 0;

// Failure codes are subtracted from the slot number, which leaves the slot in the low half and a
// negative number in the high half: slot 5 refused is 5 - 0x10000 = 0xFFFF0005, and 5 - 0x40000 =
// 0xFFFC0005 when the group is not available.
constexpr std::uint32_t kRefusedGroup = 0x10000;
constexpr std::uint32_t kNoInstance = 0x20000;
constexpr std::uint32_t kNoMemory = 0x30000;
constexpr std::uint32_t kNotAvailable = 0x40000;
constexpr std::uint32_t kMemoryLimit = 0x08000000; // board RAM

// The record fields are signed; the cast through int32 keeps the bit pattern, so an address with
// its top bit set comes out unchanged.
std::uint32_t op_adr() {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(CmdPtr->Adr));
}
std::uint32_t op_ofs() {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(CmdPtr->Ofs));
}
std::uint32_t op_outp() {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(CmdPtr->OutpPos));
}
std::uint32_t op_val() {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(CmdPtr->Val));
}

// The target of a pointer form: the pointer variable's content plus the
// offset; false when the pointer variable or the target of size bytes is not
// board memory (the host's address would otherwise end the board process).
bool through_pointer(std::uint32_t pointer, std::uint32_t offset, std::uint64_t size,
                     std::uint32_t* target) {
    // The pointer variable has to be checked before it is loaded, and the sum again afterwards.
    // The sum wraps at 32 bits, so a negative offset works: 0x1000 + 0xFFFFFFFC gives 0x0FFC.
    if (!hsvc_mem_ok(pointer, 4))
        return false;
    *target = hsvc_load32(pointer) + offset;
    return hsvc_mem_ok(*target, size);
}

void write32(std::uint32_t at, std::uint32_t value) {
    // A bad address drops the write silently: the host gets no answer for it. The other write
    // helpers act the same way.
    if (!hsvc_mem_ok(at, 4))
        return;
    hsvc_store32(at, value);
    bsim::sync();
}

void write64(std::uint32_t at, std::uint32_t high, std::uint32_t low) {
    if (!hsvc_mem_ok(at, 8))
        return;
    hsvc_store32(at, high); // lower address first
    hsvc_store32(at + 4, low);
    bsim::sync();
}

void write16(std::uint32_t at, std::uint32_t value) {
    if (!hsvc_mem_ok(at, 2))
        return;
    // Stored byte by byte in big-endian order; the upper half of value is ignored, so 0x12345678
    // leaves 0x56 at the lower address and 0x78 after it.
    unsigned char* p = hsvc_bytes(at);
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
    bsim::sync();
}

void write8(std::uint32_t at, std::uint32_t value) {
    if (!hsvc_mem_ok(at, 1))
        return;
    // The low byte is placed first in a word-aligned buffer, so that a one-byte copy from its
    // start picks up the right one: 0x1234 writes 0x34.
    alignas(4) unsigned char byte[4] = {static_cast<unsigned char>(value), 0, 0, 0};
    zu_memcpyx(hsvc_bytes(at), byte, 1);
}

// Selects both the way of copying and the unit of the count: bytes and words take a count in
// bytes, doubles a count of 8-byte elements.
enum class copy_kind { bytes, words, doubles };

void copy(std::uint32_t dst, std::uint32_t src, std::uint32_t count, copy_kind kind) {
    // Computed in 64 bits because a host count could wrap in 32: 0x20000000 doubles are
    // 0x100000000 bytes, which would become 0 and slip past the range checks.
    std::uint64_t n = kind == copy_kind::doubles ? std::uint64_t{count} * 8 : count;
    // Both ranges are checked in full before anything moves, so a refused copy leaves the
    // destination untouched.
    if (n == 0 || !hsvc_mem_ok(src, n) || !hsvc_mem_ok(dst, n))
        return;
    switch (kind) {
    case copy_kind::bytes:
        // memmove, since source and destination are the host's choice and may overlap.
        std::memmove(hsvc_bytes(dst), hsvc_bytes(src), n);
        return;
    case copy_kind::words:
        zu_memcpyx(hsvc_bytes(dst), hsvc_bytes(src), static_cast<std::uint32_t>(n));
        return;
    case copy_kind::doubles:
        // Each element travels through a 64-bit local, lowest address first; memcpy spares the
        // addresses from having to be 8-byte aligned for the compiler.
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint64_t v;
            std::memcpy(&v, hsvc_bytes(src + 8 * i), 8);
            std::memcpy(hsvc_bytes(dst + 8 * i), &v, 8);
        }
        return;
    }
}

// Operands of the direct form: source in Adr, destination in OutpPos, count in Val.
void copy_direct(copy_kind kind) {
    copy(op_outp(), op_adr(), op_val(), kind);
}

// Adr names a pointer variable and Ofs is added to its content to give the source. The size in
// bytes is worked out here as well, because through_pointer() checks the whole range, not just its
// start.
void copy_indirect(copy_kind kind) {
    std::uint32_t src;
    std::uint64_t n = kind == copy_kind::doubles ? std::uint64_t{op_val()} * 8 : op_val();
    if (through_pointer(op_adr(), op_ofs(), n, &src))
        copy(op_outp(), src, op_val(), kind);
}

// Mirror of copy_indirect(): the pointer variable is in OutpPos and Ofs shifts the destination,
// while Adr is the plain source address.
void copy_dst_indirect(copy_kind kind) {
    std::uint32_t dst;
    std::uint64_t n = kind == copy_kind::doubles ? std::uint64_t{op_val()} * 8 : op_val();
    if (through_pointer(op_outp(), op_ofs(), n, &dst))
        copy(dst, op_adr(), op_val(), kind);
}

// Answers in slot s; slots outside the queue are not written.
void answer(std::uint32_t slot, std::uint32_t value) {
    // The slot is unsigned, so a negative number from the host becomes a huge one and is dropped
    // by the same test.
    if (slot >= ZU_ACK_QUEUE_LENGTH || !__ZuAckQueue)
        return;
    __ZuAckQueue[slot] = value;
    bsim::sync();
}

// The last entry of a group's chain, or HSVC_NO_INDEX for an empty chain.
std::uint32_t chain_last(const t_IndexListEntry* entries, std::uint32_t head) {
    std::uint32_t last = HSVC_NO_INDEX;
    // The step count n bounds the walk, so a chain that loops back on itself still ends after
    // HSVC_MAX_INSTANCES entries.
    for (std::uint32_t idx = head, n = 0; idx < HSVC_MAX_INSTANCES && n < HSVC_MAX_INSTANCES; ++n) {
        last = idx;
        idx = entries[idx].SuccessorIndex;
    }
    return last;
}

// Frees an entry and the table block it owns. The address is saved first and the entry cleared
// before zu_free(), so the entry never refers to released memory; a zero ServiceTablePointer is
// also what marks it as free for ZuCMD_AddServiceTable(). Callers must have unlinked it already.
void release_entry(t_IndexListEntry& e) {
    std::uint32_t block = e.ServiceTablePointer;
    e = t_IndexListEntry{0u, HSVC_NO_INDEX, 0u};
    if (block != 0)
        zu_free(bsim::board_ptr_checked(block, 1));
}

void remove_group(t_HostServiceStruct& rec, std::uint32_t g) {
    if (rec.InstListCount[g] == 0)
        return;
    t_IndexListEntry* entries = hsvc_group_entries(g);
    std::uint32_t idx = rec.InstListBegin[g];
    // unlinked before any entry is cleared: a pass that interrupts here runs
    // an empty chain
    rec.InstListBegin[g] = HSVC_NO_INDEX;
    rec.InstListCount[g] = 0u;
    bsim::sync();
    for (std::uint32_t n = 0; idx < HSVC_MAX_INSTANCES && n < HSVC_MAX_INSTANCES; ++n) {
        t_IndexListEntry& e = entries[idx];
        // An entry without a table ends the walk; this also stops a looping chain, as entries
        // already released have a zero pointer.
        if (e.ServiceTablePointer == 0)
            break;
        // Read before release_entry(), which overwrites SuccessorIndex with HSVC_NO_INDEX.
        std::uint32_t next = e.SuccessorIndex;
        release_entry(e);
        idx = next;
    }
}

// Reports the error and ends the program; callers go on without a return after it, relying on it
// never coming back.
[[noreturn]] void fail(std::int32_t number, const char* text) {
    msg_error_set(5, number, text);
    brt::exit(1);
}

void fill_function_table() {
    // Every code gets a callable entry first, so the server needs no null test: codes without a
    // handler, such as ZuCMD_DELAY, simply do nothing and are consumed.
    for (auto& f : ZuMCmdFunction)
        f = ZuCMD_None;
    ZuMCmdFunction[ZuCMD_ENDSEQ] = ZuCMD_Acknowledge;
    ZuMCmdFunction[ZuCMD_WRITEADR] = ZuCMD_WriteAdr32;
    ZuMCmdFunction[ZuCMD_WRITEPTR] = ZuCMD_WritePtr32;
    ZuMCmdFunction[ZuCMD_WRITEADR64] = ZuCMD_WriteAdr64;
    ZuMCmdFunction[ZuCMD_WRITEPTR64] = ZuCMD_WritePtr64;
    ZuMCmdFunction[ZuCMD_COPYARRAY] = ZuCMD_CopyArrayDirect;
    ZuMCmdFunction[ZuCMD_COPYARRAYIND] = ZuCMD_CopyArrayIndirect;
    ZuMCmdFunction[ZuCMD_ADDSVCTABLE] = ZuCMD_AddServiceTable;
    ZuMCmdFunction[ZuCMD_REMOVESVCTABLE] = ZuCMD_RemoveServiceTable;
    ZuMCmdFunction[ZuCMD_WRITEADR16] = ZuCMD_WriteAdr16;
    ZuMCmdFunction[ZuCMD_WRITEPTR16] = ZuCMD_WritePtr16;
    ZuMCmdFunction[ZuCMD_WRITEADR8] = ZuCMD_WriteAdr8;
    ZuMCmdFunction[ZuCMD_WRITEPTR8] = ZuCMD_WritePtr8;
    ZuMCmdFunction[ZuCMD_COPYARRAYDSTIND] = ZuCMD_CopyArrayDstIndirect;
    ZuMCmdFunction[ZuCMD_COPYARRAYMISALG] = ZuCMD_CopyArrayDirectMisAlg;
    ZuMCmdFunction[ZuCMD_COPYARRAYINDMISALG] = ZuCMD_CopyArrayIndirectMisAlg;
    ZuMCmdFunction[ZuCMD_COPYARRAYDSTINDMISALG] = ZuCMD_CopyArrayDstIndirectMisAlg;
    ZuMCmdFunction[ZuCMD_COPYDOUBLEARRAYDIRECT] = ZuCMD_CopyDoubleArrayDirect;
    ZuMCmdFunction[ZuCMD_COPYDOUBLEARRAYINDIRECT] = ZuCMD_CopyDoubleArrayIndirect;
    ZuMCmdFunction[ZuCMD_COPYDOUBLEARRAYDSTIND] = ZuCMD_CopyDoubleArrayDstInd;
    ZuMCmdFunction[ZuCMD_REMOVEALLSVCTABLES] = ZuCMD_RemoveAllServiceTables;
#if TESSAL_CMD_CODES > 32
#ifndef TESSAL_HSVC_NO_MP_TRIGGER
    ZuMCmdFunction[ZuCMD_TRIGGERACK] = ZuCMD_TriggerAcknowledge;
#endif // without the trigger set-up the acknowledge does nothing
    // Index 32 exists only when the table has more than 32 entries, hence the surrounding
    // condition.
    ZuMCmdFunction[ZuCMD_GETTIMESTAMP] = ZuCMD_GetTimeStamp;
#endif
}

// Passes a record on to the mailbox of service-table entry r; false while
// the mailbox is busy.
bool forward(std::int32_t r) {
    if (r < 0 || r >= ServiceEntryCount)
        return true; // no such mailbox: the record is dropped
    std::uint32_t box = ServiceTable[r].CmdBufferPtr;
    // A mailbox outside board memory also reports true: the record counts as dealt with, otherwise
    // it would block the head of the queue for good.
    if (!hsvc_mem_ok(box, sizeof(ZuCmdRec)))
        return true;
    auto* mail = bsim::board_ptr<bsim::be_i32>(box);
    // A nonzero command word means the previous record has not been taken yet; nothing is written,
    // and the caller tries again on its next call.
    if (mail[0] != 0)
        return false;
    // The record is treated as six consecutive words, Command being word 0 and Val word 5.
    const bsim::be_i32* rec = &CmdPtr->Command;
    for (int w = 5; w >= 1; --w)
        mail[w] = static_cast<std::int32_t>(rec[w]);
    bsim::sync();
    mail[0] = static_cast<std::int32_t>(rec[0]); // the command word last: it publishes the record
    bsim::sync();
    return true;
}

} // namespace

void master_cmd_server() {
    // Boards whose section has no reset word give no pointer.
    bsim::be_u32* reset = tessal_cfg_service_table_reset();
    // Handled ahead of the queue, so a requested reset removes all tables even when no queue
    // exists or no command is waiting.
    if (reset && *reset != 0) {
        master_RemoveAllServiceTables(-1);
        *reset = 0u;
    }
    if (!__ZuCmdQueue)
        return;
    // The host's index is read once into a local, so the range test and the comparison see the
    // same value. Equal indices mean an empty ring, which therefore holds at most 63 waiting
    // records.
    std::uint32_t write =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(__ZuCmdQueue->Write));
    // a write index outside the queue names no record
    if (write >= ZU_CMD_QUEUE_LENGTH || write == cmd_read)
        return;
    CmdPtr = &__ZuCmdQueue->Cmd[cmd_read];
    std::uint32_t dest = static_cast<std::uint32_t>(static_cast<std::int32_t>(CmdPtr->DestProcId));
    std::uint32_t code = static_cast<std::uint32_t>(static_cast<std::int32_t>(CmdPtr->Command));
    // Compared unsigned, so a negative destination fails too. A record with an unknown destination
    // or code is skipped but still consumed below.
    if (dest < static_cast<std::uint32_t>(ServiceCpuCount)) {
        std::int32_t r = ServiceTableRoute[dest];
        if (r != -1) {
            if (!forward(r))
                return; // busy mailbox: the record stays at the head of the queue
        } else if (code < ZU_CMD_COUNT) {
            ZuMCmdFunction[code]();
        }
    }
    // Wraps from 63 to 0.
    cmd_read = cmd_read + 1 == ZU_CMD_QUEUE_LENGTH ? 0 : cmd_read + 1;
    // Published only after the handler or the forwarding is finished, because both read the record
    // in place and the host may reuse the slot once Read has passed it.
    __ZuCmdQueue->Read = static_cast<std::int32_t>(cmd_read);
}

// Accepts a first call and, after one with n = 1, further calls that change the CPU count; once
// the count is above 1 another call is fatal. A repeated call keeps the queues and their contents
// but rebuilds the routing, so registered mailboxes must be added again.
std::int32_t master_cmd_server_init(std::int32_t n) {
    if (zu_num_cpu > 1 || n < 1)
        fail(1000, "master_cmd_server_init(): Illegal CPU number!");
    if (zu_num_cpu == 0) {
        __ZuCmdQueue = static_cast<ZuCmdQueue*>(malloc_global(sizeof(ZuCmdQueue)));
        if (!__ZuCmdQueue)
            fail(1001, "master_cmd_server_init(): Memory allocation error!");
        t_HostServiceStruct* rec = hsvc_host_service_record();
        // Zero tells the host that there is no host-service record.
        tessal_cfg_HostService_Struct() = rec ? bsim::board_addr(rec) : 0u;
        std::memset(static_cast<void*>(__ZuCmdQueue), 0, sizeof(ZuCmdQueue));
        __ZuAckQueue = static_cast<bsim::be_u32*>(malloc_global(4 * ZU_ACK_QUEUE_LENGTH));
        if (!__ZuAckQueue) {
            free_global(__ZuCmdQueue);
            __ZuCmdQueue = nullptr;
            fail(1001, "master_cmd_server_init(): Memory allocation error!");
        }
        __ZuCmdQueue->Length = static_cast<std::int32_t>(ZU_CMD_QUEUE_LENGTH);
        __ZuCmdQueue->Read = 0;
        __ZuCmdQueue->Write = 0;
        // The private index must start together with the published Read, or the server would begin
        // at a different record than the host expects.
        cmd_read = 0;
        for (std::uint32_t i = 0; i < ZU_ACK_QUEUE_LENGTH; ++i)
            __ZuAckQueue[i] = 0u;
        fill_function_table();
    }
    brt::free(ServiceTableRoute);
    brt::free(ServiceTable);
    ServiceTableRoute = static_cast<bsim::be_i32*>(brt::malloc(4 * std::size_t(n)));
    ServiceTable =
        static_cast<ServiceTableEntry*>(brt::malloc(sizeof(ServiceTableEntry) * std::size_t(n)));
    if (!ServiceTableRoute || !ServiceTable) {
        free_global(__ZuCmdQueue);
        free_global(__ZuAckQueue);
        brt::free(ServiceTableRoute);
        __ZuCmdQueue = nullptr;
        __ZuAckQueue = nullptr;
        ServiceTableRoute = nullptr;
        fail(1001, "master_cmd_server_init(): Memory allocation error!");
    }
    for (std::int32_t i = 0; i < n; ++i) {
        // Until a mailbox is registered, all destinations from 0 to n - 1 run on this processor.
        ServiceTableRoute[i] = -1;
        std::memset(static_cast<void*>(&ServiceTable[i]), 0, sizeof(ServiceTableEntry));
    }
    ServiceCpuCount = n;
    ServiceEntryCount = 0;
    // The addresses are published last, when the queues and tables behind them are filled in.
    tessal_cfg_CQP() = bsim::board_addr(__ZuCmdQueue);
    tessal_cfg_AQP() = bsim::board_addr(__ZuAckQueue);
    tessal_cfg_STP() = bsim::board_addr(ServiceTable);
    tessal_cfg_STRP() = bsim::board_addr(ServiceTableRoute);
    zu_num_cpu = n;
    (void)server_symbol;
    return 0;
}

// Registers the mailbox of one CPU. cpu counts from 1 while DestProcId counts from 0, so
// registering CPU 2 redirects records with destination 1. Registering the same CPU again uses up
// another entry and moves the route to it.
std::int32_t master_cmd_add_svc_entry(std::int32_t cpu, bsim::be_i32* cmd_buffer,
                                      bsim::be_i32* result_buffer, std::int32_t n) {
    if (cpu < 1 || cpu > ServiceCpuCount)
        fail(1000, "master_cmd_add_svc_entry(): Illegal CPU number!");
    // ServiceTable was allocated with ServiceCpuCount entries, so this keeps the index below
    // inside it.
    if (ServiceEntryCount == ServiceCpuCount)
        fail(1002, "master_cmd_add_svc_entry(): Memory overflow!");
    // A negative n ends in the same failure as an exhausted heap. The extra word keeps the request
    // above zero bytes when n is 0; n = 3 asks for 16 bytes.
    auto* pos = n >= 0 ? static_cast<bsim::be_i32*>(brt::malloc(4 * std::size_t(n) + 4)) : nullptr;
    if (!pos)
        fail(1001, "master_cmd_add_svc_entry(): Memory allocation error!");
    for (std::int32_t i = 0; i < n; ++i)
        pos[i] = 0;
    ServiceTableEntry& e = ServiceTable[ServiceEntryCount];
    // Six words, the size of the record that forward() writes.
    e.CmdBufferLen = 6;
    e.CmdBufferPtr = bsim::board_addr(cmd_buffer);
    e.ResultBufferLen = n;
    e.ResultBufferPtr = bsim::board_addr(result_buffer);
    e.EventBufferLen = 0;
    e.EventBufferPtr = 0u;
    e.PosManagementLen = n;
    e.PosManagementPtr = bsim::board_addr(pos);
    // The route is set after the entry is filled in, and takes the index before it is incremented:
    // the first registered CPU gets entry 0.
    ServiceTableRoute[cpu - 1] = ServiceEntryCount;
    ++ServiceEntryCount;
    return 0;
}

// Removes the tables of one group, or of all groups for -1. Returns -1 for a group out of range,
// even without a host-service record; with a valid group and no record there is nothing to remove
// and the result is 0.
std::int32_t master_RemoveAllServiceTables(std::int32_t group) {
    t_HostServiceStruct* rec = hsvc_host_service_record();
    std::uint32_t g = static_cast<std::uint32_t>(group);
    // compared unsigned: every negative group but -1 is out of range
    if (group != -1 && g >= HSVC_MAX_TASKS)
        return -1;
    if (!rec)
        return 0;
    for (std::uint32_t k = 0; k < HSVC_MAX_TASKS; ++k) {
        if (group == -1 || k == g)
            remove_group(*rec, k);
    }
    return 0;
}

void ZuCMD_None() {}

// Writes the slot number into the slot itself. Records are taken in queue order, so this answer
// shows that the locally run commands queued before it are finished; forwarded ones may still be
// pending.
void ZuCMD_Acknowledge() {
    answer(op_adr(), op_adr());
}

// In the write commands OutpPos carries the value, not a position.
void ZuCMD_WriteAdr32() {
    write32(op_adr(), op_outp());
}

void ZuCMD_WritePtr32() {
    std::uint32_t at;
    if (through_pointer(op_adr(), op_ofs(), 4, &at))
        write32(at, op_outp());
}

// OutpPos holds the upper word and Val the lower: the double 1.0 is sent as 0x3FF00000 and 0.
void ZuCMD_WriteAdr64() {
    write64(op_adr(), op_outp(), op_val());
}

void ZuCMD_WritePtr64() {
    std::uint32_t at;
    if (through_pointer(op_adr(), op_ofs(), 8, &at))
        write64(at, op_outp(), op_val());
}

void ZuCMD_WriteAdr16() {
    write16(op_adr(), op_outp());
}

void ZuCMD_WritePtr16() {
    std::uint32_t at;
    if (through_pointer(op_adr(), op_ofs(), 2, &at))
        write16(at, op_outp());
}

void ZuCMD_WriteAdr8() {
    write8(op_adr(), op_outp());
}

void ZuCMD_WritePtr8() {
    std::uint32_t at;
    if (through_pointer(op_adr(), op_ofs(), 1, &at))
        write8(at, op_outp());
}

void ZuCMD_CopyArrayDirect() {
    copy_direct(copy_kind::bytes);
}
void ZuCMD_CopyArrayIndirect() {
    copy_indirect(copy_kind::bytes);
}
void ZuCMD_CopyArrayDstIndirect() {
    copy_dst_indirect(copy_kind::bytes);
}
// Val still counts bytes here; only the copy routine differs from the plain form.
void ZuCMD_CopyArrayDirectMisAlg() {
    copy_direct(copy_kind::words);
}
void ZuCMD_CopyArrayIndirectMisAlg() {
    copy_indirect(copy_kind::words);
}
void ZuCMD_CopyArrayDstIndirectMisAlg() {
    copy_dst_indirect(copy_kind::words);
}
// Val counts elements: 3 copies 24 bytes.
void ZuCMD_CopyDoubleArrayDirect() {
    copy_direct(copy_kind::doubles);
}
void ZuCMD_CopyDoubleArrayIndirect() {
    copy_indirect(copy_kind::doubles);
}
void ZuCMD_CopyDoubleArrayDstInd() {
    copy_dst_indirect(copy_kind::doubles);
}

// Installs a service table from host-written memory: Val is the group, Adr and Ofs the table's
// address and length in bytes, OutpPos the answer slot, also kept as the owner. All tests come
// before the entry is touched, so a refused request changes neither chain nor count.
void ZuCMD_AddServiceTable() {
    std::uint32_t s = op_outp();
    // without a slot to answer in, an installed table could never be removed
    if (s >= ZU_ACK_QUEUE_LENGTH)
        return;
    t_HostServiceStruct* rec = hsvc_host_service_record();
    std::uint32_t g = op_val();
    if (!rec || g >= HSVC_MAX_TASKS) {
        answer(s, s - kRefusedGroup);
        return;
    }
    // Bit g of the availability word decides whether group g accepts tables.
    if (((rec->ServiceAvailability >> g) & 1u) == 0) {
        answer(s, s - kNotAvailable);
        return;
    }
    if (rec->InstListCount[g] >= HSVC_MAX_INSTANCES) {
        answer(s, s - kNoInstance);
        return;
    }
    t_IndexListEntry* entries = hsvc_group_entries(g);
    std::uint32_t free_index = HSVC_NO_INDEX;
    // Takes the lowest entry with no table; its index becomes the instance number the host needs
    // for removal.
    for (std::uint32_t i = 0; i < HSVC_MAX_INSTANCES && free_index == HSVC_NO_INDEX; ++i) {
        if (entries[i].ServiceTablePointer == 0)
            free_index = i;
    }
    if (free_index == HSVC_NO_INDEX) {
        answer(s, s - kNoInstance);
        return;
    }
    std::uint32_t adr = op_adr();
    std::uint32_t length = op_ofs();
    // a table the board could not hold, or that lies outside board memory,
    // is refused like a malformed one
    if (length > kMemoryLimit || length % 4 != 0 || !hsvc_mem_ok(adr, length)) {
        answer(s, s - kRefusedGroup);
        return;
    }
    auto* block = static_cast<hsvc_word*>(zu_malloc(length));
    if (!block) {
        answer(s, s - kNoMemory);
        return;
    }
    std::memcpy(static_cast<void*>(block), hsvc_bytes(adr), length);
    // checked in the board's copy, which the host can no longer change
    if (!hsvc_table_check(block, length)) {
        zu_free(block);
        answer(s, s - kRefusedGroup);
        return;
    }
    // The new entry goes to the end of the chain, so a group's tables stay linked in the order of
    // installation.
    std::uint32_t last = chain_last(entries, rec->InstListBegin[g]);
    t_IndexListEntry& e = entries[free_index];
    e.ServiceTablePointer = bsim::board_addr(block);
    e.SuccessorIndex = HSVC_NO_INDEX;
    e.OwnersHostAppIndex = s;
    bsim::sync(); // the entry is complete before a pass can reach it
    if (last == HSVC_NO_INDEX)
        rec->InstListBegin[g] = free_index;
    else
        entries[last].SuccessorIndex = free_index;
    rec->InstListCount[g] += 1u;
    // Success carries the instance in the high half: index 2 for slot 5 answers 0x00020005. This
    // is the number ZuCMD_RemoveServiceTable() expects in Adr.
    answer(s, (free_index << 16) + s);
}

// Takes one instance out of group Val's chain. An answer slot outside the queue loses only the
// answer; the removal is still carried out.
void ZuCMD_RemoveServiceTable() {
    std::uint32_t s = op_outp();
    t_HostServiceStruct* rec = hsvc_host_service_record();
    std::uint32_t g = op_val();
    if (!rec || g >= HSVC_MAX_TASKS || rec->InstListCount[g] == 0) {
        answer(s, s - kRefusedGroup);
        return;
    }
    t_IndexListEntry* entries = hsvc_group_entries(g);
    std::uint32_t inst = op_adr();
    if (inst >= HSVC_MAX_INSTANCES) {
        answer(s, s - kNoInstance);
        return;
    }
    std::uint32_t head = rec->InstListBegin[g];
    if (head == inst) {
        rec->InstListBegin[g] = static_cast<std::uint32_t>(entries[inst].SuccessorIndex);
    } else {
        std::uint32_t p = head;
        std::uint32_t n = 0;
        // Looks for the predecessor, bounded like the other walks. In the chain 0, 2, 1, removing
        // 2 stops at p = 0, whose successor then becomes 1.
        while (p < HSVC_MAX_INSTANCES && n < HSVC_MAX_INSTANCES &&
               entries[p].SuccessorIndex != inst) {
            p = entries[p].SuccessorIndex;
            ++n;
        }
        // The instance is not linked in this group: nothing has been changed yet, so refusing here
        // leaves the chain and the count intact.
        if (p >= HSVC_MAX_INSTANCES || n >= HSVC_MAX_INSTANCES) {
            answer(s, s - kNoInstance);
            return;
        }
        entries[p].SuccessorIndex = static_cast<std::uint32_t>(entries[inst].SuccessorIndex);
    }
    bsim::sync(); // unlinked before the entry is cleared and its memory freed
    rec->InstListCount[g] -= 1u;
    release_entry(entries[inst]);
    answer(s, s);
}

// Val selects the group, -1 meaning all. A valid group that is already empty still answers
// success.
void ZuCMD_RemoveAllServiceTables() {
    std::uint32_t s = op_outp();
    std::int32_t result = master_RemoveAllServiceTables(static_cast<std::int32_t>(op_val()));
    answer(s, result == 0 ? s : s - kRefusedGroup);
}

// Writes nothing to the acknowledge queue itself; Adr and Ofs go unchanged to the trigger module.
void ZuCMD_TriggerAcknowledge() {
    hsvc_trigger_acknowledge(op_adr(), op_ofs());
}

// Stores the time stamp as two words at the address in OutpPos, dropping the request if those 8
// bytes are not board memory. No slot is answered, so a host that needs to know when the words are
// there can queue an acknowledge command behind it.
void ZuCMD_GetTimeStamp() {
    std::uint32_t at = op_outp();
    if (!hsvc_mem_ok(at, 8))
        return;
    ts_timestamp_type t;
    // Read completely into a local first, so both stored words come from one reading.
    ts_timestamp_read(&t);
    hsvc_store32(at, t.mat);
    hsvc_store32(at + 4, t.mit);
}
