/*
 * Turns dates and numbers into text and back. A DATE is treated as a count of days whose fraction
 * is the time of day, and calendar dates pass through day numbers relative to 1970 that are
 * shifted by a fixed offset. Parsing tries the fixed layout first and asks the user's locale only
 * when that fails. File times take the same route after conversion to local time.
 */
#include "formattext.h"

#include "win32/textconv.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale.h>

namespace zufiletypes {

namespace {

// Days between 1 January 1970 and 30 December 1899, the day 0 of DATE.
constexpr long long kEpochDays = 25569;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // The year is counted from March, which puts the leap day at its end, so January and February
    // belong to the year before. For 1 January 1970 the year becomes 1969, era 4, year of era 369,
    // day of year 306 and day of era 135080; 584388 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil, splitting the day number into 400-year eras of 146097 days. Day 0
// comes back as 1 January 1970.
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

DATE MakeDate(long long y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
    const long long days = DaysFromCivil(y, mo, d) + kEpochDays;
    return static_cast<DATE>(days) + (h * 3600.0 + mi * 60.0 + s) / 86400.0;
}

bool ValidTime(unsigned h, unsigned mi, unsigned s) {
    return h < 24 && mi < 60 && s < 60;
}

bool ParseFixed(const std::string& text, DATE& date) {
    unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
    int y = 0;
    int used = 0;
    // The used count must reach the end of the text, so trailing characters reject it, while the
    // blank before %n lets trailing spaces pass. A month of 25 is refused here, yet ParseDate then
    // still offers the text to the locale.
    if (std::sscanf(text.c_str(), " %u/%u/%d %u:%u:%u %n", &mo, &d, &y, &h, &mi, &s, &used) == 6 &&
        static_cast<size_t>(used) == text.size()) {
        if (mo < 1 || mo > 12 || d < 1 || d > 31 || !ValidTime(h, mi, s))
            return false;
        date = MakeDate(y, mo, d, h, mi, s);
        return true;
    }
    // Reset, so that a count left by the first scan cannot pass for one of this scan.
    used = 0;
    if (std::sscanf(text.c_str(), " %u:%u:%u %n", &h, &mi, &s, &used) == 3 &&
        static_cast<size_t>(used) == text.size()) {
        if (!ValidTime(h, mi, s))
            return false;
        date = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
        return true;
    }
    return false;
}

bool ParseWithUserLocale(const std::string& text, DATE& date) {
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0))
        return false;
    const locale_t previous = uselocale(user);
    bool parsed = false;
    for (const char* format : {"%x %X", "%c", "%x", "%X"}) {
        std::tm tm{};
        tm.tm_year = -1; // a time alone leaves the date part at day 0
        const char* end = strptime(text.c_str(), format, &tm);
        // A format has to consume the whole text; otherwise %x would accept a date and silently
        // drop the time behind it.
        if (end == nullptr || *end != '\0')
            continue;
        if (tm.tm_year == -1)
            date = (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec) / 86400.0;
        else
            date = MakeDate(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1),
                            static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
                            static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec));
        parsed = true;
        break;
    }
    // The thread's earlier locale must be back in place before the other is freed, as freeing a
    // locale in use is undefined.
    uselocale(previous);
    freelocale(user);
    return parsed;
}

} // namespace

std::string FormatDate(DATE date) {
    // The bound also keeps the conversion to whole seconds well inside its integer range.
    if (!std::isfinite(date) || std::fabs(date) > 3.0e6)
        return std::string();
    // Rounding before the split lets a carry reach the day: 1.5 gives 129600 seconds, day 1 and
    // 12:00:00, and a time just short of midnight becomes the next day, not second 60.
    long long seconds = std::llround(date * 86400.0);
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const unsigned h = static_cast<unsigned>(rest / 3600);
    const unsigned mi = static_cast<unsigned>(rest / 60 % 60);
    const unsigned s = static_cast<unsigned>(rest % 60);
    char text[64];
    if (days == 0) {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", h, mi, s);
        return text;
    }
    long long y = 0;
    unsigned mo = 0, d = 0;
    CivilFromDays(days - kEpochDays, y, mo, d);
    std::snprintf(text, sizeof text, "%02u/%02u/%04lld %02u:%02u:%02u", mo, d, y, h, mi, s);
    return text;
}

bool ParseDate(const std::string& text, DATE& date) {
    return ParseFixed(text, date) || ParseWithUserLocale(text, date);
}

std::string FormatRoundTrip(double value) {
    char text[64];
    for (int precision = 6; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        // 0.1 is found at the first precision, while a third needs 16 digits. NaN equals nothing,
        // itself included, so it needs its own exit.
        if (std::strtod(text, nullptr) == value || std::isnan(value))
            break;
    }
    return text;
}

std::string Narrow(const std::wstring& text) {
    return korvant::ToUtf8(text);
}
std::wstring Widen(const std::string& text) {
    return korvant::ToWide(text);
}

DATE DateFromTime(long long secondsSinceEpoch) {
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return 0;
    return MakeDate(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                    static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                    static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
}

} // namespace zufiletypes
