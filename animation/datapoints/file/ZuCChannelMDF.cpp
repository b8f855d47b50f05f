/*
 * Turns a line-based text file into frames of body poses and writes frames back as text.
 * SetProperties stores path and mode and Open opens the file; for a source, ReadHeader learns the
 * body count and the first frame's offset, then ReadFrame pulls each pose through ReadPose,
 * ReadDataLine and ReadRawLineView. These share one block buffer whose file offset and line
 * counter move together, and a line view dies with the next read. For a sink the first WriteFrame
 * writes the header and later ones append. A first-frame offset of -1 marks a header that must be
 * read again.
 */
#include "ZuCChannelMDF.h"

#include "PnKrnl.h"
#include "ZuCSimulationDataPoint.h"
#include "ZuCSimulationDataPointHelper.h"

#include "win32/paths.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <vector>

// The data-model base carries no run-time class of its own.
IMPLEMENT_DYNCREATE(ZuCChannelMDF, CObject)

namespace {

// ReadHeader accepts either line, compared exactly and with case after trimming; WriteHeader
// writes only this one.
const char kVersionLine[] = "Vistrel 1.0 2002";
const char kOldVersionLine[] = "Brantomere 1.0 1996";

std::string Narrow(const CString& text) {
    return std::string(CStringA(text).GetString());
}

CString Wide(const std::string& text) {
    return CString(CStringA(text.c_str()));
}

// A fixed set of six characters, so the result does not depend on the locale and a negative char
// needs no cast as it would with isspace.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The result points into the caller's text and lives no longer than it. Text of blanks only gives
// an empty view.
inline std::string_view TrimView(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::string Trim(const std::string& text) {
    return std::string(TrimView(text));
}

// The view need not end in a zero byte, so the length is tested first to keep the comparison
// inside it.
bool StartsWithNoCase(std::string_view text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.data(), prefix, n) == 0;
}

// One leading letter decides, so a CFRAMES line counts as a comment too. ReadLine therefore skips
// it, and ReadHeader has to fetch it with ReadRawLine.
bool IsComment(std::string_view line) {
    return !line.empty() && (line[0] == 'C' || line[0] == 'c' || line[0] == '!');
}

// A whole token as a decimal number; blanks around it are allowed.
bool ParseDouble(std::string_view text, double& value) {
    const std::string_view token = TrimView(text);
    if (token.empty())
        return false;
    const char* first = token.data();
    // from_chars refuses a leading plus sign, so it is stepped over here.
    if (*first == '+')
        ++first;
    const char* last = token.data() + token.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // The conversion must use up the token: "1.5" passes, "1.5x" fails. In the second case value
    // has already been set to 1.5, so a caller must not use it after false.
    return ec == std::errc() && end == last && std::isfinite(value);
}

bool ParseLong(const std::string& text, long& value) {
    const std::string token = Trim(text);
    if (token.empty())
        return false;
    const char* first = token.c_str();
    if (*first == '+')
        ++first;
    const char* last = token.c_str() + token.size();
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    // A value too large for a long gives an error code, and "3.0" stops at the point, so both
    // return false.
    return ec == std::errc() && end == last;
}

// The tokens of a line: runs between space characters, trimmed, empty ones
// dropped; views into the line. Each is converted as ParseDouble does while
// it is scanned: a number ends its token where the conversion stops, so
// only a token that is not a plain number needs a search for its end.
template <typename TokenT> void Tokens(std::string_view line, std::vector<TokenT>& tokens) {
    // Only the space character separates tokens; other blanks are merely trimmed off. "1.5 2x"
    // gives the number 1.5 and the non-number "2x", while two numbers with just a tab between them
    // become one token that is not a number.
    tokens.clear();
    const char* at = line.data();
    const char* const end = at + line.size();
    while (at < end) {
        // A run of spaces only makes empty tokens, which are dropped.
        if (*at == ' ') {
            ++at;
            continue;
        }
        const char* first = at;
        while (first < end && *first != ' ' && IsBlank(*first))
            ++first;
        double value = 0.0;
        // As in ParseDouble, a plus sign has to be skipped for from_chars; the token's text still
        // includes it because it is cut from the token's start.
        const char* digits = first < end && *first == '+' ? first + 1 : first;
        auto [stop, ec] = std::from_chars(digits, end, value);
        // "nan" and "inf" are no numbers of a motion data file.
        bool number = ec == std::errc() && stop > digits && std::isfinite(value);
        if (!number)
            stop = first;
        // What follows the number up to the next space must be blank.
        const char* last = stop;
        while (last < end && *last != ' ' && IsBlank(*last))
            ++last;
        if (last < end && *last != ' ') {
            number = false;
            // Something other than a blank follows the number, so the token runs on to the next
            // space or the end of the line and loses its number status.
            const auto* space =
                static_cast<const char*>(std::memchr(last, ' ', static_cast<size_t>(end - last)));
            last = space ? space : end;
        }
        const std::string_view token =
            TrimView(std::string_view(at, static_cast<size_t>(last - at)));
        if (!token.empty())
            tokens.push_back(TokenT{token, number ? value : 0.0, number});
        // The scan now stands on a space or at the end and has moved at least one character, so
        // the loop must finish.
        at = last;
    }
}

// "% 15.6e": exponent notation, six decimals, a blank or minus in front,
// right-aligned in 15 characters.
void AppendNumber(std::string& out, double value) {
    char digits[64];
    const auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, 6);
    // For 1.5 the digits are "1.500000e+00", 12 characters; the blank for the sign makes 13 and
    // two more spaces fill the field to 15. A three-digit exponent still leaves one space in
    // front, so neighbouring numbers never run together and Tokens can split them.
    std::string text = ec == std::errc() ? std::string(digits, end) : std::string("0.000000e+00");
    if (text[0] != '-')
        text.insert(text.begin(), ' ');
    if (text.size() < 15)
        out.append(15 - text.size(), ' ');
    out += text;
}

std::string FixedSix(double value) {
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, which fits. 0.04 becomes "0.040000".
    char digits[400];
    const auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(digits, end) : std::string("0.000000");
}

// The text after the last "." of the file name; empty when the dot is the
// first or the last character or there is none.
std::string ExtensionOf(const std::string& path) {
    // "walk.take1.mdf" gives "mdf", and ".mdf" gives an empty text, which OpenFile then refuses.
    const std::string name = korvant::FileNameOf<char>(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return std::string();
    return name.substr(dot + 1);
}

} // namespace

ZuCChannelMDF::ZuCChannelMDF() : ZuCChannel(CString(_T("MDF"))) {
    m_dwNumberOfBodies = 0;
    m_Error.dwErrorDef = 0x1008011f;
}

ZuCChannelMDF::~ZuCChannelMDF() {
    Close();
    m_lFirstFramePos = -1;
}

CString ZuCChannelMDF::GetStream() {
    return m_strPath;
}

long ZuCChannelMDF::GetCommunicationMode() {
    return static_cast<long>(m_dwMode);
}

// Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. An empty path, a failed stat or
// anything but a regular file returns 0 with known left false.
uint64_t ZuCChannelMDF::QueryLastWriteTime(bool& known) const {
    known = false;
    if (m_strPath.IsEmpty())
        return 0;
    struct stat info {};
    if (::stat(korvant::ToNativePath(Narrow(m_strPath)).c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return 0;
    known = true;
    return static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
           static_cast<uint64_t>(info.st_mtim.tv_nsec);
}

// TRUE means that the channel took over a new setting; FALSE means an empty path or a source with
// nothing changed. The frame count and first-frame offset are dropped before that test, so even an
// unchanged source reads its header again on the next Open.
BOOL ZuCChannelMDF::SetProperties(const CString& strStream, long lMode) {
    m_lFrameCount = 0;
    m_lFirstFramePos = -1;
    if (strStream.IsEmpty())
        return FALSE;
    if (lMode & ZuPOINT_MODE_SINK) {
        m_dwNumberOfBodies = 0;
        // For a sink the upper 16 bits of the mode carry the frame count that WriteHeader puts
        // after CFRAMES: an upper half of 0x0064 gives 100. The mask limits it to 65535.
        m_lFrameCount = static_cast<long>(static_cast<unsigned long>(lMode) >> 16 & 0xFFFF);
        m_strBodyNames.Empty();
        m_strPath = strStream;
        m_dwMode = static_cast<DWORD>(lMode);
        return TRUE;
    }
    const CString strOldPath = m_strPath;
    // QueryLastWriteTime looks at m_strPath, so the new path is put in for the query and the old
    // one restored, as the comparison below needs it.
    m_strPath = strStream;
    bool known = false;
    const uint64_t time = QueryLastWriteTime(known);
    m_strPath = strOldPath;
    // Unchanged means same path regardless of case, same mode and same write time; body count and
    // names are then kept. A file whose time cannot be read compares as 0.
    if (m_strPath.CompareNoCase(strStream) == 0 && m_dwMode == static_cast<DWORD>(lMode) &&
        (known ? time : 0) == m_LastWriteTime)
        return FALSE;
    m_dwNumberOfBodies = 0;
    m_strBodyNames.Empty();
    m_strPath = strStream;
    m_dwMode = static_cast<DWORD>(lMode);
    if (known)
        m_LastWriteTime = time;
    return TRUE;
}

// The new time is stored at once, so a change is reported by one call only. A file that has
// vanished gives time 0 and counts as changed if a time was stored. Dropping the first-frame
// offset makes the next ReadFrame or Open read the header from the start of the file.
BOOL ZuCChannelMDF::HasFileChanged() {
    if (m_strPath.IsEmpty())
        return FALSE;
    bool known = false;
    const uint64_t time = QueryLastWriteTime(known);
    if (time == m_LastWriteTime)
        return FALSE;
    m_LastWriteTime = time;
    m_lFirstFramePos = -1;
    return TRUE;
}

BOOL ZuCChannelMDF::IsSink() {
    return (m_dwMode & ZuPOINT_MODE_SINK) != 0;
}

BOOL ZuCChannelMDF::IsSource() {
    return (m_dwMode & ZuPOINT_MODE_SOURCE) != 0;
}

// Path and mode are checked before the file is touched, and each refusal files its own error. An
// already open channel is the exception: it returns FALSE without a report.
BOOL ZuCChannelMDF::OpenFile(const CString& strPath, long lMode) {
    if (IsOpen())
        return FALSE;
    const std::string path = Narrow(strPath);
    const std::string extension = ExtensionOf(path);
    if (strcasecmp(extension.c_str(), "MDF") != 0) {
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 354, strPath, Wide(extension));
        return FALSE;
    }
    int bSource = 0, bSink = 0;
    ZuCSimulationDataPointHelper().ExtractSimulationDataPointMode(lMode, &bSource, &bSink, nullptr);
    // Equal flags mean both directions or neither, and a channel serves exactly one.
    if (bSource == bSink) {
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 301, GetType(), CString());
        return FALSE;
    }
    const std::string native = korvant::ToNativePath(path);
    if (bSource) {
        struct stat info {};
        // fopen can succeed on a directory in read mode, so a regular file is demanded first.
        if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 350, strPath, CString());
            return FALSE;
        }
        m_pFile = std::fopen(native.c_str(), "rb");
        // A frame of many bodies is tens of kilobytes: the reader reads in
        // large blocks into a buffer of its own.
        if (m_pFile) {
            // setvbuf has to come before any other operation on the stream. With stdio's buffer
            // off, Fill reads blocks of 65536 bytes straight into m_ReadBuffer without a second
            // copy.
            std::setvbuf(m_pFile, nullptr, _IONBF, 0);
            m_ReadBuffer.resize(1 << 16);
            Seek(0, 0);
        }
    } else {
        // A recording must not silently fail: the user learns why nothing
        // was stored.
        if (ZuCFileHelper::IsWriteProtected(strPath)) {
            ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 351, strPath, CString());
            return FALSE;
        }
        // This mode empties an existing file. WriteFrame relies on it: it recognises the first
        // frame by the file's size.
        m_pFile = std::fopen(native.c_str(), "w+b");
    }
    if (!IsOpen()) {
        // errno still belongs to the failed fopen here; a library call put in between could
        // replace the reason shown to the user.
        std::string reason = path + ": " + std::strerror(errno);
        if (reason.size() > 1023)
            reason.resize(1023);
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 302, Wide(reason + "\t\n"),
                    CString());
        return FALSE;
    }
    return TRUE;
}

BOOL ZuCChannelMDF::Open() {
    if (!OpenFile(m_strPath, static_cast<long>(m_dwMode))) {
        Close();
        return FALSE;
    }
    // A sink is ready at once. Its header needs the number of poses, which is known only when the
    // first frame arrives in WriteFrame.
    if (IsSink())
        return TRUE;
    // The offset survives Close, so reopening an unchanged file skips the header and goes straight
    // to the first frame.
    if (m_lFirstFramePos < 0 && !ReadHeader()) {
        Close();
        return FALSE;
    }
    if (m_lFirstFramePos < 0 || !Seek(m_lFirstFramePos, m_lFirstFrameLine)) {
        Close();
        return FALSE;
    }
    return TRUE;
}

// Only the reader's place is reset. The body count, frame count and first-frame offset stay for
// the next Open, and a call on a closed channel does nothing.
void ZuCChannelMDF::Close() {
    if (!IsOpen())
        return;
    std::fclose(m_pFile);
    m_pFile = nullptr;
    m_nReadPos = m_nReadEnd = 0;
    m_lBufferStart = 0;
    m_lLine = 0;
}

// Discards the buffered block, so that Tell returns lOffset and the next read calls Fill. Offset
// and line number must be taken at the same moment, or Where names the wrong line in error
// reports. A negative offset fails without touching the stream.
bool ZuCChannelMDF::Seek(long lOffset, long lLine) {
    m_nReadPos = m_nReadEnd = 0;
    m_lBufferStart = lOffset;
    m_lLine = lLine;
    return lOffset >= 0 && std::fseek(m_pFile, lOffset, SEEK_SET) == 0;
}

bool ZuCChannelMDF::Fill() {
    // The block just used up moves the start forward by its length: after a first full block it
    // goes from 0 to 65536. At the end of the file the length is 0, so repeated calls leave Tell
    // at the file's end.
    m_lBufferStart += static_cast<long>(m_nReadEnd);
    m_nReadPos = 0;
    m_nReadEnd =
        m_ReadBuffer.empty() ? 0 : std::fread(m_ReadBuffer.data(), 1, m_ReadBuffer.size(), m_pFile);
    return m_nReadEnd > 0;
}

CString ZuCChannelMDF::Where() const {
    CString where;
    where.Format(_T("%s, line %ld"), m_strPath.GetString(), m_lLine);
    return where;
}

BOOL ZuCChannelMDF::CheckConsistency() {
    if (IsOpen())
        return FALSE;
    if (!OpenFile(m_strPath, static_cast<long>(m_dwMode)))
        return FALSE;
    BOOL bResult = TRUE;
    // A body count already known is taken as proof of a good header, so then only the opening is
    // tested.
    if (IsSource() && m_dwNumberOfBodies == 0)
        bResult = ReadHeader();
    Close();
    return bResult;
}

// The file holds no names, so they are made up from the index: two bodies give "Body_0|Body_1".
// The text is cached until SetProperties takes a new setting. A sink has no bodies to list and
// succeeds with an empty text.
BOOL ZuCChannelMDF::GetBodies(CString* pNames) {
    if (IsSink()) {
        if (pNames)
            pNames->Empty();
        return TRUE;
    }
    if (m_dwNumberOfBodies == 0 || m_strBodyNames.IsEmpty()) {
        m_strBodyNames.Empty();
        const bool bOpenedHere = !IsOpen();
        if (!bOpenedHere || OpenFile(m_strPath, static_cast<long>(m_dwMode))) {
            // ReadHeader moves the reader. If the channel was already open, place and line number
            // are put back below so that a frame sequence in progress goes on where it was.
            const long lPosition = Tell();
            const long lLine = m_lLine;
            if (ReadHeader()) {
                for (unsigned long i = 0; i < m_dwNumberOfBodies; ++i) {
                    CString name;
                    name.Format(_T("Body_%ld"), static_cast<long>(i));
                    if (i > 0)
                        m_strBodyNames += _T("|");
                    m_strBodyNames += name;
                }
            }
            if (bOpenedHere)
                Close();
            else
                Seek(lPosition, lLine);
        }
    }
    if (pNames)
        *pNames = m_strBodyNames;
    return m_dwNumberOfBodies != 0;
}

long ZuCChannelMDF::GetFrameCount() {
    if (m_lFirstFramePos < 0 && IsOpen() && IsSource()) {
        // Reading the header here leaves the reader at the first frame, ready for ReadFrame. A
        // closed channel just returns the count last stored.
        if (ReadHeader())
            Seek(m_lFirstFramePos, m_lFirstFrameLine);
    }
    return m_lFrameCount;
}

bool ZuCChannelMDF::ReadRawLine(std::string& line) {
    std::string_view view;
    const bool any = ReadRawLineView(view);
    // If the caller passes m_strRaw itself, the view may already point into it, and assigning it
    // to itself is skipped.
    if (view.data() != line.data())
        line.assign(view);
    return any;
}

bool ZuCChannelMDF::ReadRawLineView(std::string_view& line) {
    // Clearing this text ends the life of a view handed out earlier from it.
    m_strRaw.clear();
    line = std::string_view();
    if (!IsOpen())
        return false;
    // Header and pose lines are short; the rest of an overlong line is read
    // past, not kept, so a line of a broken file cannot take the memory.
    constexpr size_t kMaxLine = 65536;
    bool any = false;
    // The line is taken from the read buffer in runs up to the next line
    // end. A line that lies whole in the buffer is handed out as a view into
    // it, valid until the next read.
    for (;;) {
        if (m_nReadPos == m_nReadEnd && !Fill())
            break;
        any = true;
        char* const first = m_ReadBuffer.data() + m_nReadPos;
        char* const last = m_ReadBuffer.data() + m_nReadEnd;
        auto* found =
            static_cast<char*>(std::memchr(first, '\n', static_cast<size_t>(last - first)));
        const size_t length = static_cast<size_t>((found ? found : last) - first);
        m_nReadPos = found ? static_cast<size_t>(found + 1 - m_ReadBuffer.data()) : m_nReadEnd;
        // Nothing was carried over from an earlier block, so the line lies whole in the buffer and
        // needs no copy. Otherwise its pieces are joined in m_strRaw.
        if (found && m_strRaw.empty()) {
            ++m_lLine;
            line = std::string_view(first, std::min(length, kMaxLine));
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            return true;
        }
        // The limit counts over all pieces: with 60000 bytes kept, a further run of 10000 adds
        // only 5536. The size never exceeds kMaxLine, so the subtraction cannot wrap.
        m_strRaw.append(first, std::min(length, kMaxLine - m_strRaw.size()));
        if (found)
            break;
    }
    // A last line without a line end still counts as a line.
    if (any)
        ++m_lLine;
    // The carriage return may have ended one block and the newline begun the next, so it is
    // removed only after the pieces are joined.
    if (!m_strRaw.empty() && m_strRaw.back() == '\r')
        m_strRaw.pop_back();
    line = m_strRaw;
    return any;
}

bool ZuCChannelMDF::ReadLine(std::string& line) {
    std::string_view raw;
    while (ReadRawLineView(raw)) {
        line.assign(TrimView(raw));
        if (line.empty() || IsComment(line))
            continue;
        return true;
    }
    line.clear();
    return false;
}

// Starts from the top of the file wherever the reader stood. On success the reader stands at
// m_lFirstFramePos, which ReadFrame relies on; on failure the body count is 0 and the offset -1,
// so the next use tries again.
BOOL ZuCChannelMDF::ReadHeader() {
    m_lFirstFramePos = -1;
    if (!IsOpen())
        return FALSE;
    if (!Seek(0, 0))
        return FALSE;
    m_dwNumberOfBodies = 0;
    m_lFrameCount = 0;
    bool bCountTaken = false;
    bool bEndFound = false;
    long lBodies = 0;
    std::string line;
    bool bGood = true;
    if (!ReadLine(line) || (line != kVersionLine && line != kOldVersionLine)) {
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 356, m_strPath,
                    CString(_T("Vistrel 1.0 2002")));
        bGood = false;
    }
    if (bGood && (!ReadLine(line) || line != "BEGINHEADER")) {
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 356, m_strPath,
                    CString(_T("BEGINHEADER")));
        bGood = false;
    }
    // The keyword that is missing first is the one the user must fix; a
    // follow-up report naming ENDHEADER would hide it.
    if (!bGood)
        return FALSE;
    while (bGood && ReadLine(line)) {
        if (strcasecmp(line.c_str(), "ENDHEADER") == 0) {
            bEndFound = true;
            m_lFirstFramePos = Tell();
            m_lFirstFrameLine = m_lLine;
            break;
        }
        // The first NPARTS with a readable number wins. One without it does not set the flag, so a
        // later NPARTS line still gets its chance.
        if (bCountTaken || !StartsWithNoCase(line, "NPARTS"))
            continue;
        // For "NPARTS = 3" the text after the last equals sign is " 3", which ParseLong trims and
        // reads as 3.
        const size_t eq = line.rfind('=');
        long value = 0;
        if (eq != std::string::npos && ParseLong(line.substr(eq + 1), value)) {
            // A count no buffer could hold is a broken header, not a reason
            // to allocate millions of poses per frame.
            if (value < 0 || value > kMaxBodies) {
                ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 356, m_strPath,
                            CString(_T("NPARTS")));
                m_lFirstFramePos = -1;
                return FALSE;
            }
            lBodies = value;
            bCountTaken = true;
        }
        // CFRAMES is recognised only on the line directly after NPARTS and without indentation.
        // Any other line there, such as ENDHEADER, must be given back by the Seek below, or the
        // loop would never see it.
        const long lAfter = Tell();
        const long lLineAfter = m_lLine;
        std::string raw;
        const bool bRead = ReadRawLine(raw);
        long frames = 0;
        if (bRead && StartsWithNoCase(raw, "CFRAMES") && raw.size() > 7) {
            const size_t at = raw.rfind('=');
            // A negative count becomes 0, and an unreadable one leaves the 0 set at the start.
            if (at != std::string::npos && ParseLong(raw.substr(at + 1), frames))
                m_lFrameCount = frames < 0 ? 0 : frames;
        } else {
            Seek(lAfter, lLineAfter);
        }
    }
    // If ENDHEADER was reached, NPARTS is what is missing; if the file ran out first, ENDHEADER is
    // named instead.
    if (!bCountTaken) {
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 356, m_strPath,
                    CString(bEndFound ? _T("NPARTS") : _T("ENDHEADER")));
        m_lFirstFramePos = -1;
        return FALSE;
    }
    if (!bEndFound) {
        // A body count makes the header good: without ENDHEADER the frames
        // would start after the last line, so the file has none.
        m_lFirstFramePos = Tell();
        m_lFirstFrameLine = m_lLine;
    }
    // Set only now, so that no failed read leaves a count behind. NPARTS = 0 passes as a good
    // header and is refused later by ReadFrame.
    m_dwNumberOfBodies = static_cast<DWORD>(lBodies);
    return TRUE;
}

// Returns the next line that is neither blank, comment nor time. Since a lone number and a pair
// ending in a number count as time lines, "1.0 2.0" sets the time to 2.0 and pose numbers have to
// stand at least three to a line. The tokens are views, valid until the next read.
bool ZuCChannelMDF::ReadDataLine(std::string_view& line, std::vector<Token>& tokens) {
    // As ReadLine, with the line a view into the raw line: no copy.
    std::string_view raw;
    while (ReadRawLineView(raw)) {
        line = TrimView(raw);
        if (line.empty() || IsComment(line))
            continue;
        if ((line[0] == 'T' || line[0] == 't') && StartsWithNoCase(line, "Time")) {
            double value = 0.0;
            // "Time: 0.040000 s" has one colon; the text between it and the "s" parses to 0.04. No
            // colon, a second colon or an unreadable number gives time 0, and the line is consumed
            // all the same.
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos &&
                line.find(':', colon + 1) == std::string_view::npos) {
                std::string_view number = line.substr(colon + 1);
                const size_t unit = number.find('s');
                if (unit != std::string_view::npos)
                    number = number.substr(0, unit);
                if (!ParseDouble(number, value))
                    value = 0.0;
            }
            m_dCurrentTime = value;
            continue;
        }
        Tokens(line, tokens);
        double value = 0.0;
        if (tokens.size() == 1 && tokens[0].number) {
            m_dCurrentTime = tokens[0].value;
            continue;
        }
        if (tokens.size() == 2 && tokens[1].number) {
            m_dCurrentTime = tokens[1].value;
            continue;
        }
        // In "Frame: 12 Time: 0.48; a b" the fourth token is "0.48;", and cutting at the semicolon
        // leaves 0.48. If that is no number, the line is returned as data and ReadPose reports it
        // as a syntax error.
        if (tokens.size() == 6 && line.find("Frame:") != std::string_view::npos) {
            std::string_view token = tokens[3].text;
            const size_t semicolon = token.rfind(';');
            if (semicolon != std::string_view::npos)
                token = token.substr(0, semicolon);
            if (ParseDouble(token, value)) {
                m_dCurrentTime = value;
                continue;
            }
        }
        return true;
    }
    line = std::string_view();
    tokens.clear();
    return false;
}

bool ZuCChannelMDF::ReadPose(ZuCSimulationData* pPose, bool& syntaxError, int& numbers) {
    // File order of the twelve numbers: translation, then rotation rows.
    static const int kRow[12] = {0, 1, 2, 0, 0, 0, 1, 1, 1, 2, 2, 2};
    static const int kColumn[12] = {3, 3, 3, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    float m[4][4];
    pPose->Init4x4(m);
    // An alias of the caller's counter, so on failure ReadFrame can tell a clean end of file from
    // a pose cut short.
    int& have = numbers;
    have = 0;
    std::string_view line;
    while (have < 12) {
        if (!ReadDataLine(line, m_Tokens))
            return false;
        const std::vector<Token>& tokens = m_Tokens;
        // A pose may be spread over lines as 6+6 or 3+9, but no line may reach into the next pose:
        // after 6 numbers a line of 7 is an error.
        if (static_cast<int>(tokens.size()) > 12 - have) {
            syntaxError = true;
            return false;
        }
        for (const Token& token : tokens) {
            // A number a float cannot hold would reach the scene as infinity.
            if (!token.number || std::fabs(token.value) > FLT_MAX) {
                syntaxError = true;
                return false;
            }
            // The tables place the numbers: the first three fill column 3 of rows 0 to 2, and the
            // fourth goes to m[0][0].
            m[kRow[have]][kColumn[have]] = static_cast<float>(token.value);
            ++have;
        }
    }
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
    m[3][3] = 1.0f;
    pPose->SetMatrix4x4(m);
    return true;
}

// Refills the frame with one new pose per body, in file order. The frame owns its poses, so the
// old ones are deleted first; if a pose fails, the frame is left empty, never partly filled.
BOOL ZuCChannelMDF::ReadFrame(ZuCSimulationDataFrame* pFrame) {
    if (m_strPath.IsEmpty() || !IsOpen() || !IsSource() || pFrame == nullptr) {
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 350, m_strPath, CString());
        return FALSE;
    }
    // An offset of -1, as HasFileChanged leaves it, restarts reading at the first frame of the
    // file.
    if (m_lFirstFramePos < 0 || m_dwNumberOfBodies == 0) {
        if (!ReadHeader())
            return FALSE;
        if (m_dwNumberOfBodies == 0) {
            ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 352, m_strPath, CString());
            return FALSE;
        }
    }
    while (!pFrame->IsEmpty())
        delete pFrame->RemoveHead();
    // A frame without a time line gets timestamp 0 instead of the previous frame's time.
    m_dCurrentTime = 0.0;
    for (unsigned long i = 0; i < m_dwNumberOfBodies; ++i) {
        auto* pPose = new ZuCSimulationData;
        bool syntaxError = false;
        int numbers = 0;
        if (!ReadPose(pPose, syntaxError, numbers)) {
            // This pose is not in the frame yet, so emptying the frame would not free it.
            delete pPose;
            while (!pFrame->IsEmpty())
                delete pFrame->RemoveHead();
            // The end of the file is the normal end of the data, unless it
            // cuts a frame short: then the user learns that it was dropped.
            if (syntaxError)
                ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 353, Where(), CString());
            else if (i > 0 || numbers > 0)
                ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 353,
                            Where() + _T(" (the file ends inside a frame)"), CString());
            return FALSE;
        }
        // The time line is consumed while the first pose is read, so the time is known only now.
        // Time lines between later bodies do not alter the timestamp.
        if (i == 0)
            pFrame->SetTimestamp(m_dCurrentTime);
        pFrame->AddTail(pPose);
    }
    return TRUE;
}

BOOL ZuCChannelMDF::WriteHeader(unsigned long nBodies) {
    if (std::fseek(m_pFile, 0, SEEK_SET) != 0)
        return FALSE;
    // CFRAMES has to follow NPARTS directly, as ReadHeader looks for it only there. The count is
    // the one announced in the mode, not a tally of the frames written.
    std::string header = std::string(kVersionLine) +
                         "\nBEGINHEADER\nNPARTS = " + std::to_string(nBodies) +
                         "\nCFRAMES = " + std::to_string(m_lFrameCount) + "\nENDHEADER\n";
    if (std::fwrite(header.data(), 1, header.size(), m_pFile) != header.size())
        return FALSE;
    m_lFirstFramePos = std::ftell(m_pFile);
    if (m_lFirstFramePos < 0)
        return FALSE;
    m_nWrittenBodies = nBodies;
    return TRUE;
}

// The order must match kRow and kColumn in ReadPose: column 3 first, then the three rotation rows.
// Six numbers to a line also keep ReadDataLine from taking a line for a time line.
bool ZuCChannelMDF::WritePose(const ZuCSimulationData* pPose) {
    float m[4][4];
    ZuCSimulationData identity;
    (pPose ? pPose : &identity)->GetMatrix4x4(m);
    std::string text;
    AppendNumber(text, m[0][3]);
    AppendNumber(text, m[1][3]);
    AppendNumber(text, m[2][3]);
    text += ' ';
    AppendNumber(text, m[0][0]);
    AppendNumber(text, m[0][1]);
    AppendNumber(text, m[0][2]);
    text += '\n';
    AppendNumber(text, m[1][0]);
    AppendNumber(text, m[1][1]);
    AppendNumber(text, m[1][2]);
    text += ' ';
    AppendNumber(text, m[2][0]);
    AppendNumber(text, m[2][1]);
    AppendNumber(text, m[2][2]);
    text += '\n';
    return std::fwrite(text.data(), 1, text.size(), m_pFile) == text.size();
}

BOOL ZuCChannelMDF::WriteFrame(ZuCSimulationDataFrame* pFrame) {
    if (m_strPath.IsEmpty() || !IsOpen() || !IsSink()) {
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 302,
                    CString(_T("Write operation failed.")), CString());
        return FALSE;
    }
    if (pFrame == nullptr)
        return FALSE;
    const unsigned long nPoses = static_cast<unsigned long>(pFrame->GetCount());
    // Frames are appended. OpenFile emptied the file, so the first frame finds size 0 and writes
    // the header before its own data.
    if (std::fseek(m_pFile, 0, SEEK_END) != 0)
        return FALSE;
    const long lSize = std::ftell(m_pFile);
    if (lSize < 5) {
        if (!WriteHeader(nPoses))
            return FALSE;
    } else if (nPoses != m_nWrittenBodies) {
        // Every frame must match the header's body count, or each later
        // frame would be read shifted by the difference.
        CString text;
        text.Format(_T("Write operation failed: the frame holds %lu poses, the file '%s' %lu."),
                    nPoses, m_strPath.GetString(), m_nWrittenBodies);
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 302, text, CString());
        return FALSE;
    }
    // ReadDataLine parses this form back: one colon, the seconds, then the "s".
    const std::string time = "Time: " + FixedSix(pFrame->GetTimestamp()) + " s\n";
    if (std::fwrite(time.data(), 1, time.size(), m_pFile) != time.size())
        return FALSE;
    if (nPoses == 0) {
        ReportError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 352, m_strPath, CString());
        return FALSE;
    }
    // A null entry is written as the identity pose so the body order of the
    // file stays that of the frame.
    for (POSITION pos = pFrame->GetHeadPosition(); pos;)
        if (!WritePose(pFrame->GetNext(pos)))
            return FALSE;
    // Flushing after each frame hands it to the system at once and lets a failed write show up as
    // FALSE for this frame rather than at Close.
    return std::fflush(m_pFile) == 0;
}

int ZuCChannelMDF::HandleNotification(long, unsigned int, long) {
    return 0;
}

// There is one record per channel, so each report overwrites the one before. The point receives
// its address, not a separate record, and without a point the error is only stored.
void ZuCChannelMDF::ReportError(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog,
                                unsigned int uNumber, const CString& strText1,
                                const CString& strText2) {
    ZuSetErrorDefClassAndDialog(m_Error, eClass, eDialog);
    m_Error.dwErrorNumber = uNumber;
    m_Error.strText1 = strText1;
    m_Error.strText2 = strText2;
    if (GetSimulationDataPoint())
        GetSimulationDataPoint()->OnError(&m_Error);
}

void ZuCChannelMDF::ClearError() {
    if (GetSimulationDataPoint())
        GetSimulationDataPoint()->OnError(nullptr);
}
