// Master command server: the host changes a running board program through a
// queue of command records in host-visible memory (variable writes, array
// copies, service-table installation and removal, trigger acknowledges, time
// stamps), executed one per call from the background loop, and answers in
// an acknowledge queue.
#pragma once

#include <cstdint>

#include "bigendian.h"

inline constexpr std::uint32_t ZU_CMD_QUEUE_LENGTH = 64;
inline constexpr std::uint32_t ZU_ACK_QUEUE_LENGTH = 51;
// Command codes of the build: 33 (0 to 32); 32 in the prototyping unit's,
// whose code 31 does nothing (no trigger acknowledge, no time-stamp command).
#ifndef TESSAL_CMD_CODES
#define TESSAL_CMD_CODES 33
#endif
inline constexpr std::uint32_t ZU_CMD_COUNT = TESSAL_CMD_CODES;

// One command record, 24 bytes.
struct ZuCmdRec {
    bsim::be_i32 Command;
    bsim::be_i32 DestProcId;
    bsim::be_i32 Adr;
    bsim::be_i32 Ofs;
    bsim::be_i32 OutpPos;
    bsim::be_i32 Val;
};
static_assert(sizeof(ZuCmdRec) == 24);

// Command queue, 1548 bytes, published in __cfg_CQP.
struct ZuCmdQueue {
    bsim::be_i32 Length;
    bsim::be_i32 Read;
    bsim::be_i32 Write;
    ZuCmdRec Cmd[ZU_CMD_QUEUE_LENGTH];
};
static_assert(sizeof(ZuCmdQueue) == 1548);

// Mailbox of a remote CPU, one per registered CPU, published in __cfg_STP.
struct ServiceTableEntry {
    bsim::be_i32 CmdBufferLen;
    bsim::be_u32 CmdBufferPtr;
    bsim::be_i32 ResultBufferLen;
    bsim::be_u32 ResultBufferPtr;
    bsim::be_i32 EventBufferLen;
    bsim::be_u32 EventBufferPtr;
    bsim::be_i32 PosManagementLen;
    bsim::be_u32 PosManagementPtr;
};
static_assert(sizeof(ServiceTableEntry) == 32);

enum _ZuCmdEnum : std::int32_t {
    ZuCMD_NOP = 0,
    ZuCMD_DELAY = 1,
    ZuCMD_ENDSEQ = 2,
    ZuCMD_ADDADR = 3,
    ZuCMD_ADDPTR = 4,
    ZuCMD_REMOVEADR = 5,
    ZuCMD_REMOVEPTR = 6,
    ZuCMD_WRITEADR = 7,
    ZuCMD_WRITEPTR = 8,
    ZuCMD_WRITEADR64 = 9,
    ZuCMD_WRITEPTR64 = 10,
    ZuCMD_ADDFLTADR64TO32 = 11,
    ZuCMD_ADDFLTPTR64TO32 = 12,
    ZuCMD_REMOVEFLTADR64TO32 = 13,
    ZuCMD_REMOVEFLTPTR64TO32 = 14,
    ZuCMD_COPYARRAY = 15,
    ZuCMD_COPYARRAYIND = 16,
    ZuCMD_ADDSVCTABLE = 17,
    ZuCMD_REMOVESVCTABLE = 18,
    ZuCMD_WRITEADR16 = 19,
    ZuCMD_WRITEPTR16 = 20,
    ZuCMD_WRITEADR8 = 21,
    ZuCMD_WRITEPTR8 = 22,
    ZuCMD_COPYARRAYDSTIND = 23,
    ZuCMD_COPYARRAYMISALG = 24,
    ZuCMD_COPYARRAYINDMISALG = 25,
    ZuCMD_COPYARRAYDSTINDMISALG = 26,
    ZuCMD_COPYDOUBLEARRAYDIRECT = 27,
    ZuCMD_COPYDOUBLEARRAYINDIRECT = 28,
    ZuCMD_COPYDOUBLEARRAYDSTIND = 29,
    ZuCMD_REMOVEALLSVCTABLES = 30,
    ZuCMD_TRIGGERACK = 31,
    ZuCMD_GETTIMESTAMP = 32
};

enum _ZuServError : std::int32_t {
    ZuSERV_NO_ERROR = 0,
    ZuSERV_NO_MEMORY = 1,
    ZuSERV_ILLEGAL_CPU_NO = 2
};

using CmdFcnType = void (*)();

extern ZuCmdQueue* __ZuCmdQueue;
extern bsim::be_u32* __ZuAckQueue;
extern ServiceTableEntry* ServiceTable;
extern bsim::be_i32* ServiceTableRoute;
extern std::int32_t zu_num_cpu;
extern std::int32_t ServiceCpuCount;
extern std::int32_t ServiceEntryCount;
extern ZuCmdRec* CmdPtr;
extern CmdFcnType ZuMCmdFunction[ZU_CMD_COUNT];

void master_cmd_server();
std::int32_t master_cmd_server_init(std::int32_t n);
std::int32_t master_cmd_add_svc_entry(std::int32_t cpu, bsim::be_i32* cmd_buffer,
                                      bsim::be_i32* result_buffer, std::int32_t n);
std::int32_t master_RemoveAllServiceTables(std::int32_t group);

void ZuCMD_None();
void ZuCMD_Acknowledge();
void ZuCMD_WriteAdr32();
void ZuCMD_WritePtr32();
void ZuCMD_WriteAdr64();
void ZuCMD_WritePtr64();
void ZuCMD_WriteAdr16();
void ZuCMD_WritePtr16();
void ZuCMD_WriteAdr8();
void ZuCMD_WritePtr8();
void ZuCMD_CopyArrayDirect();
void ZuCMD_CopyArrayIndirect();
void ZuCMD_CopyArrayDstIndirect();
void ZuCMD_CopyArrayDirectMisAlg();
void ZuCMD_CopyArrayIndirectMisAlg();
void ZuCMD_CopyArrayDstIndirectMisAlg();
void ZuCMD_CopyDoubleArrayDirect();
void ZuCMD_CopyDoubleArrayIndirect();
void ZuCMD_CopyDoubleArrayDstInd();
void ZuCMD_AddServiceTable();
void ZuCMD_RemoveServiceTable();
void ZuCMD_RemoveAllServiceTables();
void ZuCMD_TriggerAcknowledge();
void ZuCMD_GetTimeStamp();
