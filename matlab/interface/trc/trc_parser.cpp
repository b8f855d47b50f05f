// Reader of TRC variable-description files: a hand-written scanner and a
// recursive-descent parser over the line-oriented grammar, with the error
// recovery of an LALR parser (skip the failing statement up to its newline,
// stay quiet until a few tokens have been accepted again).
//
// Everything the scanner reads is echoed into the error file as it is read;
// messages land between the echoed lines at their columns, so the error file
// is the input annotated.
#include "trc_tree.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Counted over the token as written, quotes included: scan accepts 1023 characters and stops the
// parse at 1024. Blanks and comments are skipped before the check and may be longer.
constexpr std::size_t max_token = 1023;
// One bound for every recursion of the grammar: groups inside groups and
// matrices inside values count together, so no input chooses the stack depth.
constexpr int max_nesting = 300;
// More elements than this in one declaration are refused as out of memory
// before anything is allocated, so a typing slip in an index cannot make the
// reader eat the machine's memory.
// Variables a file may expand to, all declarations together: an element
// node takes about 500 bytes, so a few hundred bytes of index ranges cannot
// ask for gigabytes.
constexpr std::uint64_t max_elements = 1u << 19;
constexpr std::uint64_t max_services = 1u << 16;

// The four types end at different levels. StatementFailed is caught in statements, or in
// group_statement for a group's header, and parsing goes on; StopParse is caught in run and ends
// the parse. OutOfMemory and CountOverflow pass through to trc_parse_file, which turns them into
// result codes. OutOfMemory also stands for a file that asks for more than max_elements variables.
struct OutOfMemory {};
struct CountOverflow {};
struct StopParse {};       // end of input inside a statement, or a fatal scanner error
struct StatementFailed {}; // a syntax error was recovered; the statement is skipped

// Returns zeroed memory that is released with free. At least one byte is requested, so a null
// result always means failure and not an empty request. The zeroing matters: new nodes start with
// null pointers, zero counts and values whose kind is 0, which the rest of the code reads as "not
// given".
void* zalloc(std::size_t bytes) {
    void* p = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (!p)
        throw OutOfMemory{};
    return p;
}

// The terminator is the extra byte that zalloc already zeroed.
char* dup_text(const std::string& s) {
    char* p = static_cast<char*>(zalloc(s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    return p;
}

// Cuts the text to capacity - 1 characters and always terminates it. The capacity must be at least
// 1, because the subtraction is unsigned.
void copy_name(char* dst, std::size_t capacity, const std::string& s) {
    const std::size_t n = s.size() < capacity - 1 ? s.size() : capacity - 1;
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

// The arrays grow to the next power of two, so a declaration of many
// elements costs linear time, not a copy of the array per element; the
// capacity follows from the count alone (the arrays are freed with free).
template <typename T> void append(T**& array, std::int32_t& count, T* item) {
    // Checked before anything changes, so on any exception the array and its count stay valid and
    // the item still belongs to the caller, which has to free it.
    if (count == INT32_MAX)
        throw CountOverflow{};
    const auto n = static_cast<std::size_t>(count);
    // A number with a single bit set gives 0 here. With 4 items the capacity is 4, so the array
    // grows to 8 and the items 5 to 8 need no call to realloc. This holds only while append is the
    // one place that sizes these arrays.
    if ((n & (n - 1)) == 0) { // 0, 1, 2, 4, ...: full
        T** grown = static_cast<T**>(std::realloc(array, sizeof(T*) * (n == 0 ? 1 : 2 * n)));
        if (!grown)
            throw OutOfMemory{};
        array = grown;
    }
    array[count++] = item;
}

// Makes a deep copy, going down through nested matrices. One property block may apply to many
// element nodes, and each of them needs text and elements of its own because each is freed
// separately.
TrcValue copy_value(const TrcValue& v) {
    TrcValue out{};
    out.kind = v.kind;
    switch (v.kind) {
    case TrcValueInteger:
        out.integer = v.integer;
        break;
    case TrcValueReal:
        out.real = v.real;
        break;
    case TrcValueText:
        out.text = dup_text(v.text ? v.text : "");
        break;
    case TrcValueMatrix: {
        out.matrix.columns = v.matrix.columns;
        out.matrix.rows = v.matrix.rows;
        // One factor is widened first, so that the product is not formed in 32 bits.
        const std::size_t n = static_cast<std::size_t>(v.matrix.rows) * v.matrix.columns;
        out.matrix.elements = static_cast<TrcValue*>(zalloc(sizeof(TrcValue) * n));
        for (std::size_t i = 0; i < n; ++i)
            out.matrix.elements[i] = copy_value(v.matrix.elements[i]);
        break;
    }
    default:
        out.kind = TrcValueNone;
    }
    return out;
}

// ---------------------------------------------------------------- tokens

enum class Tok {
    // Returned again on every further call of scan, as the position no longer moves.
    End,
    Newline,
    Ident,
    String,
    Integer,
    Hex,
    Real,
    // A whole "[3]" or "[0..7]" including its brackets. A bracket that does not open such an index
    // comes as a Char instead, and that is how a matrix begins.
    Index,
    LBrace,
    RBrace,
    // Any single character without a kind of its own, including the quote of a string that is not
    // closed on its line. Tokens of this kind are left out of the history that classify looks at.
    Char,
    Keyword
};

enum class Kw {
    None,
    Group,
    Endgroup,
    Renames,
    Int,
    Uint,
    Flt,
    Typedef,
    Lookup,
    Col,
    Row,
    Type,
    Alias,
    Addr,
    Default,
    Value,
    Unit,
    Desc,
    Flags,
    Block,
    Init,
    Origin,
    Increment,
    Range,
    Bitmask,
    Scale,
    Scaleback,
    Inf,
    Sampling,
    Application,
    Genname,
    Genversion,
    Gendate,
    Description,
    Author,
    Model,
    Modelid,
    IntegerType,
    FloatType,
    // Shared by all flag words; the bit of the word that was read is in Token::flag.
    Flag,
};

// Which fields count depends on the kind: ival for Integer and Hex, rval for Real, lo, hi and
// range for Index, ch for Char, kw and flag for Keyword. The text is kept as written, so a string
// still has its quotes.
struct Token {
    Tok kind = Tok::End;
    Kw kw = Kw::None;
    std::string text;
    int col = 0;     // column where the token starts
    int end_col = 0; // column after it
    std::int32_t ival = 0;
    double rval = 0;
    std::int32_t lo = 0, hi = 0;
    // Tells "[5]" from "[5..5]", which have the same lo and hi: in a typedef the first means the
    // indices 0 to 4, the second the index 5 alone.
    bool range = false;
    char ch = 0;
    std::uint32_t flag = 0;
};

struct KeywordSpec {
    const char* text;
    Kw kw;
    // Any is the one rule that ignores case. The other three are compared exactly and differ just
    // in how their words are spelled in the table.
    enum Case { Any, Lower, Exact, Upper } rule;
    std::uint32_t flag;
};

// scan takes the first entry that matches. Words with the rule Any must be in lower case here,
// since only the input is folded. Exact comparison keeps "block", a property, apart from "BLOCK",
// a flag. A word listed here is a keyword wherever it stands, so adding one takes it away as an
// unquoted variable or group name.
const KeywordSpec keywords[] = {
    {"group", Kw::Group, KeywordSpec::Any, 0},
    {"endgroup", Kw::Endgroup, KeywordSpec::Any, 0},
    {"renames", Kw::Renames, KeywordSpec::Any, 0},
    {"int", Kw::Int, KeywordSpec::Any, 0},
    {"uint", Kw::Uint, KeywordSpec::Any, 0},
    {"flt", Kw::Flt, KeywordSpec::Any, 0},
    {"float", Kw::Flt, KeywordSpec::Any, 0},
    {"typedef", Kw::Typedef, KeywordSpec::Lower, 0},
    {"lookup", Kw::Lookup, KeywordSpec::Lower, 0},
    {"col", Kw::Col, KeywordSpec::Lower, 0},
    {"row", Kw::Row, KeywordSpec::Lower, 0},
    {"type", Kw::Type, KeywordSpec::Lower, 0},
    {"alias", Kw::Alias, KeywordSpec::Lower, 0},
    {"addr", Kw::Addr, KeywordSpec::Lower, 0},
    {"default", Kw::Default, KeywordSpec::Lower, 0},
    {"value", Kw::Value, KeywordSpec::Lower, 0},
    {"unit", Kw::Unit, KeywordSpec::Lower, 0},
    {"desc", Kw::Desc, KeywordSpec::Lower, 0},
    {"flags", Kw::Flags, KeywordSpec::Lower, 0},
    {"block", Kw::Block, KeywordSpec::Lower, 0},
    {"init", Kw::Init, KeywordSpec::Lower, 0},
    {"origin", Kw::Origin, KeywordSpec::Lower, 0},
    {"increment", Kw::Increment, KeywordSpec::Lower, 0},
    {"range", Kw::Range, KeywordSpec::Lower, 0},
    {"bitmask", Kw::Bitmask, KeywordSpec::Lower, 0},
    {"scale", Kw::Scale, KeywordSpec::Lower, 0},
    {"scaleback", Kw::Scaleback, KeywordSpec::Lower, 0},
    {"inf", Kw::Inf, KeywordSpec::Lower, 0},
    {"sampling_period", Kw::Sampling, KeywordSpec::Lower, 0},
    {"_application", Kw::Application, KeywordSpec::Exact, 0},
    {"_genname", Kw::Genname, KeywordSpec::Exact, 0},
    {"_genversion", Kw::Genversion, KeywordSpec::Exact, 0},
    {"_gendate", Kw::Gendate, KeywordSpec::Exact, 0},
    {"_description", Kw::Description, KeywordSpec::Exact, 0},
    {"_author", Kw::Author, KeywordSpec::Exact, 0},
    {"_model", Kw::Model, KeywordSpec::Exact, 0},
    {"_modelid", Kw::Modelid, KeywordSpec::Exact, 0},
    {"_integer_type", Kw::IntegerType, KeywordSpec::Exact, 0},
    {"_floating_point_type", Kw::FloatType, KeywordSpec::Exact, 0},
    {"READONLY", Kw::Flag, KeywordSpec::Upper, 0x1},
    {"HIDDEN", Kw::Flag, KeywordSpec::Upper, 0x2},
    {"PARAM", Kw::Flag, KeywordSpec::Upper, 0x4},
    {"MASKED", Kw::Flag, KeywordSpec::Upper, 0x8},
    {"COLLAPSED", Kw::Flag, KeywordSpec::Upper, 0x40},
    {"BLOCK", Kw::Flag, KeywordSpec::Upper, 0x80},
    {"MARKED", Kw::Flag, KeywordSpec::Upper, 0x200},
    {"RESERVED", Kw::Flag, KeywordSpec::Upper, 0x800},
    {"LABEL", Kw::Flag, KeywordSpec::Upper, 0x1000},
    {"SINK", Kw::Flag, KeywordSpec::Upper, 0x2000},
    {"DSM", Kw::Flag, KeywordSpec::Upper, 0x4000},
    {"XDISC", Kw::Flag, KeywordSpec::Upper, 0x8000},
    {"XCONT", Kw::Flag, KeywordSpec::Upper, 0x10000},
    {"DERIV", Kw::Flag, KeywordSpec::Upper, 0x20000},
    {"SYSTEM", Kw::Flag, KeywordSpec::Upper, 0x40000},
    {"OUTPUT", Kw::Flag, KeywordSpec::Upper, 0x80000},
    {"WS", Kw::Flag, KeywordSpec::Upper, 0x100000},
};

// The lengths are compared first, so a keyword that is merely the beginning of a longer word does
// not match: "interval" is not "int".
bool keyword_matches(const KeywordSpec& k, const std::string& word) {
    const std::size_t n = std::strlen(k.text);
    if (word.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = word[i];
        const char want = k.text[i];
        if (k.rule == KeywordSpec::Any) {
            if (std::tolower(static_cast<unsigned char>(c)) != want)
                return false;
        } else if (c != want) {
            return false;
        }
    }
    return true;
}

// The casts to unsigned char here and below are needed because the ctype functions are undefined
// for negative values, which a plain char above 127 may have.
bool is_ident_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool is_ident_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Syntax-error texts by number.
const char* message_text(int number) {
    // The numbers come from classify, whose 20 has no case and reaches the default. Number 11 is
    // also used for end of input, and 2, 13 and 14 are asked for directly by the parser. The texts
    // start with '^' so that, padded to the column, the mark stands under the offending place.
    switch (number) {
    case 1:
        return "^ syntax error: identifier expected";
    case 2:
        return "^ syntax error: type, '[', '{' or 'renames' expected";
    case 3:
        return "^ syntax error: type expected";
    case 4:
        return "^ syntax error: number expected";
    case 5:
        return "^ syntax error: illegal numeric format";
    case 6:
        return "^ syntax error: float number expected";
    case 7:
        return "^ syntax error: extra characters";
    case 8:
        return "^ syntax error: 'renames' expected";
    case 10:
        return "^ syntax error: string exceeds end of line (terminating \" expected)";
    case 11:
        return "^ syntax error: endgroup missing";
    case 12:
        return "^ syntax error: illegal 'endgroup'";
    case 13:
        return "^ syntax error: groupname must not be empty";
    case 14:
        return "^ syntax error: filename is empty";
    case 17:
        return "^ syntax error: illegal index or array declaration";
    case 18:
        return "^ syntax error: illegal use of a keyword";
    case 19:
        return "^ syntax error: string constant expected";
    default:
        return "^ syntax error: unexpected symbol";
    }
}

// ---------------------------------------------------------------- parser

struct Typedef {
    std::string name;
    // A native type code, which is even because a typedef may not be a pointer; assign_type relies
    // on this when it sets the lowest bit for a pointer.
    std::int32_t base = 0;
    std::vector<TrcDimRange> dims;
    std::uint32_t flags = 0;
};

// The properties of one block, collected before they are applied.
struct Scratch {
    // Fields without a has_ flag use a value for "not given": -1 for the type, 0 for the address,
    // kind 0 for the values. An address of 0 in a block therefore leaves the one from the
    // declaration in place.
    std::int32_t type = -1;
    bool has_alias = false;
    std::string alias;
    std::uint32_t addr = 0;
    TrcValue default_value{}, value{}, range_min{}, range_max{}, scale{}, scaleback{};
    bool has_unit = false, has_desc = false, has_origin = false, has_bitmask = false;
    std::string unit, desc, origin;
    std::uint32_t flags = 0;
    std::uint32_t bitmask = 0;
    // Highest bit the mask uses, compared with the width of the variable's type. It is -1 for an
    // empty hexadecimal mask, which fits any type.
    int bitmask_high = -1;
    // The values own raw memory, so they have to be released before the assignment overwrites
    // their pointers.
    void clear() {
        trc_free_value(&default_value);
        trc_free_value(&value);
        trc_free_value(&range_min);
        trc_free_value(&range_max);
        trc_free_value(&scale);
        trc_free_value(&scaleback);
        *this = Scratch{};
    }
};

// What classify needs to know of an earlier token. A slot not filled yet has valid false, because
// its default kind would otherwise read as an end of input.
struct Significant {
    Tok kind = Tok::End;
    Kw kw = Kw::None;
    bool valid = false;
};

// Characters flow from src_ through scan into the single look-ahead token, and the grammar methods
// decide on peek and consume with take. A declaration creates its nodes at once and remembers them
// in last_nodes_; a property block that follows is gathered in scratch_ and applied to those nodes
// at its closing brace. Errors go through syntax_error, which skips the line and throws, or
// through write_message alone where the statement can still be read on.
class Parser {
public:
    // The echo text, the root group and the service list belong to the caller and must outlive the
    // parser. The root is the current group until the first group statement.
    Parser(std::string text, std::string& echo, TrcGroupNode* root, TrcServiceList* services)
        : src_(std::move(text)), out_(echo), current_(root), services_(services) {}
    // An exception can leave a block half read, with values in scratch_ that no node has received.
    ~Parser() { scratch_.clear(); }

    bool had_message() const { return error_flag_; }
    bool overflowed() const { return overflow_; }
    bool has_application() const { return !application_name_.empty(); }
    const std::string& application_name() const { return application_name_; }
    void run();

private:
    // ------------------------------------------------------------ scanner
    void echo(std::size_t from, std::size_t to) {
        // Every character moves the column by one, a tab too, so the padding of a message counts
        // characters and not screen positions.
        out_.append(src_, from, to - from);
        col_ += static_cast<int>(to - from);
    }
    Token scan();
    void scan_number(Token& t);
    // Keeps the last three tokens, newest first. Single characters are skipped, so in "int(8.5)"
    // the token before the number is the keyword "int" and not the parenthesis.
    void note_significant(const Token& t) {
        const bool significant = t.kind != Tok::Char;
        if (!significant)
            return;
        hist_[2] = hist_[1];
        hist_[1] = hist_[0];
        hist_[0] = Significant{t.kind, t.kw, true};
    }
    // Scanning echoes, so a token that was merely peeked at is already in the error file. The
    // reference points to the one look-ahead slot and shows another token after the next scan;
    // copy the token if it is needed longer.
    const Token& peek() {
        if (!has_look_) {
            look_ = scan();
            has_look_ = true;
        }
        return look_;
    }
    // Each accepted token brings the parser nearer to reporting again after an error. The token is
    // returned by value, so it survives the next peek.
    Token take() {
        peek();
        has_look_ = false;
        if (quiet_ > 0)
            --quiet_;
        return look_;
    }
    // The next non-blank character of the raw input, without scanning a token:
    // used right after a newline to see whether a block opens.
    bool raw_next_is_brace() {
        // Looking at the raw text avoids echoing the start of the next line, because a message
        // such as "property block expected" still has to land directly under the line just read.
        // If the next token has been scanned already, that token decides.
        if (has_look_)
            return look_.kind == Tok::LBrace;
        std::size_t p = pos_;
        while (p < src_.size() && (src_[p] == ' ' || src_[p] == '\t'))
            ++p;
        return p < src_.size() && src_[p] == '{';
    }

    // ------------------------------------------------------------ messages
    void write_message(const std::string& text, int column, bool break_before, bool break_after) {
        // Any message makes the whole file fail, semantic ones included. The text goes straight to
        // out_ and leaves col_ alone, so later columns still refer to the input line. The caller
        // decides whether the echoed line has to be broken off before the message and whether the
        // message ends its own line.
        error_flag_ = true;
        if (break_before)
            out_.push_back('\n');
        out_.append(static_cast<std::size_t>(column < 0 ? 0 : column), ' ');
        out_ += text;
        if (break_after)
            out_.push_back('\n');
    }
    [[noreturn]] void syntax_error();
    int classify(const Token& t, int& column);

    // ------------------------------------------------------------ grammar
    void statements(bool in_group);
    void statement();
    // Counts one level of nesting for as long as it lives; past the bound the
    // parse stops with a message at the column that passed it.
    class Nesting {
    public:
        Nesting(Parser& parser, int column) : parser_(parser) {
            if (++parser_.depth_ <= max_nesting)
                return;
            const bool mid_line = !parser_.out_.empty() && parser_.out_.back() != '\n';
            parser_.write_message("^ syntax error: Parser stack overflow", column, mid_line, true);
            // The destructor does not run for an object whose constructor throws, so the level is
            // given back by hand.
            --parser_.depth_;
            throw StopParse{};
        }
        ~Nesting() { --parser_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& parser_;
    };
    void expect_newline() {
        if (peek().kind != Tok::Newline)
            syntax_error();
        take();
    }
    void expect_char(char c) {
        const Token& t = peek();
        if (t.kind != Tok::Char || t.ch != c)
            syntax_error();
        take();
    }
    bool peek_char(char c) {
        const Token& t = peek();
        return t.kind == Tok::Char && t.ch == c;
    }
    void declaration(const Token& name);
    std::int32_t parse_type(bool for_typedef, bool* had_message);
    std::int32_t parse_int_size(std::int32_t fallback);
    std::int32_t parse_float_format(std::int32_t fallback);
    void property_block();
    void property();
    TrcValue parse_value();
    TrcValue parse_matrix();
    std::vector<TrcValue> parse_row(char closing, std::vector<std::string>& pending);
    TrcValue parse_element(std::vector<std::string>& pending);
    TrcValue parse_limit();
    TrcValue parse_scale();
    TrcValue parse_factor();
    std::uint32_t parse_flags();
    std::string parse_string_text();
    void apply_block(int brace_column);
    void group_statement();
    void renames_statement(const Token& new_name);
    void typedef_statement();
    void sampling_statement();
    void header_statement();

    // ------------------------------------------------------------ building
    void create_nodes(const Token& name, const std::vector<Token>& ranges, std::int32_t type,
                      std::uint32_t address);
    void assign_type(TrcVariableNode* node, std::int32_t code);
    // Typedef number i is coded as -2 * (i + 1), and a pointer to it one lower. The codes -2 and
    // -3 both give 0, -4 and -5 both give 1, as the division drops the odd part. Codes from -1
    // upwards are "no type" or native and give null. The pointer returned is into typedefs_ and
    // ends with the next push_back.
    const Typedef* typedef_of(std::int32_t code) const {
        if (code >= -1)
            return nullptr;
        const std::int32_t i = (-code) / 2 - 1;
        if (i < 0 || static_cast<std::size_t>(i) >= typedefs_.size())
            return nullptr;
        return &typedefs_[static_cast<std::size_t>(i)];
    }

    std::string src_;
    std::size_t pos_ = 0;
    int col_ = 0;
    int line_ = 1;
    int last_newline_col_ = 0;
    // Column of the latest single-character token. Messages collected while a matrix is read are
    // placed here once its closing bracket has been taken.
    int last_char_col_ = 0;
    std::string& out_;
    Token look_;
    bool has_look_ = false;
    // Index 0 is the newest token, which is the look-ahead itself as soon as it has been scanned.
    Significant hist_[3];
    // While this is above 0, syntax_error recovers as usual and the file still fails, but no
    // further message is written.
    int quiet_ = 0;
    // Shared by statements and Nesting, so that max_nesting bounds groups and matrices together.
    int depth_ = 0;
    bool error_flag_ = false;
    bool overflow_ = false;

    TrcGroupNode* current_;
    TrcServiceList* services_;
    // The nodes of the latest declaration, which the next property block applies to. They belong
    // to the tree and are not freed from here.
    std::vector<TrcVariableNode*> last_nodes_;
    std::uint64_t nodes_made_ = 0; // variable nodes of the whole file
    Scratch scratch_;
    std::vector<Typedef> typedefs_;
    // Codes for "int" and "flt" without a size in parentheses: 6 is the code for 32 bits and 0 the
    // one for (32, TI). The header keywords _integer_type and _floating_point_type change them for
    // the declarations that follow.
    std::int32_t default_int_ = 6;
    std::int32_t default_float_ = 0;
    // Held without quotes, unlike the application field of the service list, because it becomes
    // the map file name.
    std::string application_name_;
};

// Skips blanks and comments, then reads one token from pos_ and echoes exactly what it consumed.
// The kind follows from the first character, but indices, strings and numbers are tried in full
// first and fall back to a single character when they do not fit.
Token Parser::scan() {
    for (;;) {
        if (pos_ >= src_.size()) {
            Token t;
            t.kind = Tok::End;
            t.col = col_;
            t.end_col = col_;
            note_significant(t);
            return t;
        }
        const char c = src_[pos_];
        if (c == ' ' || c == '\t') {
            std::size_t e = pos_;
            while (e < src_.size() && (src_[e] == ' ' || src_[e] == '\t'))
                ++e;
            echo(pos_, e);
            pos_ = e;
            continue;
        }
        // Tested before signed numbers, so "--5" is a comment and not a number. The newline is
        // left in place because it ends the statement in front of the comment.
        if (c == '-' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '-') {
            std::size_t e = pos_;
            while (e < src_.size() && src_[e] != '\n')
                ++e;
            echo(pos_, e);
            pos_ = e;
            continue;
        }
        break;
    }
    Token t;
    t.col = col_;
    const std::size_t start = pos_;
    const char c = src_[pos_];
    std::size_t end = pos_ + 1;
    // Written directly instead of through echo, since the column starts again at 0 here.
    if (c == '\n') {
        t.kind = Tok::Newline;
        last_newline_col_ = col_;
        out_.push_back('\n');
        pos_ = end;
        col_ = 0;
        ++line_;
        t.end_col = 0;
        t.text = "\n";
        note_significant(t);
        return t;
    }
    if (is_ident_start(c)) {
        while (end < src_.size() && is_ident_char(src_[end]))
            ++end;
        t.kind = Tok::Ident;
        t.text = src_.substr(start, end - start);
        for (const KeywordSpec& k : keywords) {
            if (!keyword_matches(k, t.text))
                continue;
            t.kind = Tok::Keyword;
            t.kw = k.kw;
            t.flag = k.flag;
            break;
        }
    } else if (c == '"') {
        // A doubled quote does not close the string: "a""b" is one token, with both inner quotes
        // kept in its text. If the line ends first, just the opening quote becomes a token and the
        // rest of the line is scanned as ordinary input.
        std::size_t e = pos_ + 1;
        bool closed = false;
        while (e < src_.size() && src_[e] != '\n') {
            if (src_[e] == '"') {
                if (e + 1 < src_.size() && src_[e + 1] == '"') {
                    e += 2;
                    continue;
                }
                closed = true;
                ++e;
                break;
            }
            ++e;
        }
        if (closed) {
            t.kind = Tok::String;
            end = e;
        } else {
            t.kind = Tok::Char;
            t.ch = '"';
        }
        t.text = src_.substr(start, end - start);
    } else if (c == '[') {
        // An index: '[' spaces digits spaces ']' or with ".." and a second number.
        std::size_t e = pos_ + 1;
        // Blanks inside an index may be spaces but not tabs. This helper and the next one move the
        // same position e, so the calls below read the index from left to right.
        auto spaces = [&] {
            while (e < src_.size() && src_[e] == ' ')
                ++e;
        };
        auto digits = [&](std::string& d) {
            const std::size_t b = e;
            while (e < src_.size() && is_digit(src_[e]))
                ++e;
            d = src_.substr(b, e - b);
            return e > b;
        };
        std::string a, b;
        bool ok = false;
        bool range = false;
        spaces();
        // Nothing is consumed until the closing bracket has been seen: "[1, 2]" fails at the
        // comma, e is forgotten, and the matrix is scanned again from behind its bracket.
        if (digits(a)) {
            spaces();
            if (e < src_.size() && src_[e] == ']') {
                ok = true;
                ++e;
            } else if (e + 1 < src_.size() && src_[e] == '.' && src_[e + 1] == '.') {
                e += 2;
                spaces();
                if (digits(b)) {
                    spaces();
                    if (e < src_.size() && src_[e] == ']') {
                        ok = true;
                        range = true;
                        ++e;
                    }
                }
            }
        }
        if (ok) {
            t.kind = Tok::Index;
            end = e;
            // Read as 32-bit numbers: digits beyond that wrap, as the original's did.
            auto to32 = [](const std::string& d) {
                // Unsigned arithmetic keeps the wrapping defined. "4294967297" becomes 1, while
                // "2147483648" turns negative in the cast below and gets the message about
                // negative indices.
                std::uint32_t v = 0;
                for (char ch : d)
                    v = v * 10u + static_cast<std::uint32_t>(ch - '0');
                return static_cast<std::int32_t>(v);
            };
            t.lo = to32(a);
            t.hi = range ? to32(b) : t.lo;
            t.range = range;
        } else {
            t.kind = Tok::Char;
            t.ch = '[';
        }
        t.text = src_.substr(start, end - start);
    } else if (is_digit(c) || c == '.' ||
               ((c == '+' || c == '-') && pos_ + 1 < src_.size() &&
                (is_digit(src_[pos_ + 1]) ||
                 (src_[pos_ + 1] == '.' && pos_ + 2 < src_.size() && is_digit(src_[pos_ + 2]))))) {
        scan_number(t);
        end = pos_ + t.text.size();
        if (t.kind == Tok::Char)
            end = pos_ + 1;
    } else if (c == '{' || c == '}') {
        t.kind = c == '{' ? Tok::LBrace : Tok::RBrace;
        t.text = std::string(1, c);
    } else {
        t.kind = Tok::Char;
        t.ch = c;
        t.text = std::string(1, c);
    }
    // Checked before the echo, so the long token itself does not reach the error file. With
    // overflow_ set and no earlier message, trc_parse_file returns TRC_ERR_PARSER instead of a
    // syntax error.
    if (end - start > max_token) {
        out_ += "yylex: Token buffer overflow\n";
        overflow_ = true;
        throw StopParse{};
    }
    echo(start, end);
    pos_ = end;
    t.end_col = col_;
    if (t.kind == Tok::Char)
        last_char_col_ = t.col;
    // The token is returned in spite of the message, so the statement is still read to its end;
    // create_nodes then refuses the same range.
    if (t.kind == Tok::Index) {
        if (t.lo < 0 || t.hi < 0)
            write_message("***** semantic error: negative indices are not allowed", col_, false,
                          true);
        else if (t.hi < t.lo)
            write_message("***** semantic error: invalid index range", col_, false, true);
    }
    note_significant(t);
    return t;
}

// Measures how far the text reads as a real, an integer and a hexadecimal number, and takes the
// longest. "1e5" is a real of 3 characters against an integer of 1; "12h" is hexadecimal; "1e5h"
// is too, with 4 characters against 3. On equal length the real comes first, then the integer.
void Parser::scan_number(Token& t) {
    const std::size_t start = pos_;
    const std::size_t n = src_.size();
    // Real: [sign] (digits '.' digits* | '.' digits) [exp] | [sign] digits exp
    std::size_t real_len = 0;
    {
        std::size_t e = start;
        if (src_[e] == '+' || src_[e] == '-')
            ++e;
        const std::size_t d0 = e;
        while (e < n && is_digit(src_[e]))
            ++e;
        const bool lead = e > d0;
        bool frac = false;
        bool dot = false;
        if (e < n && src_[e] == '.') {
            std::size_t f = e + 1;
            while (f < n && is_digit(src_[f]))
                ++f;
            frac = f > e + 1;
            // A point needs a digit on at least one side: "5." and ".5" are reals, "." is not.
            if (lead || frac) {
                dot = true;
                e = f;
            }
        }
        bool exp = false;
        // The exponent counts only with digits behind it. In "1e" the number ends after the 1 and
        // the letter is scanned as an identifier.
        if ((lead || frac) && e < n && (src_[e] == 'e' || src_[e] == 'E')) {
            std::size_t x = e + 1;
            if (x < n && (src_[x] == '+' || src_[x] == '-'))
                ++x;
            const std::size_t x0 = x;
            while (x < n && is_digit(src_[x]))
                ++x;
            if (x > x0) {
                exp = true;
                e = x;
            }
        }
        if (dot || exp)
            real_len = e - start;
    }
    std::size_t int_len = 0;
    {
        std::size_t e = start;
        if (src_[e] == '+' || src_[e] == '-')
            ++e;
        const std::size_t d0 = e;
        while (e < n && is_digit(src_[e]))
            ++e;
        if (e > d0)
            int_len = e - start;
    }
    std::size_t hex_len = 0;
    bool hex_0x = false;
    // Hexadecimal numbers take no sign and have to start with a decimal digit, so "FFh" is an
    // identifier and "0FFh" a number. The prefix is accepted with a small x alone.
    if (is_digit(src_[start])) {
        if (src_[start] == '0' && start + 1 < n && src_[start + 1] == 'x') {
            std::size_t e = start + 2;
            while (e < n && is_hex(src_[e]))
                ++e;
            if (e > start + 2) {
                hex_len = e - start;
                hex_0x = true;
            }
        }
        // The form with a trailing h. The first character is known to be a digit, so the search
        // starts at the second one. It wins over the 0x form only when it is longer.
        std::size_t e = start + 1;
        while (e < n && is_hex(src_[e]))
            ++e;
        if (e < n && (src_[e] == 'h' || src_[e] == 'H') && e + 1 - start > hex_len) {
            hex_len = e + 1 - start;
            hex_0x = false;
        }
    }
    const std::size_t best = std::max({real_len, int_len, hex_len});
    // Reached for a point without digits, as scan calls this method for a sign only when a number
    // follows it.
    if (best == 0) {
        t.kind = Tok::Char;
        t.ch = src_[start];
        t.text = std::string(1, src_[start]);
        return;
    }
    t.text = src_.substr(start, best);
    if (real_len == best) {
        t.kind = Tok::Real;
        t.rval = std::strtod(t.text.c_str(), nullptr);
        return;
    }
    if (int_len == best) {
        t.kind = Tok::Integer;
        // Read in 64 bits and then cut to the lower 32, so an address above 2147483647 can be
        // written in decimal: 4294967295 becomes -1 here and 0xFFFFFFFF again when it is stored as
        // an address.
        t.ival = static_cast<std::int32_t>(std::strtoll(t.text.c_str(), nullptr, 10));
        return;
    }
    t.kind = Tok::Hex;
    std::uint32_t v = 0;
    // Leaves out the two characters of the prefix or the one of the suffix. Of more than eight
    // digits the last eight remain, since the shift drops the upper bits.
    const std::size_t from = hex_0x ? 2 : 0;
    const std::size_t to = hex_0x ? t.text.size() : t.text.size() - 1;
    for (std::size_t i = from; i < to; ++i) {
        const char h = t.text[i];
        const std::uint32_t digit = is_digit(h)
                                        ? static_cast<std::uint32_t>(h - '0')
                                        : static_cast<std::uint32_t>(std::tolower(h) - 'a' + 10);
        v = (v << 4) | digit;
    }
    t.ival = static_cast<std::int32_t>(v);
}

bool is_type_keyword(Kw k) {
    return k == Kw::FloatType || k == Kw::IntegerType || k == Kw::Int || k == Kw::Uint ||
           k == Kw::Flt;
}

// Chooses the message number from the offending token and up to two significant tokens before it,
// not from the grammar rule that failed. It has to be called before more input is scanned, because
// each new token shifts the history. The column returned is where the '^' goes.
int Parser::classify(const Token& t, int& column) {
    // "before": the significant token read ahead of the offending one.
    const bool self = t.kind != Tok::Char;
    // A significant offending token is already in slot 0 of the history, so its predecessor is in
    // slot 1. A single character is not recorded, and then slot 0 is the predecessor.
    const Significant before = self ? hist_[1] : hist_[0];
    const Significant before2 = self ? hist_[2] : hist_[1];
    auto is = [](const Significant& s, Tok k) { return s.valid && s.kind == k; };
    auto iskw = [](const Significant& s, Kw k) {
        return s.valid && s.kind == Tok::Keyword && s.kw == k;
    };
    // An identifier with a newline before it is the first word of its line, a name being declared.
    // The message can then list what may follow a name, instead of speaking of extra characters.
    const bool nl_before2 = is(before2, Tok::Newline);
    column = t.col;
    if (t.kind == Tok::Keyword) {
        switch (t.kw) {
        case Kw::Sampling:
        case Kw::Application:
        case Kw::FloatType:
        case Kw::IntegerType:
        case Kw::Group:
            if (is(before, Tok::Ident) && nl_before2)
                return 2;
            if (iskw(before, Kw::Renames))
                return 18;
            return 7;
        case Kw::Endgroup:
            return 12;
        case Kw::Renames:
            if (is(before, Tok::Ident) && nl_before2)
                return 2;
            if (is(before, Tok::Index))
                return 3;
            if (iskw(before, Kw::Renames))
                return 18;
            if (is(before, Tok::Newline))
                return 1;
            return 7;
        case Kw::Int:
        case Kw::Flt:
            if (t.kw == Kw::Int && iskw(before, Kw::Renames))
                return 18;
            if (is(before, Tok::Newline))
                return 1;
            return 7;
        default:
            return 20;
        }
    }
    switch (t.kind) {
    case Tok::Newline:
        // The statement ended too early, so the mark goes to the end of the line and the message
        // names what should have followed: after "group" alone it is the empty group name, after a
        // quoted name the word "renames".
        if (iskw(before, Kw::Application)) {
            column = last_newline_col_;
            return 14;
        }
        if (is(before, Tok::String)) {
            column = last_newline_col_;
            return 8;
        }
        if (iskw(before, Kw::Group)) {
            column = last_newline_col_;
            return 13;
        }
        if (is(before, Tok::Ident) && is(before2, Tok::String))
            return 7;
        if (is(before, Tok::Ident)) {
            column = last_newline_col_;
            return 2;
        }
        if (is(before, Tok::Index)) {
            column = last_newline_col_;
            return 3;
        }
        return 20;
    case Tok::Ident:
        if (iskw(before, Kw::Sampling))
            return 6;
        if (is(before, Tok::Real) || iskw(before, Kw::Endgroup) || is(before, Tok::Hex) ||
            is(before, Tok::Integer))
            return 7;
        if (iskw(before, Kw::Application))
            return 19;
        if (is(before, Tok::String))
            return 8;
        if (before.valid && before.kind == Tok::Keyword && is_type_keyword(before.kw))
            return 4;
        if (is(before, Tok::Ident))
            return nl_before2 ? 2 : 7;
        return 20;
    case Tok::Real:
        // Since parentheses are not in the history, "int(8.5)" arrives here with "int" as the
        // token before and is reported as an illegal numeric format.
        if (before.valid && before.kind == Tok::Keyword && is_type_keyword(before.kw))
            return 5;
        if (is(before, Tok::Ident) && is(before2, Tok::Integer))
            return 7;
        if (is(before, Tok::Integer)) {
            if (before2.valid && before2.kind == Tok::Keyword &&
                (before2.kw == Kw::IntegerType || before2.kw == Kw::Int || before2.kw == Kw::Uint))
                return 7;
            return 5;
        }
        return 20;
    case Tok::Integer:
        if (iskw(before, Kw::Sampling))
            return 6;
        if (is(before, Tok::Ident))
            return nl_before2 ? 3 : 7;
        if (is(before, Tok::Integer))
            return iskw(before2, Kw::FloatType) ? 3 : 7;
        return 20;
    case Tok::Index:
        if (iskw(before, Kw::Int) || iskw(before, Kw::Uint) || iskw(before, Kw::Flt))
            return 4;
        return 1;
    case Tok::Char:
        // A quote arrives as a single character only when its string was not closed, hence the
        // message about the end of the line.
        if (iskw(before, Kw::Group) && t.ch == '"') {
            column = t.col + 1;
            return 10;
        }
        // Any other character after "group" once went without a message and
        // without failing the file, so the group's contents were read into its
        // parent; it is an unexpected symbol like any other.
        if (is(before, Tok::Ident) && (t.ch == '"' || t.ch == '(' || t.ch == '*'))
            return 2;
        // A bracket arrives as a single character when it does not form an index, for example in
        // "x[a] int"; the mark stands one column behind it.
        if (is(before, Tok::Ident) && t.ch == '[') {
            column = t.col + 1;
            return 17;
        }
        if (is(before, Tok::Index) && t.ch == '*')
            return 3;
        if (is(before, Tok::Newline))
            return t.ch == '"' ? 10 : 1;
        return 20;
    default:
        return 20;
    }
}

// Does not return. It writes at most one message, consumes the rest of the line and throws
// StatementFailed, or StopParse when the input ends first. As the skipped tokens are echoed while
// they are scanned, the message lands below the complete line.
void Parser::syntax_error() {
    // A copy, because the loop below overwrites the look-ahead.
    const Token t = peek();
    if (t.kind == Tok::End) {
        // No newline is left to recover at, so the parse ends here. Even when the message is
        // suppressed, the error flag must be set, or the incomplete file would count as read.
        if (quiet_ == 0) {
            if (!out_.empty() && out_.back() != '\n')
                out_.push_back('\n');
            write_message(message_text(11), 0, false, true);
        } else {
            error_flag_ = true;
        }
        throw StopParse{};
    }
    int column = 0;
    const bool report = quiet_ == 0;
    // Classified before the rest of the line is skipped, while the history still shows the tokens
    // around the error.
    const int number = report ? classify(t, column) : 0;
    // Discard up to and including the newline that ends the statement.
    while (peek().kind != Tok::Newline) {
        if (peek().kind == Tok::End) {
            if (report) {
                if (!out_.empty() && out_.back() != '\n')
                    out_.push_back('\n');
                write_message(message_text(number), column, false, true);
            }
            error_flag_ = true;
            throw StopParse{};
        }
        // Drops the token without take, so that skipped tokens do not count as accepted ones in
        // quiet_.
        has_look_ = false;
    }
    has_look_ = false;
    if (report)
        write_message(message_text(number), column, number == 4, true);
    // The newline that closed the failed statement counts as the first of the
    // three tokens to accept before the next report.
    quiet_ = 2;
    throw StatementFailed{};
}

// StopParse needs no further handling: each place that throws it has set error_flag_ or overflow_
// before, and trc_parse_file takes its result from these two.
void Parser::run() {
    try {
        statements(false);
    } catch (const StopParse&) {
    }
}

// Reads statements up to the end of the file, or within a group up to "endgroup". A statement that
// fails is dropped here and the loop goes on with the next line. The level is not given back when
// StopParse is thrown, which does no harm because nothing is parsed after it.
void Parser::statements(bool in_group) {
    if (++depth_ > max_nesting) {
        write_message("^ syntax error: Parser stack overflow", 0, false, true);
        throw StopParse{};
    }
    int count = 0;
    for (;;) {
        const Token& t = peek();
        // The end of input is an error inside a group and also in a file without a single
        // statement; a file of one empty line passes.
        if (t.kind == Tok::End) {
            if (in_group || count == 0)
                syntax_error();
            break;
        }
        // Left as the look-ahead for group_statement to take. Outside a group the word goes on to
        // statement and is reported as an illegal 'endgroup'.
        if (in_group && t.kind == Tok::Keyword && t.kw == Kw::Endgroup)
            break;
        try {
            statement();
        } catch (const StatementFailed&) {
        }
        ++count;
    }
    --depth_;
}

// Chooses the rule by the first token; an identifier needs the second one as well, since both a
// declaration and a renames statement may start with it. Whatever falls out of the switch cannot
// open a statement.
void Parser::statement() {
    const Token& t = peek();
    switch (t.kind) {
    case Tok::Newline:
        take();
        return;
    case Tok::Ident: {
        const Token name = take();
        if (peek().kind == Tok::Keyword && peek().kw == Kw::Renames) {
            renames_statement(name);
            return;
        }
        declaration(name);
        return;
    }
    // A quoted name is possible as the new name of a renames statement, not in a declaration.
    case Tok::String: {
        const Token name = take();
        if (!(peek().kind == Tok::Keyword && peek().kw == Kw::Renames))
            syntax_error();
        renames_statement(name);
        return;
    }
    case Tok::Keyword:
        switch (t.kw) {
        case Kw::Group:
            group_statement();
            return;
        case Kw::Typedef:
            typedef_statement();
            return;
        case Kw::Sampling:
            sampling_statement();
            return;
        case Kw::Application:
        case Kw::Genname:
        case Kw::Genversion:
        case Kw::Gendate:
        case Kw::Description:
        case Kw::Author:
        case Kw::Model:
        case Kw::Modelid:
        case Kw::IntegerType:
        case Kw::FloatType:
            header_statement();
            return;
        default:
            break;
        }
        break;
    default:
        break;
    }
    syntax_error();
}

// Returns the code of the signed type: 8 bits give 8, 16 give 10, 32 give 6 and 64 give 12.
// Without a parenthesis nothing is consumed and the fallback is returned.
std::int32_t Parser::parse_int_size(std::int32_t fallback) {
    if (!peek_char('('))
        return fallback;
    take();
    if (peek().kind != Tok::Integer)
        syntax_error();
    const Token size = take();
    expect_char(')');
    switch (size.ival) {
    case 8:
        return 8;
    case 16:
        return 10;
    case 32:
        return 6;
    case 64:
        return 12;
    default:
        // An unknown size is reported without throwing; the fallback lets the rest of the
        // statement be read and checked.
        write_message("^syntax error: illegal data size", size.col, true, false);
        return fallback;
    }
}

// Accepts (32, IEEE) as code 2, (32, TI) as 0 and (64, IEEE) as 4; the format name is
// case-sensitive. The closing parenthesis is taken before the values are judged, so after a
// refused pair the parser stands at the end of the type.
std::int32_t Parser::parse_float_format(std::int32_t fallback) {
    if (!peek_char('('))
        return fallback;
    take();
    if (peek().kind != Tok::Integer)
        syntax_error();
    const Token size = take();
    expect_char(',');
    if (peek().kind != Tok::Ident)
        syntax_error();
    const Token format = take();
    expect_char(')');
    if (size.ival != 32 && size.ival != 64) {
        write_message("^syntax error: illegal data size", size.col, true, false);
        return fallback;
    }
    if (size.ival == 32 && format.text == "IEEE")
        return 2;
    if (size.ival == 32 && format.text == "TI")
        return 0;
    if (size.ival == 64 && format.text == "IEEE")
        return 4;
    write_message("^syntax error: illegal data format", format.col, true, false);
    return fallback;
}

// Returns an even code for a native type, the code plus 1 for a pointer to it, a code below -1 for
// a typedef, or -1 when there is none. The caller has checked that a type keyword or an identifier
// comes next. had_message tells the caller that a message was written, so that it does not add a
// second one; it may be null.
std::int32_t Parser::parse_type(bool for_typedef, bool* had_message) {
    const Token t = take();
    std::int32_t code = -1;
    if (t.kind == Tok::Keyword && (t.kw == Kw::Int || t.kw == Kw::Uint)) {
        code = parse_int_size(default_int_);
        // The size is read as for "int" and then mapped to the unsigned code, so a bare "uint"
        // follows the default integer size too: 6 becomes 18.
        if (t.kw == Kw::Uint) {
            switch (code) {
            case 6:
                code = 18;
                break;
            case 8:
                code = 14;
                break;
            case 10:
                code = 16;
                break;
            case 12:
                code = 20;
                break;
            default:
                break;
            }
        }
    } else if (t.kind == Tok::Keyword && t.kw == Kw::Flt) {
        code = parse_float_format(default_float_);
    } else {
        // A typedef name.
        std::int32_t found = -1;
        for (std::size_t i = 0; i < typedefs_.size(); ++i)
            if (typedefs_[i].name == t.text)
                found = static_cast<std::int32_t>(i);
        // The star is taken before the name is judged, so that it is not left over as an
        // unexpected symbol after a message.
        const bool star = peek_char('*');
        if (star)
            take();
        if (for_typedef) {
            write_message("^ syntax error: native type expected", t.col, false, true);
            if (had_message)
                *had_message = true;
            return -1;
        }
        if (found < 0) {
            if (star)
                write_message("^ syntax error: type expected", t.col, true, false);
            else
                write_message(message_text(2), t.col, false, true);
            if (had_message)
                *had_message = true;
            return -1;
        }
        // The third typedef has found equal to 2 and gives -6, or -7 with a star. typedef_of
        // undoes this.
        return -2 * (found + 1) - (star ? 1 : 0);
    }
    if (peek_char('*')) {
        take();
        if (for_typedef) {
            write_message("^ syntax error: pointer not allowed", t.col, false, true);
            if (had_message)
                *had_message = true;
            return code;
        }
        code += 1;
    }
    return code;
}

// Sets type, flags and dimensions from a code of parse_type. The code -1 leaves the node without a
// type, which apply_block may fill in later.
void Parser::assign_type(TrcVariableNode* node, std::int32_t code) {
    if (code >= -1) {
        node->type = code;
        if (code >= 0 && (code & 1))
            node->flags |= TRC_FLAG_POINTER;
        return;
    }
    const Typedef* td = typedef_of(code);
    if (!td)
        return;
    const bool pointer = ((-code) & 1) != 0;
    if (pointer)
        node->flags |= TRC_FLAG_POINTER;
    // The base code is even, so a pointer takes the odd code next to it: base 10 gives 11.
    node->type = td->base | ((node->flags & TRC_FLAG_POINTER) ? 1 : 0);
    node->flags |= td->flags;
    // The dimensions are copied for each node, because the tree outlives the parser and its
    // typedefs. A node that already has dimensions keeps them.
    if (node->dims || td->dims.empty())
        return;
    node->dims = static_cast<TrcDimRange**>(zalloc(sizeof(TrcDimRange*) * td->dims.size()));
    node->dim_count = static_cast<std::int16_t>(td->dims.size());
    for (std::size_t i = 0; i < td->dims.size(); ++i) {
        node->dims[i] = static_cast<TrcDimRange*>(zalloc(sizeof(TrcDimRange)));
        *node->dims[i] = td->dims[i];
    }
}

// The destination must hold 128 characters. Base and number are joined so that a long name loses
// its own tail and never the index.
void format_element_name(char* dst, const std::string& base, std::uint32_t k) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(k));
    std::string cut = base;
    // The number takes n characters, the brackets 2 and the terminator 1. For k = 12 that leaves
    // 123 for the name, and 123 + 2 + 2 + 1 = 128.
    const std::size_t room = static_cast<std::size_t>(125 - n);
    if (cut.size() > room)
        cut.resize(room);
    std::snprintf(dst, 128, "%s[%lu]", cut.c_str(), static_cast<unsigned long>(k));
}

// Makes one node for a plain name, or one for every element of the index ranges, and adds them to
// the current group. last_nodes_ then lists exactly these nodes. After an invalid range it stays
// empty, so a property block that follows is still read but applies to nothing.
void Parser::create_nodes(const Token& name, const std::vector<Token>& ranges, std::int32_t type,
                          std::uint32_t address) {
    last_nodes_.clear();
    auto make = [&](std::uint32_t element, bool indexed) {
        if (++nodes_made_ > max_elements)
            throw OutOfMemory{};
        auto* node = static_cast<TrcVariableNode*>(zalloc(sizeof(TrcVariableNode)));
        copy_name(node->name, sizeof node->name, name.text);
        if (indexed)
            format_element_name(node->display_name, name.text, element);
        else
            copy_name(node->display_name, sizeof node->display_name, name.text);
        node->element = element;
        node->address = address;
        node->type = -1;
        node->group = current_;
        // Until append succeeds no group knows the node, so it has to be freed here.
        try {
            assign_type(node, type);
            append(current_->variables, current_->variable_count, node);
        } catch (...) {
            std::free(node->dims);
            std::free(node);
            throw;
        }
        last_nodes_.push_back(node);
    };
    if (ranges.empty()) {
        make(0, false);
        return;
    }
    // The bounds that the indices are checked against and the array size for the element numbers.
    // They come from the typedef if it has dimensions; otherwise the declared ranges are their own
    // reference.
    std::vector<TrcDimRange> reference;
    const Typedef* td = typedef_of(type);
    if (td && !td->dims.empty()) {
        reference = td->dims;
    } else {
        for (const Token& r : ranges)
            reference.push_back({r.lo, r.hi});
    }
    bool valid = reference.size() == ranges.size();
    std::uint64_t count = 1;
    for (std::size_t i = 0; valid && i < ranges.size(); ++i) {
        if (ranges[i].lo < 0 || ranges[i].hi < ranges[i].lo || ranges[i].lo < reference[i].low ||
            ranges[i].hi > reference[i].high)
            valid = false;
        else
            count *= static_cast<std::uint64_t>(ranges[i].hi - ranges[i].lo) + 1;
        // Tested after every factor, so the product cannot overflow: count is at most 2^19 before
        // it is multiplied by at most 2^31. The nodes of earlier declarations are taken off the
        // limit, and the minimum keeps that subtraction from going below 0.
        if (count > max_elements - std::min(nodes_made_, max_elements))
            throw OutOfMemory{};
    }
    if (!valid) {
        write_message("***** semantic error: invalid index range", col_, false, true);
        return;
    }
    std::vector<std::uint64_t> stride(ranges.size());
    // The first index runs fastest, and a dimension counts high + 1 elements even if its range
    // starts above 0. With bounds [0..2][0..3] the strides are 1 and 3, so the indices 2 and 1
    // give element 2 + 1 * 3 = 5, shown as "x[5]".
    std::uint64_t s = 1;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        stride[i] = s;
        s *= static_cast<std::uint64_t>(reference[i].high) + 1;
    }
    std::vector<std::int32_t> index(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i)
        index[i] = ranges[i].lo;
    for (std::uint64_t n = 0; n < count; ++n) {
        std::uint64_t element = 0;
        for (std::size_t i = 0; i < ranges.size(); ++i)
            element += static_cast<std::uint64_t>(index[i]) * stride[i];
        make(static_cast<std::uint32_t>(element), true);
        // Counts like an odometer whose first digit turns fastest. For [0..1][0..1] the order is
        // (0,0), (1,0), (0,1), (1,1). An index at its end goes back to its start and the next one
        // moves on.
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            if (index[i] < ranges[i].hi) {
                ++index[i];
                break;
            }
            index[i] = ranges[i].lo;
        }
    }
}

// Reads a name, its indices, an optional type with an optional address, and the property block if
// one opens on the next line.
void Parser::declaration(const Token& name) {
    std::vector<Token> ranges;
    while (peek().kind == Tok::Index)
        ranges.push_back(take());
    std::int32_t type = -1;
    bool has_type = false;
    bool type_message = false;
    std::uint32_t address = 0;
    const Token& t = peek();
    if ((t.kind == Tok::Keyword && (t.kw == Kw::Int || t.kw == Kw::Uint || t.kw == Kw::Flt)) ||
        t.kind == Tok::Ident) {
        type = parse_type(false, &type_message);
        has_type = true;
        if (peek().kind == Tok::Integer || peek().kind == Tok::Hex)
            address = static_cast<std::uint32_t>(take().ival);
    }
    if (peek().kind != Tok::Newline)
        syntax_error();
    // The nodes have to exist before the block is read, since apply_block works on last_nodes_.
    // The newline has been seen but not yet taken, so a line with extra characters has failed
    // before any node was made.
    create_nodes(name, ranges, type, address);
    take();
    // Nothing has been scanned after the newline at this point, so this looks at the raw text and
    // the next line is not echoed yet.
    if (raw_next_is_brace()) {
        property_block();
        expect_newline();
        return;
    }
    // Without a block the type must stand in the declaration itself. If parse_type has already
    // complained, one message is enough.
    if ((!has_type || type == -1) && !type_message)
        write_message("^ syntax error: property block expected", 0, false, true);
    scratch_.clear();
}

// Takes off the outer quotes and nothing else; doubled quotes inside stay doubled. The length
// check keeps a lone quote from being read as both ends.
std::string unquote(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

// Group and renames names: a '"' or '/' is dropped and the character after it
// is kept as it is.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // "Speed//Ref" becomes "Speed/Ref" and a doubled quote becomes one, but a single slash is
        // lost: "a/b" gives "ab". At the end of the text such a character has nothing to keep and
        // is dropped.
        if (s[i] == '"' || s[i] == '/') {
            if (i + 1 < s.size())
                out.push_back(s[++i]);
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

std::string Parser::parse_string_text() {
    if (peek().kind != Tok::String)
        syntax_error();
    return unquote(take().text);
}

// Gathers the properties in scratch_ and applies them in one step at the closing brace, so their
// order within the block does not matter: a bitmask may stand before the type that it is checked
// against. Empty lines are allowed.
void Parser::property_block() {
    take(); // '{'
    expect_newline();
    for (;;) {
        const Token& t = peek();
        if (t.kind == Tok::Newline) {
            take();
            continue;
        }
        if (t.kind == Tok::RBrace) {
            const Token brace = take();
            apply_block(brace.col);
            return;
        }
        if (t.kind != Tok::Keyword)
            syntax_error();
        property();
        expect_newline();
    }
}

// Takes over v with the memory it owns; the caller must not free it afterwards.
void replace_value(TrcValue& dst, TrcValue v) {
    trc_free_value(&dst);
    dst = v;
}

// Reads "key: value" up to, but not including, the newline. A key that occurs twice in a block
// keeps its last value. A keyword that is no property is refused only after its colon has been
// read.
void Parser::property() {
    const Token key = take();
    expect_char(':');
    switch (key.kw) {
    case Kw::Type: {
        const Token& t = peek();
        if (!((t.kind == Tok::Keyword &&
               (t.kw == Kw::Int || t.kw == Kw::Uint || t.kw == Kw::Flt)) ||
              t.kind == Tok::Ident))
            syntax_error();
        // No message flag is needed here: if the type stays unknown, apply_block reports it for
        // each node that is still without one.
        scratch_.type = parse_type(false, nullptr);
        return;
    }
    case Kw::Alias: {
        const Token& t = peek();
        if (t.kind != Tok::Ident && t.kind != Tok::String)
            syntax_error();
        scratch_.alias = unquote(take().text);
        scratch_.has_alias = true;
        return;
    }
    case Kw::Addr:
        if (peek().kind != Tok::Integer && peek().kind != Tok::Hex)
            syntax_error();
        scratch_.addr = static_cast<std::uint32_t>(take().ival);
        return;
    case Kw::Default:
        replace_value(scratch_.default_value, parse_value());
        return;
    case Kw::Value:
        replace_value(scratch_.value, parse_value());
        return;
    case Kw::Unit:
        scratch_.unit = parse_string_text();
        scratch_.has_unit = true;
        return;
    case Kw::Desc:
        scratch_.desc = parse_string_text();
        scratch_.has_desc = true;
        return;
    case Kw::Origin:
        scratch_.origin = parse_string_text();
        scratch_.has_origin = true;
        return;
    case Kw::Flags:
        scratch_.flags = parse_flags();
        return;
    case Kw::Range: {
        expect_char('<');
        TrcValue lo = parse_limit();
        // The lower limit is not yet owned by scratch_, so it has to be freed if the separator is
        // missing.
        try {
            expect_char(';');
        } catch (...) {
            trc_free_value(&lo);
            throw;
        }
        replace_value(scratch_.range_min, lo);
        replace_value(scratch_.range_max, parse_limit());
        expect_char('>');
        return;
    }
    case Kw::Bitmask: {
        if (peek().kind == Tok::Hex) {
            scratch_.bitmask = static_cast<std::uint32_t>(take().ival);
            scratch_.bitmask_high = -1;
            // Looks for the highest set bit from above: for 0x30 it is bit 5.
            for (int b = 31; b >= 0; --b)
                if (scratch_.bitmask & (1u << b)) {
                    scratch_.bitmask_high = b;
                    break;
                }
            scratch_.has_bitmask = true;
            return;
        }
        if (peek().kind != Tok::Integer)
            syntax_error();
        const Token x = take();
        const Token& colon = peek();
        // Saved now because peek's reference shows another token once the colon has been taken.
        const int colon_col = colon.col;
        expect_char(':');
        if (peek().kind != Tok::Integer)
            syntax_error();
        const Token y = take();
        // The two numbers are the lowest and the highest bit: "4:7" gives the mask 0xF0. After a
        // refused pair has_bitmask stays unset and the rest of the block is read as usual.
        if (x.ival > y.ival || x.ival < 0) {
            write_message("^ syntax error: invalid bitmask, please use 'x:y' where 'x' must not be "
                          "greater than 'y'",
                          colon_col, true, false);
            return;
        }
        std::uint32_t mask = 0;
        // The mask has 32 bits, and a shift by 32 or more would be undefined. The unlimited y is
        // kept in bitmask_high, so apply_block still sees how far the mask was meant to reach.
        for (int b = x.ival; b <= y.ival && b < 32; ++b)
            mask |= 1u << b;
        scratch_.bitmask = mask;
        scratch_.bitmask_high = y.ival;
        scratch_.has_bitmask = true;
        return;
    }
    case Kw::Scale:
        replace_value(scratch_.scale, parse_scale());
        return;
    case Kw::Scaleback:
        replace_value(scratch_.scaleback, parse_scale());
        return;
    default:
        break;
    }
    syntax_error();
}

// Joins flag words separated by '|': "READONLY|PARAM" gives 0x1 | 0x4 = 0x5. A '|' must be
// followed by another flag word.
std::uint32_t Parser::parse_flags() {
    std::uint32_t flags = 0;
    for (;;) {
        if (!(peek().kind == Tok::Keyword && peek().kw == Kw::Flag))
            syntax_error();
        flags |= take().flag;
        if (!peek_char('|'))
            return flags;
        take();
    }
}

// Returns a value whose text or elements belong to the caller. A bare identifier is taken as text,
// just like a string.
TrcValue Parser::parse_value() {
    const Token& t = peek();
    TrcValue v{};
    switch (t.kind) {
    case Tok::Integer:
    case Tok::Hex:
        v.kind = TrcValueInteger;
        v.integer = take().ival;
        return v;
    case Tok::Real:
        v.kind = TrcValueReal;
        v.real = take().rval;
        return v;
    case Tok::Ident:
        v.kind = TrcValueText;
        v.text = dup_text(take().text);
        return v;
    case Tok::String:
        v.kind = TrcValueText;
        v.text = dup_text(unquote(take().text));
        return v;
    case Tok::Char:
        if (t.ch == '[')
            return parse_matrix();
        break;
    default:
        break;
    }
    syntax_error();
}

// Owns a list of values until it is handed over.
struct ValueList {
    std::vector<TrcValue> items;
    // Whoever hands the values on has to empty items first; otherwise they would be freed here and
    // used by their new owner.
    ~ValueList() {
        for (TrcValue& v : items)
            trc_free_value(&v);
    }
};

// Reads a value or a power such as "2^3", which is calculated at once and stored as a real. Its
// messages are collected in pending, because the line is still being echoed and a message now
// would cut the matrix in two.
TrcValue Parser::parse_element(std::vector<std::string>& pending) {
    TrcValue a = parse_value();
    if (!peek_char('^'))
        return a;
    take();
    TrcValue b;
    try {
        b = parse_value();
    } catch (...) {
        trc_free_value(&a);
        throw;
    }
    const bool a_num = a.kind == TrcValueInteger || a.kind == TrcValueReal;
    const bool b_num = b.kind == TrcValueInteger || b.kind == TrcValueReal;
    TrcValue r{};
    if (!a_num) {
        pending.emplace_back("^ syntax error: invalid mantissa, only numeric values are allowed");
    } else if (!b_num) {
        pending.emplace_back("^ syntax error: invalid exponent, only numeric values are allowed");
    } else {
        const double x = a.kind == TrcValueInteger ? a.integer : a.real;
        const double y = b.kind == TrcValueInteger ? b.integer : b.real;
        // The sign is taken off before the power and put back after it: "-2^3" gives -8, and
        // "-2^2" gives -4, not 4. In this way a negative mantissa with a fractional exponent does
        // not end in NaN.
        const double value = (x < 0 ? -1.0 : 1.0) * std::pow(std::fabs(x), y);
        if (x == 0 || !std::isfinite(value))
            pending.emplace_back("^ syntax error: invalid mathematical expression");
        r.kind = TrcValueReal;
        r.real = value;
    }
    trc_free_value(&a);
    trc_free_value(&b);
    return r;
}

// Reads elements up to a ';' or the closing bracket and leaves that character for the caller.
// Commas are optional: when none follows, the loop simply reads the next element, and whatever is
// no value ends in parse_value's syntax error.
std::vector<TrcValue> Parser::parse_row(char closing, std::vector<std::string>& pending) {
    ValueList row;
    for (;;) {
        row.items.push_back(parse_element(pending));
        if (peek_char(',')) {
            take();
            continue;
        }
        if (peek_char(';') || peek_char(closing))
            break;
    }
    std::vector<TrcValue> out;
    // Empties the guard, so that its destructor does not free the values being returned.
    out.swap(row.items);
    return out;
}

TrcValue Parser::parse_matrix() {
    // The argument also consumes the opening bracket. The level is held until the method returns,
    // across the nested matrices that parse_value may read.
    const Nesting level(*this, take().col); // '['
    std::vector<std::string> pending;
    ValueList all;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    for (;;) {
        std::vector<TrcValue> row = parse_row(']', pending);
        // The first row fixes the number of columns: "[1, 2; 3, 4]" gives 2 rows of 2, stored row
        // after row.
        if (rows == 0 || static_cast<std::int32_t>(row.size()) == columns) {
            if (rows == 0)
                columns = static_cast<std::int32_t>(row.size());
            for (TrcValue& v : row)
                all.items.push_back(v);
            ++rows;
        } else {
            // A row of another length is dropped without a message.
            for (TrcValue& v : row)
                trc_free_value(&v);
        }
        if (peek_char(';')) {
            take();
            continue;
        }
        break;
    }
    expect_char(']');
    // The last single character scanned is now the closing bracket, so the collected messages are
    // placed under it.
    for (const std::string& m : pending)
        write_message(m, last_char_col_, true, false);
    TrcValue v{};
    v.kind = TrcValueMatrix;
    v.matrix.columns = columns;
    v.matrix.rows = rows;
    v.matrix.elements = static_cast<TrcValue*>(zalloc(sizeof(TrcValue) * all.items.size()));
    for (std::size_t i = 0; i < all.items.size(); ++i)
        v.matrix.elements[i] = all.items[i];
    // The elements have moved into the matrix by plain copy; clearing the list leaves a single
    // owner.
    all.items.clear();
    return v;
}

TrcValue Parser::parse_limit() {
    TrcValue v{};
    // A sign stays a token of its own only if no number follows, so "-inf" comes through here
    // while "-5" is already one Integer token.
    if (peek_char('-') || peek_char('+')) {
        const bool negative = take().ch == '-';
        if (!(peek().kind == Tok::Keyword && peek().kw == Kw::Inf))
            syntax_error();
        take();
        v.kind = TrcValueReal;
        // Infinity is stored as the largest finite double, which keeps the limits usable in
        // ordinary comparisons.
        v.real = negative ? -DBL_MAX : DBL_MAX;
        return v;
    }
    const Token& t = peek();
    if (t.kind == Tok::Keyword && t.kw == Kw::Inf) {
        take();
        v.kind = TrcValueReal;
        v.real = DBL_MAX;
        return v;
    }
    if (t.kind == Tok::Integer || t.kind == Tok::Hex) {
        v.kind = TrcValueInteger;
        v.integer = take().ival;
        return v;
    }
    if (t.kind == Tok::Real) {
        v.kind = TrcValueReal;
        v.real = take().rval;
        return v;
    }
    syntax_error();
}

// Moves the items into a new matrix and empties the list. If the allocation throws, the items are
// still in the caller's list and are freed there.
TrcValue make_matrix(std::int32_t rows, std::int32_t columns, std::vector<TrcValue>& items) {
    TrcValue v{};
    v.kind = TrcValueMatrix;
    v.matrix.rows = rows;
    v.matrix.columns = columns;
    v.matrix.elements =
        static_cast<TrcValue*>(zalloc(sizeof(TrcValue) * (items.empty() ? 1 : items.size())));
    for (std::size_t i = 0; i < items.size(); ++i)
        v.matrix.elements[i] = items[i];
    items.clear();
    return v;
}

// Reads one bracketed list as a matrix with a single row. A lone whole number such as "[5]" has
// been scanned as an Index token and needs its own path; "[1, 2]" or "[5.0]" starts with a bracket
// character.
TrcValue Parser::parse_factor() {
    if (peek().kind == Tok::Index) {
        const Token t = take();
        if (t.range)
            write_message("^ syntax error: ']' expected", col_, true, false);
        ValueList one;
        TrcValue n{};
        n.kind = TrcValueInteger;
        n.integer = t.lo;
        one.items.push_back(n);
        return make_matrix(1, 1, one.items);
    }
    if (!peek_char('['))
        syntax_error();
    take();
    std::vector<std::string> pending;
    ValueList row;
    row.items = parse_row(']', pending);
    expect_char(']');
    for (const std::string& m : pending)
        write_message(m, last_char_col_, false, false);
    const auto n = static_cast<std::int32_t>(row.items.size());
    return make_matrix(1, n, row.items);
}

// Gives a matrix of one row that holds one factor, or two if a '/' follows. "[1, 2]/[3]" becomes a
// 1 x 2 matrix whose elements are themselves a 1 x 2 and a 1 x 1 matrix.
TrcValue Parser::parse_scale() {
    ValueList parts;
    parts.items.push_back(parse_factor());
    if (peek_char('/')) {
        take();
        parts.items.push_back(parse_factor());
    }
    const auto n = static_cast<std::int32_t>(parts.items.size());
    return make_matrix(1, n, parts.items);
}

// A pointer code has the width of the type it points to. Codes not listed, among them -1 for "no
// type", count as 32 bits.
int bit_width(std::int32_t type) {
    switch (type) {
    case 4:
    case 5:
    case 12:
    case 13:
    case 20:
    case 21:
        return 64;
    case 8:
    case 9:
    case 14:
    case 15:
        return 8;
    case 10:
    case 11:
    case 16:
    case 17:
        return 16;
    default:
        return 32;
    }
}

// Gives the collected properties to every node of the last declaration. Values are copied for each
// node; scratch_ keeps its own and frees them at the end, which also makes it empty for the next
// block.
void Parser::apply_block(int brace_column) {
    for (TrcVariableNode* node : last_nodes_) {
        if (scratch_.has_alias) {
            // An element keeps its index under the alias: with the alias "speed", "x[5]" becomes
            // "speed[5]".
            if (node->display_name[0] && std::strchr(node->display_name, '['))
                format_element_name(node->display_name, scratch_.alias, node->element);
            else
                copy_name(node->display_name, sizeof node->display_name, scratch_.alias);
        }
        // The block's flags replace the keyword flags; the bits the declaration
        // took from its type (pointer, lookup, column order, single dimension)
        // stay, or a column-ordered matrix would be read as row-ordered.
        constexpr std::uint32_t type_bits =
            TRC_FLAG_POINTER | TRC_FLAG_LOOKUP | TRC_FLAG_COL | TRC_FLAG_SINGLE_DIM;
        node->flags = (node->flags & type_bits) | scratch_.flags;
        // A type in the declaration wins over the one in the block.
        if (node->type == -1 && scratch_.type != -1)
            assign_type(node, scratch_.type);
        if (scratch_.addr != 0)
            node->address = scratch_.addr;
        if (scratch_.default_value.kind)
            replace_value(node->default_value, copy_value(scratch_.default_value));
        if (scratch_.value.kind)
            replace_value(node->value, copy_value(scratch_.value));
        if (scratch_.has_unit)
            copy_name(node->unit, sizeof node->unit, scratch_.unit);
        if (scratch_.has_desc) {
            std::free(node->desc);
            // Cleared before the copy, because dup_text may throw and the tree would then free the
            // old text a second time.
            node->desc = nullptr;
            node->desc = dup_text(scratch_.desc);
        }
        if (scratch_.range_min.kind)
            replace_value(node->range_min, copy_value(scratch_.range_min));
        if (scratch_.range_max.kind)
            replace_value(node->range_max, copy_value(scratch_.range_max));
        if (scratch_.has_origin && !scratch_.origin.empty())
            copy_name(node->origin, sizeof node->origin, scratch_.origin);
        if (scratch_.scale.kind)
            replace_value(node->scale, copy_value(scratch_.scale));
        if (scratch_.scaleback.kind)
            replace_value(node->scaleback, copy_value(scratch_.scaleback));
        if (scratch_.has_bitmask) {
            // Has to come after the type has been assigned. For an 8-bit type the mask "4:7"
            // passes with 7 < 8, while "4:8" is refused.
            if (scratch_.bitmask_high < bit_width(node->type))
                node->bitmask = scratch_.bitmask;
            else
                write_message("^ syntax error: invalid bitmask, it is to large for variable type",
                              brace_column, true, false);
        }
        // Neither the declaration nor the block gave a usable type; this is reported for every
        // node concerned.
        if (node->type == -1)
            write_message("^ syntax error: type expected", brace_column, true, false);
    }
    scratch_.clear();
}

// Adds a child group, makes it current, reads its optional property block and then its statements
// up to "endgroup". The group's properties are stored directly and do not go through scratch_.
void Parser::group_statement() {
    take(); // "group"
    const Token& t = peek();
    if (t.kind != Tok::Ident && t.kind != Tok::String)
        syntax_error();
    const Token name = take();
    auto* group = static_cast<TrcGroupNode*>(zalloc(sizeof(TrcGroupNode)));
    group->parent = current_;
    // Once appended, the group belongs to the tree and is freed with it whatever happens later, so
    // the catch covers just this call.
    try {
        append(current_->children, current_->child_count, group);
    } catch (...) {
        std::free(group);
        throw;
    }
    // Only a quoted name can be empty or contain escaped characters; an identifier is taken as it
    // is.
    std::string text = name.kind == Tok::String ? unescape(unquote(name.text)) : name.text;
    copy_name(group->name, sizeof group->name, text);
    if (name.kind == Tok::String && text.empty())
        write_message(message_text(13), name.end_col - 1, true, false);
    // The new group is already the last child, and the bound leaves it out of the comparison. A
    // repeated name is reported, but the group is still opened, so its contents and its endgroup
    // are read normally.
    for (int i = 0; i + 1 < current_->child_count; ++i) {
        if (std::strcmp(current_->children[i]->name, group->name) == 0) {
            write_message("***** semantic error: group is already defined", 0, true, false);
            break;
        }
    }
    current_ = group;
    // A failure in the header line still leaves the group open, so that its
    // body and its endgroup are read as the group's.
    try {
        expect_newline();
        if (raw_next_is_brace()) {
            take();
            expect_newline();
            for (;;) {
                const Token& p = peek();
                if (p.kind == Tok::Newline) {
                    take();
                    continue;
                }
                if (p.kind == Tok::RBrace) {
                    take();
                    break;
                }
                if (p.kind != Tok::Keyword)
                    syntax_error();
                const Token key = take();
                expect_char(':');
                switch (key.kw) {
                case Kw::Init:
                    // A repeated key replaces the earlier text. The pointer is cleared in between
                    // because both parsing and copying may throw while the tree still owns the
                    // group.
                    std::free(group->init);
                    group->init = nullptr;
                    group->init = dup_text(parse_string_text());
                    break;
                case Kw::Block:
                    std::free(group->block);
                    group->block = nullptr;
                    group->block = dup_text(parse_string_text());
                    break;
                case Kw::Desc:
                    std::free(group->desc);
                    group->desc = nullptr;
                    group->desc = dup_text(parse_string_text());
                    break;
                case Kw::Flags:
                    group->flags = static_cast<std::int32_t>(parse_flags());
                    break;
                default:
                    syntax_error();
                }
                expect_newline();
            }
            expect_newline();
        }
    } catch (const StatementFailed&) {
    }
    // Returns only with "endgroup" as the next token, as the end of the input throws instead; the
    // take below relies on that.
    statements(true);
    take(); // "endgroup"
    // Restored before the newline is checked: if extra characters follow "endgroup", the exception
    // must not leave the closed group current.
    current_ = group->parent;
    expect_newline();
}

// Changes the display name of a variable declared earlier in the current group; its declared name
// stays and is what later renames statements look for. The index is the element number as
// create_nodes counted it, and without an index element 0 is meant.
void Parser::renames_statement(const Token& new_name) {
    take(); // "renames"
    if (peek().kind != Tok::Ident)
        syntax_error();
    const Token old_name = take();
    std::uint32_t k = 0;
    bool indexed = false;
    if (peek().kind == Tok::Index) {
        const Token index = take();
        indexed = true;
        if (index.range) {
            write_message("^ syntax error: ']' expected", col_, true, false);
        }
        k = static_cast<std::uint32_t>(index.lo);
    }
    std::string text =
        new_name.kind == Tok::String ? unescape(unquote(new_name.text)) : new_name.text;
    bool found = false;
    // Searches from the end, so that of several declarations with the same name the latest is
    // renamed.
    for (int i = current_->variable_count - 1; i >= 0; --i) {
        TrcVariableNode* v = current_->variables[i];
        if (old_name.text == v->name && v->element == k) {
            copy_name(v->display_name, sizeof v->display_name, text);
            found = true;
            break;
        }
    }
    if (!found) {
        if (indexed)
            write_message("***** semantic error: undeclared object", 0, true, false);
        else
            write_message("***** semantic error: undeclared object", col_, false, true);
    }
    expect_newline();
}

// Reads a name, optionally one of "lookup", "col" or "row", a native type and at least one
// dimension. The definition is stored only if the type was accepted and the name is new, but the
// whole line is checked either way.
void Parser::typedef_statement() {
    take(); // "typedef"
    if (peek().kind != Tok::Ident)
        syntax_error();
    const Token name = take();
    std::uint32_t flags = 0;
    const Token& m = peek();
    if (m.kind == Tok::Keyword && (m.kw == Kw::Lookup || m.kw == Kw::Col || m.kw == Kw::Row)) {
        // The word "row" is accepted and sets no flag, so it means the same as leaving the word
        // out.
        if (m.kw == Kw::Lookup)
            flags |= TRC_FLAG_LOOKUP;
        if (m.kw == Kw::Col)
            flags |= TRC_FLAG_COL;
        take();
    }
    const Token& t = peek();
    if (!((t.kind == Tok::Keyword && (t.kw == Kw::Int || t.kw == Kw::Uint || t.kw == Kw::Flt)) ||
          t.kind == Tok::Ident))
        syntax_error();
    bool message = false;
    const std::int32_t base = parse_type(true, &message);
    std::vector<Token> dims;
    if (peek().kind != Tok::Index)
        syntax_error();
    while (peek().kind == Tok::Index)
        dims.push_back(take());
    bool duplicate = false;
    for (const Typedef& td : typedefs_)
        if (td.name == name.text)
            duplicate = true;
    if (duplicate) {
        write_message("***** semantic error: type already defined", col_, false, true);
    } else if (!message) {
        Typedef td;
        td.name = name.text.substr(0, 127);
        td.base = base;
        td.flags = flags;
        // A single number is a size and a pair gives the bounds: "[4]" covers 0 to 3, "[2..5]"
        // covers 2 to 5. A size of 0 gives the bounds 0 and -1, which no index can meet.
        for (const Token& d : dims)
            td.dims.push_back(d.range ? TrcDimRange{d.lo, d.hi}
                                      : TrcDimRange{0, d.lo > 0 ? d.lo - 1 : -1});
        // One dimension is stored as two, with a first one of a single element: "[4]" becomes 0..0
        // and 0..3. The flag records that just one was written.
        if (td.dims.size() == 1) {
            td.dims.insert(td.dims.begin(), TrcDimRange{0, 0});
            td.flags |= TRC_FLAG_SINGLE_DIM;
        }
        // The position in this list is part of the type codes handed out by parse_type, so entries
        // must not be removed or reordered.
        typedefs_.push_back(std::move(td));
    }
    expect_newline();
}

// Accepts a period on the same line, with or without '=', or a block with value, unit, alias and
// increment. An index or index range selects the entries to fill; without one it is entry 0.
// Periods and increments must be written as real numbers, so "1" is refused and "1.0" accepted.
void Parser::sampling_statement() {
    const Token keyword = take();
    bool indexed = false;
    std::int32_t lo = 0, hi = 0;
    int last_col = keyword.col;
    if (peek().kind == Tok::Index) {
        const Token index = take();
        indexed = true;
        lo = index.lo;
        hi = index.hi;
        last_col = index.col;
    }
    double period = 0;
    std::string alias, unit;
    bool has_alias = false, has_unit = false;
    double increment = 0;
    if (peek_char('='))
        take();
    if (peek().kind == Tok::Real) {
        period = take().rval;
    } else {
        expect_newline();
        if (!raw_next_is_brace())
            syntax_error();
        take();
        expect_newline();
        for (;;) {
            const Token& p = peek();
            if (p.kind == Tok::Newline) {
                take();
                continue;
            }
            if (p.kind == Tok::RBrace) {
                take();
                break;
            }
            if (p.kind != Tok::Keyword)
                syntax_error();
            const Token key = take();
            expect_char(':');
            switch (key.kw) {
            case Kw::Unit:
                unit = parse_string_text();
                has_unit = true;
                break;
            case Kw::Increment:
                if (peek().kind != Tok::Real)
                    syntax_error();
                increment = take().rval;
                break;
            case Kw::Alias:
                if (peek().kind != Tok::Ident && peek().kind != Tok::String)
                    syntax_error();
                alias = unquote(take().text);
                has_alias = true;
                break;
            case Kw::Value:
                if (peek().kind != Tok::Real)
                    syntax_error();
                period = take().rval;
                break;
            default:
                syntax_error();
            }
            expect_newline();
        }
    }
    // A board has a handful of tasks: sampling periods are numbered below
    // max_services, so a typing slip cannot make millions of entries.
    if (lo < 0 || hi < lo || static_cast<std::uint64_t>(hi) >= max_services) {
        // The line is still finished properly, but no entry is made.
        expect_newline();
        return;
    }
    // The slot of the highest number decides whether the statement repeats one.
    if (indexed && hi < services_->entry_count && services_->entries[hi]) {
        // Large enough for the fixed text, an index below 65536 and the terminator.
        char text[96];
        std::snprintf(text, sizeof text,
                      "^ syntax error: keyword 'sampling_period[%d]' must not occur multiple", hi);
        write_message(text, last_col, true, false);
    } else if (!indexed && services_->entry_count > 0) {
        write_message("^ syntax error: keyword 'sampling_period' must not occur multiple", last_col,
                      true, false);
    } else {
        // Entry i belongs to index i, so the array must reach up to hi. It is never made shorter.
        if (hi + 1 > services_->entry_count) {
            auto** grown = static_cast<TrcServiceEntry**>(std::realloc(
                services_->entries, sizeof(TrcServiceEntry*) * (static_cast<std::size_t>(hi) + 1)));
            if (!grown)
                throw OutOfMemory{};
            // Indices that were skipped stay null: a file that gives just index 3 has null entries
            // 0 to 2, and users of the list must expect that.
            for (std::int32_t i = services_->entry_count; i <= hi; ++i)
                grown[i] = nullptr;
            services_->entries = grown;
            services_->entry_count = hi + 1;
        }
        for (std::int32_t i = lo; i <= hi; ++i) {
            auto* e = static_cast<TrcServiceEntry*>(zalloc(sizeof(TrcServiceEntry)));
            e->period = period;
            e->increment = increment;
            try {
                if (has_alias)
                    e->alias = dup_text(alias);
                if (has_unit)
                    e->unit = dup_text(unit);
            } catch (...) {
                std::free(e->alias);
                std::free(e);
                throw;
            }
            // Possible because only the highest slot was tested for a repetition: after index 0,
            // the range [0..2] is accepted and replaces entry 0.
            if (TrcServiceEntry* old = services_->entries[i]) {
                std::free(old->alias);
                std::free(old->unit);
                std::free(old);
            }
            services_->entries[i] = e;
        }
    }
    expect_newline();
}

// Handles the two keywords that set default types and the ones that carry a text. A text may be
// given once; a second one is reported and the first is kept.
void Parser::header_statement() {
    const Token keyword = take();
    if (keyword.kw == Kw::IntegerType) {
        if (!peek_char('('))
            syntax_error();
        const std::int32_t code = parse_int_size(default_int_);
        expect_newline();
        // Set only after the line has proved complete, so a failed statement leaves the old
        // default in force. Types already declared are not affected.
        default_int_ = code;
        return;
    }
    if (keyword.kw == Kw::FloatType) {
        if (!peek_char('('))
            syntax_error();
        const std::int32_t code = parse_float_format(default_float_);
        expect_newline();
        default_float_ = code;
        return;
    }
    if (peek().kind != Tok::String)
        syntax_error();
    const Token value = take();
    char** field = nullptr;
    switch (keyword.kw) {
    case Kw::Application:
        field = &services_->application;
        break;
    case Kw::Genname:
        field = &services_->genname;
        break;
    case Kw::Genversion:
        field = &services_->genversion;
        break;
    case Kw::Gendate:
        field = &services_->gendate;
        break;
    case Kw::Description:
        field = &services_->description;
        break;
    case Kw::Author:
        field = &services_->author;
        break;
    case Kw::Model:
        field = &services_->model;
        break;
    case Kw::Modelid:
        field = &services_->modelid;
        break;
    default:
        break;
    }
    // The application keeps a separate mark, because an empty name leaves its field null and a
    // second statement must still be noticed. For the other texts a filled field is the mark, so
    // an empty text does not count as given.
    const bool seen =
        keyword.kw == Kw::Application ? services_->application_seen != 0 : (field && *field);
    const std::string inner = unquote(value.text);
    if (seen) {
        write_message("^ syntax error: keyword '" + keyword.text + "' must not occur multiple",
                      value.col, true, false);
    } else if (keyword.kw == Kw::Application) {
        services_->application_seen = 1;
        if (inner.empty()) {
            write_message(message_text(14), value.end_col - 1, true, false);
        } else {
            // This field keeps the quotes, while the other header texts are stored without them.
            services_->application = dup_text(value.text);
            application_name_ = inner;
        }
    } else if (!inner.empty() && field) {
        *field = dup_text(inner);
    }
    expect_newline();
}

// Replaces the extension, or appends one if there is none. A point counts only behind the last
// separator: "a/model.trc" gives "a/model.map", and "dir.v2/model" gives "dir.v2/model.map".
std::string map_name_from_path(const std::string& path) {
    const std::size_t sep = path.find_last_of("\\/");
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return path + ".map";
    return path.substr(0, dot) + ".map";
}

} // namespace

// The three results are set together and only with TRC_OK; in every other case they are null,
// provided the arguments themselves were not null. On success the caller owns them and releases
// them with free, trc_free_tree and trc_free_services. The error file is created, and emptied if
// it exists, as soon as the input could be opened.
std::int32_t trc_parse_file(const char* trc_path, const char* err_path, char** map_name,
                            TrcGroupNode** tree, TrcServiceList** services) {
    if (!trc_path || !err_path || !map_name || !tree || !services)
        return TRC_ERR_PARSER;
    *map_name = nullptr;
    *tree = nullptr;
    *services = nullptr;
    auto* list = static_cast<TrcServiceList*>(std::calloc(1, sizeof(TrcServiceList)));
    if (!list)
        return TRC_ERR_MEMORY;
    std::FILE* in = std::fopen(trc_path, "rb");
    if (!in) {
        // Saved first, since the calls that follow may change errno.
        const int reason = errno;
        std::free(list);
        return reason == ENOENT ? TRC_ERR_MISSING : TRC_ERR_OPEN;
    }
    std::FILE* err = std::fopen(err_path, "w");
    if (!err) {
        std::fclose(in);
        std::free(list);
        return TRC_ERR_ERRFILE;
    }
    auto* root = static_cast<TrcGroupNode*>(std::calloc(1, sizeof(TrcGroupNode)));
    if (!root) {
        std::fclose(in);
        std::fclose(err);
        std::free(list);
        return TRC_ERR_MEMORY;
    }
    std::string text;
    std::int32_t result = TRC_OK;
    std::string echo;
    std::string application;
    try {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            text.append(buffer, n);
        if (std::ferror(in))
            result = TRC_ERR_OPEN;
        // Files written on Windows read the same: a carriage return before a
        // line feed is part of the line end.
        std::string cleaned;
        // A carriage return without a line feed after it is kept and reaches the scanner as an
        // unexpected character. Columns count the text after this step.
        cleaned.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                cleaned.push_back(text[i]);
        if (result == TRC_OK) {
            // The parser lives inside this block, so the values it still holds are freed before
            // the tree is released or handed over. The echo, the root and the list are outside and
            // survive an exception.
            Parser parser(std::move(cleaned), echo, root, list);
            try {
                parser.run();
                // A message outranks the overflow: if both happened, the error file explains the
                // failure and the result is a syntax error.
                if (parser.had_message())
                    result = TRC_ERR_SYNTAX;
                else if (parser.overflowed())
                    result = TRC_ERR_PARSER;
                application = parser.application_name();
            } catch (const StatementFailed&) {
                result = TRC_ERR_SYNTAX;
            }
        }
    } catch (const OutOfMemory&) {
        result = TRC_ERR_MEMORY;
    } catch (const CountOverflow&) {
        result = TRC_ERR_COUNT;
    } catch (const std::bad_alloc&) {
        result = TRC_ERR_MEMORY;
    }
    // Written after failures too, even when memory ran out, so the file shows how far the reader
    // came.
    std::fwrite(echo.data(), 1, echo.size(), err);
    std::fclose(err);
    std::fclose(in);
    if (result == TRC_OK) {
        // The application name given in the file is used as the map name unchanged; without one,
        // the name comes from the path of the TRC file.
        const std::string map = application.empty() ? map_name_from_path(trc_path) : application;
        char* name = static_cast<char*>(std::malloc(map.size() + 1));
        if (name) {
            std::memcpy(name, map.c_str(), map.size() + 1);
            *map_name = name;
            *tree = root;
            *services = list;
            return TRC_OK;
        }
        result = TRC_ERR_MEMORY;
    }
    // Reached after every failure past the allocation of the root, including a failed copy of the
    // map name, so a partly built tree does not leave this function.
    trc_free_tree(root, 1);
    trc_free_services(list);
    return result;
}
