// Date and time parsers: every form's date, time and whole-text reader, the saved-file stamp reader
// and the operator's fixed patterns over one text; whatever they read is written back in every form
// into buffers of exactly the size given, so that one byte too many is reported.
#include "fuzz/support/fuzz_support.h"

#include "engine/actions/op.h"
#include "runtime/cfg_keys.h"
#include "runtime/dt.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Writes the record in the form into a heap block of exactly size bytes; the result must fit.
void formatInto(const struct tm& t, int32_t format, size_t size)
{
    std::unique_ptr<char[]> out(new char[size]);
    int n = DT_formatDateTime(&t, out.get(), static_cast<int>(size), format);
    if (n < 0 || static_cast<size_t>(n) >= size || std::strlen(out.get()) >= size)
        FZ_fail("formatted length", std::to_string(n) + " in " + std::to_string(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    FZ_reset();
    FZ_Input in{data, size};
    const int32_t format = in.byte() % 30;
    const uint8_t flags = in.byte();
    const size_t small = 1 + in.byte() % 40;
    g_cfg.tmz_en = flags & 1;
    std::string text(reinterpret_cast<const char*>(in.data), in.size);
    text = text.c_str(); // up to the first NUL

    struct tm t {};
    t.tm_mday = 1;
    t.tm_year = 70;
    t.tm_isdst = -1;
    DT_parseDate(text.c_str(), &t, format);
    DT_parseTime(text.c_str(), &t, format);
    DT_parseDateTime(text.c_str(), &t, format);
    formatInto(t, format, small);
    formatInto(t, format, 256);
    (void)DT_toEpoch(&t);
    struct tm copy = t;
    (void)DT_fromTm(&copy);
    (void)DT_parseDateTimeText(text.c_str());

    int64_t stamp = 0;
    if (OP_convertTXT2UTS(1709816862, (flags >> 1) % 10, text.c_str(), &stamp) && (stamp < 0 || stamp > INT32_MAX))
        FZ_fail("stamp out of range", std::to_string(stamp));
    char result[OP_RESULT_SIZE];
    OP_convertUTS2TXT(text.c_str(), (flags >> 4) % 9, result);
    if (std::strlen(result) >= OP_RESULT_SIZE)
        FZ_fail("conversion length");
    if (const struct tm* broken = DT_toTm(stamp)) {
        struct tm local = *broken;
        formatInto(local, format, small);
    }
    return 0;
}

FZ_SEEDS
{
    FZ_seed("iso_22", std::string("\x16\x00\x10", 3) + "07.03.2024 13:07:42");
    FZ_seed("us_12", std::string("\x0c\x01\x08", 3) + "3/7/24 1:07:42 PM");
    FZ_seed("duration_24", std::string("\x18\x02\x05", 3) + "07.03.2024 T#1d2h3m4s");
    FZ_seed("iec_27", std::string("\x1b\x00\x20", 3) + "DT#2024-03-07 00:05:09");
    FZ_seed("tod_23", std::string("\x17\x0a\x03", 3) + "07.03.2024 TOD#12:00:00");
    FZ_seed("huge_year", std::string("\x05\x06\x01", 3) + "31.12.2147483647 99999999999:5:5");
    FZ_seed("time_only", std::string("\x15\x0e\x02", 3) + "12:05 a.m.");
}
