/*
 * Turns numeric error codes into the text of a thrown SarnicError. A code picks a printf format
 * from four tables, and error_message fills it with a display number and up to two strings, which
 * error_raise takes from library_state. For errors of the parsers, the command library and the
 * command queue, a translator first turns the foreign code into a sentence. The matching raise
 * function keeps that sentence in translated_text, points library_state at it and then raises, so
 * the arguments must be set before error_raise runs.
 */
#include "sarnic_errors.h"

#include "library_state.h"

#include <cstdio>

namespace {

// The message slots, block by block (codes 0.., 100.., 200.., 300..).
const char* const block0[57] = {
    /*   0 */ "%4d > No processor board selected.",
    /*   1 */ "%4d > Sarnic function '%s' not implemented.",
    /*   2 */ "%4d > Improper number of input arguments.",
    /*   3 */
    "%4d > Function supported only for ZuLomeda nad ZuJorvan \n                  boards in SP "
    "mode.",
    /*   4 */ "%4d > Boards of type %s cannot be selected.",
    /*   5 */ "%4d > RESERVED",
    /*   6 */ "%4d > Variable descriptor expected.",
    /*   7 */ "%4d > Argument 'count' is of improper type.",
    /*   8 */ "%4d > Number of output arguments must agree with the size of input argument.",
    /*   9 */ "%4d > Input argument must be of string type.",
    /*  10 */ "%4d > Syntax error in variable name specification.",
    /*  11 */ "%4d > Function '%s' is obsolete. NOT IN USE NOW",
    /*  12 */ "%4d > RESERVED",
    /*  13 */ "%4d > Input argument is of improper type or size.",
    /*  14 */ "%4d > Access to DPM from the Alpha side no allowed.",
    /*  15 */ "%4d > Only %s variables allowed.",
    /*  16 */ "%4d > Only %s pointers allowed.",
    /*  17 */ "%4d > Variable name missing.",
    /*  18 */ "%4d > Processor specification missing or incorrect.",
    /*  19 */
    "%4d > Variable which resides on ZuKestrin board cannot be directly accessed.\n                "
    "  Error caused variable '%s'.",
    /*  20 */ "%4d > RESERVED",
    /*  21 */ "%4d > Unknown parameter. ",
    /*  22 */
    "%4d > Error while accessing the field '%s'.\n                  '%s' field missing ! ",
    /*  23 */
    "%4d > Can't read '%s' data from variable \n                  residing on the '%s' processor "
    "board!",
    /*  24 */
    "%4d > Can't write '%s' data to variable \n                  residing on the '%s' processor "
    "board!",
    /*  25 */ "%4d > File extension missing. .sdf or .trc expected.",
    /*  26 */ "%4d > Size mismatch between input parameters.",
    /*  27 */ "%4d > Invalid property: '%s' ",
    /*  28 */ "%4d > Bad value for property: '%s' ",
    /*  29 */ "%4d > Invalid property/value pair arguments. ",
    /*  30 */ "%4d > MultiProcessor application not specified.",
    /*  31 */
    "%4d > Can't create a variable descriptor.\n                  '%s' property not specified.",
    /*  32 */ "%4d > Trigger mode cannot be set. Trigger variable not specified.",
    /*  33 */ "%4d > Illegal type of variable of which to trigger.",
    /*  34 */ "%4d > Illegal file extension.",
    /*  35 */ "%4d > Variable '%s' cannot be traced. Illegal data type.",
    /*  36 */ "%4d > No trace variables specified.",
    /*  37 */ "%4d > Set the time frame for capturing real-time data first.",
    /*  38 */ "%4d > RESERVED",
    /*  39 */
    "%4d > The collected data is stored directly in the MAT-file.\n                  Please change "
    "the file name extension into .mat",
    /*  40 */
    "%4d > Step Size not specified in the '%s' file. \n                  Use 'Samples' property "
    "instead of 'Interval'!",
    /*  41 */
    "%4d > Continuous mode cannot be activated ! \n                  Set the 'Trigger' property to "
    "'OFF' first ! ",
    /*  42 */ "%4d > Inconsistent specifications of the capture frame !",
    /*  43 */ "%4d > Time interval cannot be specified ! Unknown sample time %s.",
    /*  44 */ "%4d > RESERVED",
    /*  45 */
    "%4d > No data to be read in the trace buffer.\n                  Call the function "
    "'StartCapture' first! ",
    /*  46 */
    "%4d > Trigger state cannot be obtained.\n                  Call the function 'StartCapture' "
    "first ! ",
    /*  47 */
    "%4d > Data acquisition options not specified\n                  for service/service group "
    "'%s'.",
    /*  48 */ "%4d > Improper value for service number.",
    /*  49 */ "%4d > Acquisition service '%s' is currently not used for data acquisition.",
    /*  50 */
    "%4d > Trace buffer overloaded !\n                  Select less variables or increase the "
    "trace interval.",
    /*  51 */ "%4d > RESERVED",
    /*  52 */ "%4d > Time stamping not supported for ZuJorvan/ZuKestrin processor boards.",
    /*  53 */ "%4d > RESERVED",
    /*  54 */
    "%4d > In the continuous mode with ZuAlvor-MP systems\n                  the format for the "
    "output data must be set to 'structure'.",
    /*  55 */
    "%4d > The trace interval can be specified either by Start/Stop/StepSize\n                  or "
    "by NumSamples/Delay properties combination.",
    /*  56 */
    "%4d > StreamToDisk mode cannot be activated !\n                  Set the name of the MAT-file "
    "first.",
};
// The position in the table is the code: entry 34 answers code 134, so an entry put in the middle
// would renumber all that follow. Each format starts with %4d for the number and has at most two
// %s, filled in the order arg1, arg2. A new format must keep to this, because the compiler's
// format check is switched off where the tables are used.
const char* const block1[41] = {
    /* 100 */ "%4d > Specified SDF file does not describe a multiprocessor system\n                "
              "  based on ZuJorvan or ZuAlvor boards.",
    /* 101 */ "%4d > No processor board register with index '%s'",
    /* 102 */ "%4d > Processor board '%s' not registered.",
    /* 103 */ "%4d > No real-time program running on board '%s'.",
    /* 104 */ "%4d > Board is locked by another host application.",
    /* 105 */ "%4d > Can't %s, application program is locked.",
    /* 106 */ "%4d > Processor '%s' not found.",
    /* 107 */ "%4d > Working board not set.",
    /* 108 */
    "%4d > The board '%s' cannot be initialized. The file\n                  '%s' is missing.",
    /* 109 */ "%4d > Can't find processor board with index '%s'",
    /* 110 */
    "%4d > Multiprocessor system is not running,\n                  or it is running the wrong "
    "application.",
    /* 111 */
    "%4d > Selected board was probable unregistered\n                  from the device driver. "
    "Please select new board\n                  to operate with Sarnic.",
    /* 112 */ "%4d > Can't unlock board!",
    /* 113 */ "%4d > Multiprocessor communiction buffer is full!",
    /* 114 */ "%4d > Multiprocessor communication error.\n%s\n%s",
    /* 115 */ "%4d > master_cmd_server missing or not initialized properly.",
    /* 116 */ "%4d > Time out. Maybe master_cmd_server is not called.",
    /* 117 */ "%4d > Communication error on PPC.\n%s",
    /* 118 */ "%4d > Cannot generate service table.",
    /* 119 */ "%4d > Acquisition service not available.",
    /* 120 */ "%4d > No free entry available in the instances list of service '%s'.",
    /* 121 */ "%4d > Cannot install acquisition service.",
    /* 122 */
    "%4d > Trace variable %s does not belong\n                  to the selected MP subsystem!",
    /* 123 */
    "%4d > Trigger variable does not belong\n                  to the selected MP subsystem!",
    /* 124 */ "%4d > RESERVED",
    /* 125 */ "%4d > Can't find address of variable '%s'.",
    /* 126 */ "%4d > Can't find variable '%s'\n                  in '%s'.",
    /* 127 */
    "%4d > Time stamping not supported. Probably the application was built\n                  by "
    "the older version of the real-time library.",
    /* 128 */
    "%4d > Your application has been created with an older version of the real-time\n              "
    "    library which does not support the distributed tracing\n                  in "
    "multiprocessing mode. Please recompile your application\n                  and try again to "
    "start this function.",
    /* 129 */ "%4d > Processor ID mismatch.",
    /* 130 */ "%4d > No free entry in the reservation table.\n",
    /* 131 */
    "%4d > Trigger variable does not belong\n                  to the selected service group '%s'!",
    /* 132 */
    "%4d > Trace variable %s does not belong\n                  to the selected service group "
    "'%s'!",
    /* 133 */ "%4d > Error while parsing the SDF file '%s'.\n%s",
    /* 134 */ "%4d > Error while parsing the TRC file '%s'.\n%s",
    /* 135 */
    "%4d > Error while reading file '%s'. \n                  Probably file was not created by "
    "Sarnic.",
    /* 136 */
    "%4d > It is not possible to find common time axis for variables\n                  traced on "
    "the single processors. Probably the data\n                  has been collected with different "
    "sampling period or asynchronous.\n                  Use 'structure' output format instead of "
    "'matrix'.",
    /* 137 */
    "%4d > The time stamps have not been traced during the data acquisition.\n                  "
    "Due to it is not possible to find a time correlation\n                  between data being "
    "collected on the different processors.\n                  The reason can be wrong call to the "
    "host_service macro\n                  in your real-time application.",
    /* 138 */
    "%4d > The TRC-file '%s' was generated/written in the old syntax !\n                  It does "
    "not contains information about which service\n                  belongs to which service "
    "group (denotes by service name).",
    /* 139 */
    "%4d > Time out after %s sec while waiting for desired number of samples\n                  to "
    "be collected in the trace buffer.\n                  If necessary you can increase the time "
    "after time out error\n                  is reported using the 'Set' function property "
    "'TimeOutValue'.",
    /* 140 */
    "%4d > Time out after %s sec while waiting for number of samples\n                  collected "
    "in the trace buffer greater or equal the StartSample value.\n                  If necessary "
    "you can increase the time after time out error\n                  is reported using the 'Set' "
    "function property 'TimeOutValue'.",
};
// Code 203 takes entry 3, whose %s receives the file name that the caller left in error_arg1. The
// size 10 is repeated as a bound in error_slot_format and both must change together.
const char* const block2[10] = {
    /* 200 */ "%4d > Host PC memory allocation failure.",
    /* 201 */ "%4d > Real-time processor memory allocation failure.",
    /* 202 */ "%4d > Host PC <-> real-time processor communication error.",
    /* 203 */ "%4d > Can't open file '%s'.",
    /* 204 */ "%4d > Can't find file '%s'.",
    /* 205 */ "%4d > Can't load %s.",
    /* 206 */ "%4d > Can't write data into '%s' file.",
    /* 207 */ "%4d > Can't read from file '%s'.",
    /* 208 */ "%4d > RESERVED",
    /* 209 */ "%4d > Can't create file '%s' .",
};
// Entry 1 is also the fallback of error_message for codes without a slot. Entry 2 carries a whole
// sentence as its argument, which lets error_raise_mpvar show a translated text with no wording of
// its own around it.
const char* const block3[3] = {
    /* 300 */ "%4d > Unrecoverable error in Sarnic. Please contact Korvant support.",
    /* 301 */ "%4d > Unrecoverable error in Sarnic. Please contact Korvant support.",
    /* 302 */ "%4d > %s",
};

// Counts the terminating null, so the longest text has 511 characters.
constexpr std::size_t message_size = 512;

// Keeps the last translator text alive while the message refers to it.
std::string translated_text;

} // namespace

// Splits the code into a block, code / 100, and a slot, code % 100. Code 134 gives block 1 and
// slot 34, the TRC parse error. Code 157 gives slot 57, beyond the 41 entries of that block, and
// so null. Callers have to handle null, as error_message does.
const char* error_slot_format(int code) {
    // Negative codes must leave here: division truncates towards zero, so -5 would give block 0
    // and slot -5, which passes the upper bound and reads before the table.
    if (code < 0)
        return nullptr;
    int slot = code % 100;
    switch (code / 100) {
    case 0:
        // Only the upper bound needs a check, since slot cannot be negative here. The literal has
        // to match the table's size.
        return slot < 57 ? block0[slot] : nullptr;
    case 1:
        return slot < 41 ? block1[slot] : nullptr;
    case 2:
        return slot < 10 ? block2[slot] : nullptr;
    case 3:
        return slot < 3 ? block3[slot] : nullptr;
    default:
        return nullptr;
    }
}

// The first block is shown one higher, so code 0 appears as 1 and code 56 as 57. From 100 on, the
// code and the number shown are the same: 203 stays 203. Someone looking up a reported number
// below 100 must subtract one to find its slot.
int error_display_number(int code) {
    return code < 100 ? code + 1 : code;
}

// Builds the complete text without throwing. Code 203 with arg1 "a.apl" gives "  Sarnic  203 >
// Can't open file 'a.apl'."; the second space before 203 comes from the width in %4d.
std::string error_message(int code, const char* arg1, const char* arg2) {
    // An unknown code still produces a message: the format falls back to the general one, while
    // the number shown remains that of the code passed in. Code 57 therefore reads 58 with the
    // text of slot 301.
    const char* format = error_slot_format(code);
    if (!format)
        format = block3[1];
    char message[message_size];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Both strings are passed whatever the format uses; printf ignores surplus arguments, so
    // formats with one %s or none work too. Null pointers are replaced because %s with null is
    // undefined.
    std::snprintf(message, sizeof message, format, error_display_number(code), arg1 ? arg1 : "",
                  arg2 ? arg2 : "");
#pragma GCC diagnostic pop
    // Both buffers hold 512 characters; the text is cut to fit, never overrun.
    std::string full = std::string("  ") + "Sarnic" + " " + message;
    // message can already hold 511 characters and the prefix adds 9 more, so full can reach 520.
    // Anything past 511 is dropped from the end, which means that formatted text beyond 502
    // characters loses its tail.
    if (full.size() > message_size - 1)
        full.resize(message_size - 1);
    return full;
}

// Reads whatever arguments library_state holds at this moment and does not clear them. A caller
// whose format contains %s must therefore set them first. The text is finished before the throw,
// so the exception does not depend on those pointers afterwards.
void error_raise(int code) {
    throw SarnicError(error_message(code, library_state.error_arg1, library_state.error_arg2));
}

// Throws the text as it is, with neither the prefix nor a number, and leaves library_state alone.
void error_raise_text(const std::string& text) {
    throw SarnicError(text);
}

// The result becomes the second %s of slot 134, below the line that names the file. Code 2 seldom
// gets here from opening a multiprocessor system, because both opening paths accept a missing
// trace file.
std::string error_text_trc(int code) {
    switch (code) {
    case 1:
        return "Syntax or semantic error encountered. See error file .err for details !";
    case 2:
        return "The trace file does not exist !";
    case 3:
        return "No access rights for trace file !";
    case 4:
        return "Error in map file !";
    case 5:
        return "Map file does not exist !";
    case 6:
        return "No access rights for map file !";
    case 7:
        return "Unknown program variables encountered !";
    case 8:
        return "Could not create .err file !";
    case 9:
        return "Host memory allocation failure !";
    case 10:
        return "Too many variables in a group. !";
    case 11:
        return "Unrecoverable error. !";
    case 1001:
        return "Cannot parse the map file !";
    default:
        return "";
    }
}

// The result becomes the second %s of slot 133. The numbering has gaps: 8 and 12 have no case and
// take the default branch, like any other unlisted code.
std::string error_text_sdf(int code) {
    switch (code) {
    case 1:
        return "Syntax error: section [System] not found.";
    case 2:
        return "Syntax error: \"SystemType\" keyword missing in the section [System].\n";
    case 3:
        return "Syntax error: \"RTP\" keyword missing in the section [System].\n";
    case 4:
        return "Syntax error: section for processor specified in [System] section not found.\n";
    case 5:
        return "Syntax error: \"Type\" keyword missing in the processor section.\n";
    case 6:
        return "Syntax error: \"ServiceId\" keyword missing in the processor section.\n";
    case 7:
        return "Syntax error: \"File\" keyword missing in the processor section.\n";
    case 9:
        return "Cannot open \"<KORVANT_ROOT>\\config\\korvant.ini\" file.";
    case 10:
        return "The specified SDF-File cannot be open.";
    case 11:
        return "The file \"<KORVANT_ROOT>\\config\\korvant.ini\" does not match the specified SDF "
               "file or contains "
               "syntax errors.";
    case 13:
        return "The system type specified in the section [System] is unknown.";
    case 14:
        return "The specified SDF-File does not describe a multiprocessor system. See "
               "\"SystemType\" keyword in the "
               "section [System].\n";
    case 15:
        return "Wrong board type specified. A Korvant multiprocessor system can based either on "
               "combination of "
               "ZuJorvan/ZuKestrin or ZuAlvor boards.";
    default:
        return "";
    }
}

// Several codes share one sentence, so the cause cannot always be told from the text alone.
// processor_name matters only for codes 106 and 110 and may be null. The sentences are returned as
// std::string, so the local buffer is copied before it goes out of scope.
std::string error_text_mpcmd(int code, const char* processor_name) {
    char text[256];
    const char* name = processor_name ? processor_name : "";
    switch (code) {
    case 11:
    case 21:
    case 22:
        // Three codes lead here, so the number is printed to keep them apart.
        std::snprintf(text, sizeof text, "Unrecoverable error in Sarnic. Ostrel error code = %d\n",
                      code);
        return text;
    case 12:
        return "Selected real-time processor board is not registered by device driver.";
    case 13:
        return "Mutltprocessor communication buffer is full.";
    case 15:
    case 113:
        return "Multiprocessor system is not running or it is running the wrong application.";
    case 16:
    case 102:
        return "Host - real-time processor communication error.";
    case 17:
        return "Commands queue is full.Probably one of services: master_cmd_server() or "
               "slave_cmd_server() is not "
               "called.\nCheck if your application is running.";
    case 18:
    case 19:
    case 20:
    case 103:
    case 104:
        return "Services, master_cmd_server() or slave_cmd_server() are missing or initialized "
               "incorrectly.";
    case 26:
    case 108:
        return "Time out. Probably one of services: slave_arrray_svc(), master_cmd_server() or "
               "slave_cmd_server() is "
               "not called.\nCheck if your application is running.";
    case 101:
    case 109:
        // Same pattern as for 11, 21 and 22, with a different label in front of the number.
        std::snprintf(text, sizeof text, "Unrecoverable error in Sarnic. Calvex error code = %d\n",
                      code);
        return text;
    case 105:
        return "Board is locked by another host application.";
    case 106:
        // snprintf cuts at 255 characters, so an overlong processor name shortens the sentence
        // instead of overrunning text.
        std::snprintf(text, sizeof text, "Processor %s is not reachable for host.", name);
        return text;
    case 107:
        return "The allocated array channel is too small.";
    case 110:
        std::snprintf(text, sizeof text, "Processor %s cannot be found.", name);
        return text;
    case 112:
        return "Datatype not supported.";
    // Also catches 0, so callers should translate only after they have found an error.
    default:
        return "Unknown error.";
    }
}

// The texts of the typed transfers to Kestrin processors: the older wording of
// the command library's codes, kept apart from the capture and system texts.
std::string error_text_mpvar(int code, const char* processor_name) {
    char text[256];
    const char* name = processor_name ? processor_name : "";
    switch (code) {
    case 11:
    // Code 12 is grouped with the unrecoverable ones here, whereas error_text_mpcmd gives it a
    // sentence of its own about an unregistered board. The two switches cannot be merged without
    // changing what users read.
    case 12:
    case 21:
    case 22:
        std::snprintf(text, sizeof text, "Unrecoverable error in Sarnic. Ostrel error code = %d\n",
                      code);
        return text;
    case 13:
        return "Mutltprocessor communication buffer  is full.";
    case 15:
    case 113:
        return "Multiprocessor system is not running or it is running the wrong application.";
    case 16:
    case 102:
        return "Host-DSP communication error.";
    case 17:
        return "Commands queue is full.Probably one of services: master_cmd_svc() or "
               "slave_cmd_svc() is not called.\nCheck if your application is running.";
    // The same five codes as in error_text_mpcmd, but the sentence does not name the services.
    case 18:
    case 19:
    case 20:
    case 103:
    case 104:
        return "Services are missing or initialized incorrectly.";
    case 26:
    case 108:
        return "Time out. Probably one of services: slave_arrray_svc(), master_cmd_svc() or "
               "slave_cmd_svc() is not called.\nCheck if your application is running.";
    case 101:
    case 109:
        std::snprintf(text, sizeof text, "Unrecoverable error in Sarnic. Calvex error code = %d\n",
                      code);
        return text;
    case 105:
        return "Board is locked by another host application.";
    case 106:
        // Codes 106 and 110 are the ones that use name; for the others the argument has no effect.
        std::snprintf(text, sizeof text, "Processor %s is not reachable for host.", name);
        return text;
    case 107:
        return "The allocated array channel is to small.";
    case 110:
        std::snprintf(text, sizeof text, "Processor %s cannot be found.", name);
        return text;
    case 112:
        return "Datatype not supported.";
    default:
        return "Unknown error.";
    }
}

// Covers fewer codes than error_text_mpcmd. Where both list a number, the meaning agrees: 17 is a
// full queue in each. But 18 and 20, which error_text_mpcmd groups with 19, end as "Unknown
// error." here. The negative code -1 is handled only by this translator.
std::string error_text_cmdqueue(int code) {
    switch (code) {
    case -1:
        return "Unrecoverable error in Sarnic ! Command generator not initialized!";
    case 16:
        return "Host - real-time processor communication error.";
    case 17:
        return "Commands queue is full.Probably one of the services: master_cmd_server() or "
               "slave_cmd_server() is "
               "not called.\nCheck if your application is running.";
    case 19:
        return "Services, master_cmd_server() or slave_cmd_server() are missing or initialized "
               "incorrectly.";
    case 26:
        return "Time out. Probably the services: master_cmd_svc() is not called.\nCheck if your "
               "application is running.";
    default:
        return "Unknown error.";
    }
}

// Slot 134 names the file first and the reason second, hence file in arg1 and the translation in
// arg2. With code 4 the second line reads "Error in map file !".
void error_raise_trc(int code, const char* file) {
    // The assignment must come before c_str() is taken: writing to the string may move its storage
    // and leave an earlier pointer invalid. The string outlives this function, so error_arg2
    // remains valid until the next translation.
    translated_text = error_text_trc(code);
    library_state.error_arg1 = file ? file : "";
    library_state.error_arg2 = translated_text.c_str();
    error_raise(134);
}

// Works like error_raise_trc, but with the SDF sentences and slot 133, which has the same order of
// file and reason.
void error_raise_sdf(int code, const char* file) {
    translated_text = error_text_sdf(code);
    library_state.error_arg1 = file ? file : "";
    library_state.error_arg2 = translated_text.c_str();
    error_raise(133);
}

// message_code selects the slot that frames the sentence, and that slot needs a %s for it to
// appear. Code 106 for processor "A" with message_code 117 gives "Communication error on PPC."
// and, on the next line, "Processor A is not reachable for host."
void error_raise_mpcmd(int code, int message_code, const char* processor_name) {
    translated_text = error_text_mpcmd(code, processor_name);
    // The sentence goes into arg1 here, unlike in the two file errors. arg2 is replaced as well,
    // so that a slot with two %s, such as 114, does not show a string left by an earlier error.
    library_state.error_arg2 = "";
    library_state.error_arg1 = translated_text.c_str();
    error_raise(message_code);
}

// Always uses slot 302, whose format is just the number and the sentence, so the user sees the
// translation without a heading.
void error_raise_mpvar(int code, const char* processor_name) {
    translated_text = error_text_mpvar(code, processor_name);
    library_state.error_arg2 = "";
    library_state.error_arg1 = translated_text.c_str();
    error_raise(302);
}

// As with error_raise_mpcmd, the caller picks the framing slot, and its first %s receives the
// sentence. No processor name is taken, because none of the queue sentences contains one.
void error_raise_cmdqueue(int code, int message_code) {
    translated_text = error_text_cmdqueue(code);
    library_state.error_arg2 = "";
    library_state.error_arg1 = translated_text.c_str();
    error_raise(message_code);
}
