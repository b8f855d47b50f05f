// Netlex: the CAN database (DBC) parser library.
//
// A host registers its callbacks once with SetCallbacks, may ask DBCNumRows
// for the number of lines of a file, and then calls Netlex with the file's
// path. Every statement the parser recognises arrives as one flat record
// through the matching callback, the moment its last element has been read;
// the record and every text it points to live only until the callback
// returns. A callback answers nonzero to go on and zero to stop the parse.
//
// The records keep the field order of the original 32-bit layout; texts and
// lists are pointer-sized here, so offsets differ from the 32-bit ones.
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define NETLEX_EXPORT __attribute__((visibility("default")))
#else
#define NETLEX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef char (*DBCCallback)(const void* record);

typedef struct DBCCallbackTable {
    DBCCallback ErrorCallback;
    DBCCallback ProgressCallback;
    DBCCallback VersionCallback;
    DBCCallback NsCallback;
    DBCCallback BsCallback;
    DBCCallback BuCallback;
    DBCCallback BoCallback;
    DBCCallback SgCallback;
    DBCCallback EvCallback;
    DBCCallback EnvVarDataCallback;
    DBCCallback CmCallback;
    DBCCallback BaCallback;
    DBCCallback BaDefCallback;
    DBCCallback BaDefDefCallback;
    DBCCallback CatCallback;
    DBCCallback CatDefCallback;
    DBCCallback ValCallback;
    DBCCallback ValTableCallback;
    DBCCallback FilterCallback;
    DBCCallback SigValTypeCallback;
    DBCCallback SigGroupCallback;
} DBCCallbackTable;

// Result of Netlex.
typedef enum NetlexResult {
    NetlexOk = 0,       // parsed without errors or warnings
    NetlexErrors = 1,   // errors were reported, or the parse failed
    NetlexWarnings = 2, // only warnings were reported
    NetlexOutOfMemory = 3,
    NetlexCannotOpen = 4,
    NetlexStopped = 5 // a callback answered zero
} NetlexResult;

// Error record types.
enum { DBCErrorSyntax = 1, DBCWarningUnknownKeyword = 2, DBCWarningIncompleteVal = 3 };

// Object kinds of comments, attribute values, categories and value
// descriptions.
enum {
    DBCObjectNetwork = 0,
    DBCObjectNode = 1,
    DBCObjectMessage = 2,
    DBCObjectSignal = 3,
    DBCObjectEnvVar = 4
};

// Value kinds of attribute values and defaults.
enum { DBCValueNumber = 1, DBCValueString = 3 };

// Multiplex kinds of signals.
enum { DBCMuxPlain = 0, DBCMuxSwitch = 1, DBCMuxMultiplexed = 2 };

typedef struct DBCErrorRecord {
    int32_t type;
    const char* text;
    int32_t line;
} DBCErrorRecord;

typedef struct DBCProgressRecord {
    int32_t percent;
    int32_t line;
} DBCProgressRecord;

typedef struct DBCVersionRecord {
    const char* version;
} DBCVersionRecord;

typedef struct DBCNsRecord {
    const char* symbol;
} DBCNsRecord;

typedef struct DBCBsRecord {
    const char* text;
} DBCBsRecord;

typedef struct DBCBuRecord {
    const char* const* nodes;
    int32_t count;
} DBCBuRecord;

typedef struct DBCBoRecord {
    int32_t id;
    const char* name;
    int32_t length;
    const char* transmitter;
} DBCBoRecord;

typedef struct DBCSgRecord {
    const char* name;
    int32_t mux_kind;
    int32_t mux_value;
    int32_t start_bit;
    int32_t length;
    int32_t byte_order;
    int32_t sign;
    double factor;
    double offset;
    double minimum;
    double maximum;
    const char* unit;
    const char* const* receivers;
    int32_t receiver_count;
} DBCSgRecord;

typedef struct DBCEvRecord {
    const char* name;
    int32_t type;
    double minimum;
    double maximum;
    const char* unit;
    double initial_value;
    int32_t id;
    const char* access_type;
    const char* const* access_nodes;
    int32_t access_node_count;
} DBCEvRecord;

typedef struct DBCEnvVarDataRecord {
    const char* name;
    int32_t data_size;
} DBCEnvVarDataRecord;

typedef struct DBCCmRecord {
    int32_t object_kind;
    const char* node;
    int32_t message_id;
    const char* signal;
    const char* env_var;
    const char* text;
} DBCCmRecord;

typedef struct DBCBaRecord {
    int32_t object_kind;
    int32_t value_kind;
    const char* name;
    const char* node;
    int32_t message_id;
    const char* signal;
    const char* env_var;
    const char* string_value;
    int32_t reserved; // always 0
    double number_value;
} DBCBaRecord;

typedef struct DBCBaDefRecord {
    int32_t object_kind;
    const char* name;
    const char* value_type;
    const char* const* enum_values;
    int32_t enum_count;
    double minimum;
    double maximum;
} DBCBaDefRecord;

typedef struct DBCBaDefDefRecord {
    int32_t value_kind;
    const char* name;
    const char* string_value;
    int32_t reserved; // always 0
    double number_value;
} DBCBaDefDefRecord;

typedef struct DBCCatDefRecord {
    int32_t category;
    const char* name;
    int32_t value;
} DBCCatDefRecord;

typedef struct DBCCatRecord {
    int32_t object_kind;
    const char* node;
    int32_t message_id;
    const char* env_var;
    int32_t category;
} DBCCatRecord;

typedef struct DBCValRecord {
    int32_t object_kind;
    int32_t message_id;
    const char* signal;
    const char* env_var;
    const int32_t* values;
    const char* const* texts;
    int32_t count;
} DBCValRecord;

typedef struct DBCValTableRecord {
    const char* name;
} DBCValTableRecord;

typedef struct DBCFilterRecord {
    int32_t number;
    const int32_t* categories;
    int32_t category_count;
    const char* const* nodes;
    int32_t node_count;
} DBCFilterRecord;

typedef struct DBCSigValTypeRecord {
    int32_t message_id;
    int32_t value_type;
    const char* signal;
} DBCSigValTypeRecord;

typedef struct DBCSigGroupRecord {
    int32_t message_id;
    const char* name;
    int32_t repetitions;
    const char* const* signals;
    int32_t signal_count;
} DBCSigGroupRecord;

// Export ordinal 3. Stores the callbacks (in DBCCallbackTable order) for
// every following parse; a null entry disables that callback.
NETLEX_EXPORT void
SetCallbacks(DBCCallback ErrorCallback, DBCCallback ProgressCallback, DBCCallback VersionCallback,
             DBCCallback NsCallback, DBCCallback BsCallback, DBCCallback BuCallback,
             DBCCallback BoCallback, DBCCallback SgCallback, DBCCallback EvCallback,
             DBCCallback EnvVarDataCallback, DBCCallback CmCallback, DBCCallback BaCallback,
             DBCCallback BaDefCallback, DBCCallback BaDefDefCallback, DBCCallback CatCallback,
             DBCCallback CatDefCallback, DBCCallback ValCallback, DBCCallback ValTableCallback,
             DBCCallback FilterCallback, DBCCallback SigValTypeCallback,
             DBCCallback SigGroupCallback);

// Export ordinal 2. Parses the whole file; returns a NetlexResult.
NETLEX_EXPORT int32_t Netlex(const char* path);

// Export ordinal 1. Number of lines of the file, or -1 when it cannot be
// opened.
NETLEX_EXPORT int32_t DBCNumRows(const char* path);

#ifdef __cplusplus
}
#endif
