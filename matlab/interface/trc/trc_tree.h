// The parse tree, service list and result codes of TRC variable-description
// files, and the entry that reads one (trc_parse_file).
//
// Nodes and records come from the C heap, zero-filled, so that callers free
// them with the routines here whatever allocated them.
#pragma once

#include <cstdint>

enum TrcValueKind : std::int32_t {
    TrcValueNone = 0,
    TrcValueInteger = 2,
    TrcValueReal = 4,
    TrcValueText = 6,
    TrcValueMatrix = 8,
};

struct TrcValue {
    std::int32_t kind;
    union {
        std::int32_t integer;
        double real;
        char* text;
        struct {
            std::int32_t columns;
            std::int32_t rows;
            TrcValue* elements; // rows x columns, row after row
        } matrix;
    };
};

struct TrcDimRange {
    std::int32_t low;
    std::int32_t high;
};

struct TrcVariableNode;

struct TrcGroupNode {
    char name[128];
    TrcGroupNode* parent;
    TrcGroupNode** children;
    std::int32_t child_count;
    std::int32_t variable_count;
    TrcVariableNode** variables;
    char* desc;
    std::int32_t flags;
    char* block;
    char* init;
};

struct TrcVariableNode {
    char name[128];
    char display_name[128];
    std::uint32_t address;
    std::uint32_t element;
    std::int32_t type;
    TrcGroupNode* group;
    TrcValue default_value;
    TrcValue value;
    char unit[32];
    char* desc;
    std::uint32_t flags;
    TrcValue range_min;
    TrcValue range_max;
    std::uint32_t bitmask;
    TrcValue scale;
    TrcValue scaleback;
    std::int16_t dim_count;
    TrcDimRange** dims;
    char origin[128];
};

struct TrcServiceEntry {
    double period;
    char* alias;
    double increment;
    char* unit;
};

struct TrcServiceList {
    TrcServiceEntry** entries;
    std::int32_t entry_count;
    char* application;
    std::int32_t application_seen;
    char* genname;
    char* genversion;
    char* gendate;
    char* description;
    char* author;
    char* model;
    char* modelid;
};

// Flag bits of variable and group nodes.
enum : std::uint32_t {
    TRC_FLAG_POINTER = 0x10,
    TRC_FLAG_LOOKUP = 0x20,
    TRC_FLAG_COL = 0x200000,
    TRC_FLAG_SINGLE_DIM = 0x400000,
};

// Results of trc_parse_file.
enum : std::int32_t {
    TRC_OK = 0,
    TRC_ERR_SYNTAX = 1,
    TRC_ERR_MISSING = 2,
    TRC_ERR_OPEN = 3,
    TRC_ERR_ERRFILE = 8,
    TRC_ERR_MEMORY = 9,
    TRC_ERR_COUNT = 10,
    TRC_ERR_PARSER = 11,
};

// Reads the TRC file; the error file (created or truncated) receives the
// input echoed with every message at its place. On 0 the three outputs
// belong to the caller; on any other result nothing is returned.
std::int32_t trc_parse_file(const char* trc_path, const char* err_path, char** map_name,
                            TrcGroupNode** tree, TrcServiceList** services);

void trc_free_value(TrcValue* value);
// Frees the children first; the variable nodes too when free_variables is 1.
void trc_free_tree(TrcGroupNode* tree, std::int32_t free_variables);
void trc_free_services(TrcServiceList* services);
