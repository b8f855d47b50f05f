// The statement tokenizer of the toolkit's text files: lines of at most 1023
// characters, blank-separated tokens, comments cut at the marker, a trailing
// backslash joining the next line into the statement, and error reports that
// show the line with a caret under the offending character.
#include "modelfiles.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kSeparators = " \t\r\n";
constexpr char kContinuation = '\\';

// strchr also finds the terminating zero of its list, so '\0' is excluded; otherwise the loops in
// Split would run past the end of the line.
bool IsSeparator(char c) {
    return c != '\0' && std::strchr(kSeparators, c) != nullptr;
}

// Cuts the buffer into tokens in place, writing zeros over the separators, so the tokens are
// pointers into the buffer. The comment is removed before the backslash is looked for, so a
// backslash inside a comment does not continue the statement.
void Split(TokenStream* ts) {
    ts->count = 0;
    const int capacity = static_cast<int>(sizeof(ts->tokens) / sizeof(ts->tokens[0]));
    char* p = ts->buffer;
    while (*p) {
        while (IsSeparator(*p))
            *p++ = '\0';
        if (!*p)
            break;
        // Tokens beyond the capacity are stepped over but not kept.
        if (ts->count < capacity)
            ts->tokens[ts->count++] = p;
        while (*p && !IsSeparator(*p))
            ++p;
    }
    // The first token holding the comment marker is cut there; the rest of
    // the line is a comment.
    if (!ts->comment.empty()) {
        for (int i = 0; i < ts->count; ++i) {
            char* at = std::strstr(ts->tokens[i], ts->comment.c_str());
            if (!at)
                continue;
            *at = '\0';
            // A token with text before the marker stays, shortened: "two//three" leaves "two". One
            // that starts with the marker would be empty and is dropped.
            ts->count = *ts->tokens[i] ? i + 1 : i;
            break;
        }
    }
    ts->continued = false;
    if (ts->count > 0) {
        char* last = ts->tokens[ts->count - 1];
        const size_t len = std::strlen(last);
        // Only a backslash at the very end of the last token counts. "c\" leaves the token "c"; a
        // lone backslash leaves no token, but the statement still goes on.
        if (len > 0 && last[len - 1] == kContinuation) {
            last[len - 1] = '\0';
            if (len == 1)
                --ts->count;
            ts->continued = true;
        }
    }
}

// The column of a character of the line, tabs taken to the next multiple of 8.
int Column(const char* line, int offset) {
    // For "ab\tx" and offset 3 the column goes 1, 2, 8. The loop also stops at the end of the
    // line, so a larger offset does no harm.
    int column = 0;
    for (int i = 0; i < offset && line[i]; ++i)
        column = line[i] == '\t' ? (column / 8 + 1) * 8 : column + 1;
    return column;
}

// The format must hold exactly one %s. When no token of the current line has been taken there is
// no place for a caret, tokstream_error returns 0 and the text goes out as a plain warning.
void ReportValue(TokenStream* ts, int offset, const char* format, const char* what) {
    char message[400];
    std::snprintf(message, sizeof message, format, what ? what : "value");
    if (!tokstream_error(ts, offset, message))
        WTwarning("%s", message);
}

// On failure bad is the offset of the first wrong character within the token, for the caret; for
// "0x" alone it is 2, just after the prefix.
bool ParseHex(const char* token, unsigned long long& value, int& bad) {
    const char* p = token;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    value = 0;
    if (!*p) {
        bad = static_cast<int>(p - token);
        return false;
    }
    for (; *p; ++p) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else {
            bad = static_cast<int>(p - token);
            return false;
        }
        // Masked at each digit, so a token of any length cannot overflow: only the last eight
        // digits count.
        value = (value << 4 | static_cast<unsigned>(digit)) & 0xffffffffull;
    }
    return true;
}

} // namespace

namespace korvant::modelfiles {

// A colour token: hexadecimal with an optional "0x"; the short form 0xRGB
// stands for 0xRRGGBB. The caller chooses what counts as the short form.
bool ReadColor(TokenStream* ts, unsigned& rgb, const char* what, bool shortUnlessEight) {
    char* token = tokstream_get(ts);
    if (!token) {
        ReportValue(ts, 0, "%s missing.\n", what);
        return false;
    }
    unsigned long long value = 0;
    int bad = 0;
    if (!ParseHex(token, value, bad)) {
        ReportValue(ts, bad, "%s invalid.\n", what);
        return false;
    }
    const size_t len = std::strlen(token);
    // The length includes a "0x" prefix. "0xf80" is short under both rules, but "f80" is short
    // only when shortUnlessEight is set; without it the token is read as the long form, 0x000f80.
    const bool isShort = shortUnlessEight ? len != 8 : len == 5;
    if (isShort) {
        const unsigned r = (value >> 8) & 0xf, g = (value >> 4) & 0xf, b = value & 0xf;
        // Multiplying by 17 repeats the digit: 0x8 * 17 = 136 = 0x88, and 0xf becomes 255.
        rgb = (r * 17) << 16 | (g * 17) << 8 | b * 17;
        return true;
    }
    rgb = static_cast<unsigned>(value) & 0xffffff;
    return true;
}

} // namespace korvant::modelfiles

// Reads from the given file if there is one, and path then serves only for messages; otherwise
// path is opened. The first line is read at once, so tokens can be taken straight away. An empty
// file still gives a stream, already at its end. The caller ends it with tokstream_close, which
// leaves a passed-in file open.
TokenStream* tokstream_open(const char* path, FILE* file, const char* comment) {
    const std::string name = path ? path : "";
    FILE* f = file;
    if (!f)
        f = std::fopen(name.c_str(), "r");
    if (!f) {
        WTwarning("Can't open '%s' for input\n", name.c_str());
        return nullptr;
    }
    auto* ts = new TokenStream;
    ts->path = name;
    ts->file = f;
    ts->borrowed = file != nullptr;
    ts->comment = comment ? comment : "";
    tokstream_readline(ts);
    return ts;
}

void tokstream_close(TokenStream* ts) {
    if (!ts)
        return;
    if (!ts->borrowed && ts->file)
        std::fclose(ts->file);
    delete ts;
}

int tokstream_readline(TokenStream* ts) {
    if (!ts || ts->atEnd)
        return 0;
    // The state of the old line is cleared before reading, so at the end of the file no stale
    // tokens can be handed out.
    ts->next = 0;
    ts->exhausted = false;
    ts->count = 0;
    ts->continued = false;
    if (!std::fgets(ts->line, sizeof ts->line, ts->file)) {
        ts->line[0] = '\0';
        ts->atEnd = true;
        return 0;
    }
    ++ts->lineNumber;
    // Split writes zeros into the buffer, while line stays whole for error reports. Both have the
    // same layout, so an offset in one is valid in the other.
    std::memcpy(ts->buffer, ts->line, sizeof ts->buffer);
    Split(ts);
    return 1;
}

// Skips blank and comment lines and drops tokens not yet taken. Call it after the statement has
// been read to its end; before that, the line it finds may be a continuation of the same
// statement.
int tokstream_nextline(TokenStream* ts) {
    while (tokstream_readline(ts))
        if (ts->count > 0)
            return 1;
    return 0;
}

char* tokstream_get(TokenStream* ts) {
    if (!ts)
        return nullptr;
    // A loop, because a continuation line may itself hold no token and continue again. Null means
    // the end of the statement, and further calls repeat it until another line is read. A returned
    // token is valid only until then.
    for (;;) {
        if (ts->next < ts->count) {
            ts->exhausted = false;
            return ts->tokens[ts->next++];
        }
        if (!ts->continued || !tokstream_readline(ts)) {
            ts->exhausted = true;
            return nullptr;
        }
    }
}

// Ignores statement ends: null means that the file has no more tokens.
char* tokstream_getany(TokenStream* ts) {
    if (!ts)
        return nullptr;
    for (;;) {
        if (char* token = tokstream_get(ts))
            return token;
        if (!tokstream_nextline(ts))
            return nullptr;
    }
}

// Goes back only within the current read line. Once a continuation line has been loaded, the
// tokens before it are gone and the result is 0 until one is taken from the new line.
int tokstream_unget(TokenStream* ts) {
    if (!ts || ts->next == 0)
        return 0;
    --ts->next;
    ts->exhausted = false;
    return 1;
}

int tokstream_index(TokenStream* ts) {
    return ts ? ts->next : 0;
}

int tokstream_error(TokenStream* ts, int offset, const char* message) {
    if (!ts || ts->next == 0)
        return 0;
    const char* last = ts->tokens[ts->next - 1];
    int at = static_cast<int>(last - ts->buffer);
    // After a failed tokstream_get the report is about something missing, so the caret goes behind
    // the last token instead of under its start.
    if (ts->exhausted)
        at += static_cast<int>(std::strlen(last));
    at += offset;
    if (at < 0)
        at = 0;
    WTwarning("Line %d in '%s'.\n", ts->lineNumber, ts->path.c_str());
    const size_t len = std::strlen(ts->line);
    // The last line of a file, or a piece of an overlong line, may have no newline; one is added
    // so that the caret gets its own line.
    WTmessage("%s%s", ts->line, len > 0 && ts->line[len - 1] == '\n' ? "" : "\n");
    WTmessage("%*s^\n", Column(ts->line, at), "");
    if (message)
        WTmessage("%s", message);
    return 1;
}

// The token is consumed even when it is refused, and *value is written only on success.
bool tokstream_float(TokenStream* ts, float* value, const char* what) {
    char* token = tokstream_get(ts);
    if (!token) {
        ReportValue(ts, 0, "%s missing.\n", what);
        return false;
    }
    char* end = nullptr;
    const double v = std::strtod(token, &end);
    // Only decimal numbers: no hexadecimal floats, and nothing that is not
    // finite in a float.
    const bool hex = std::strpbrk(token, "xX") != nullptr;
    // The whole token must be a number. The check is made on the float: 1e39 is finite as a double
    // but not as a float, so it is refused.
    if (end == token || *end != '\0' || hex || !std::isfinite(static_cast<float>(v))) {
        // For "1.5," this is 3, the offset of the comma. When the token as a whole is unusable the
        // caret points at its start.
        const int bad = end == token || hex || *end == '\0' ? 0 : static_cast<int>(end - token);
        ReportValue(ts, bad, "%s invalid.  Remember not to use punctuation.\n", what);
        return false;
    }
    if (value)
        *value = static_cast<float>(v);
    return true;
}

// Stops at the first bad value, so on failure the values before it may already be stored.
bool tokstream_float2(TokenStream* ts, float* values, const char* what) {
    return tokstream_float(ts, values, what) && tokstream_float(ts, values + 1, what);
}

bool tokstream_float3(TokenStream* ts, float* values, const char* what) {
    return tokstream_float2(ts, values, what) && tokstream_float(ts, values + 2, what);
}

bool tokstream_color(TokenStream* ts, unsigned char* red, unsigned char* green, unsigned char* blue,
                     const char* what) {
    unsigned rgb = 0;
    // With false only a token of five characters, such as "0xf80", is taken as the short form. On
    // failure the outputs stay untouched, and each of them may be null.
    if (!korvant::modelfiles::ReadColor(ts, rgb, what, false))
        return false;
    if (red)
        *red = static_cast<unsigned char>(rgb >> 16);
    if (green)
        *green = static_cast<unsigned char>(rgb >> 8);
    if (blue)
        *blue = static_cast<unsigned char>(rgb);
    return true;
}
