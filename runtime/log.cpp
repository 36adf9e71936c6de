// The log file (LOG_).
#include "runtime/log.h"

#include "graphics/gw.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/lf.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "runtime/version.h"
#include "shell/net.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// Guards g_file, g_writeCount and the heap-usage memory. The helpers with Locked in their names,
// and fileWritev, emitText, emitf and headerf, expect it to be held. It is not recursive: code
// that holds it, also through LOG_lock, must use LOG_writeLocked and LOG_flushLocked, because a
// public call that locks would block on itself.
std::mutex g_mutex;
FILE* g_file;                  // the log, null while closed
std::atomic<int> g_enabled{0}; // set once the configuration is loaded, cleared at shut-down
std::atomic<int> g_verbose{0}; // command-line flag v: every text also goes to standard output
uint32_t g_writeCount;         // calls of the size check
double g_lastPeaks[6];         // peaks of the last heap-usage report
int g_peaksReported;

constexpr long kMaxLogSize = 0x100000;
// Indexed in report order: RAM disk, heaps 1 to 4, language-resource heap. The heap figures repeat
// the defaults that runtime/mem.cpp applies itself (4096 KB, and 0x200000 bytes for the last), so
// a change there has to be made here too.
constexpr uint32_t kDefaultHeapKb[6] = {4096, 4096, 4096, 4096, 4096, 2048};

// debug_level is read by both threads and lowered by the size stop.
int32_t debugLevel()
{
    // Relaxed order is enough: the level stands alone and announces no other data.
    return std::atomic_ref<int32_t>(g_cfg.debug_level).load(std::memory_order_relaxed);
}

void setDebugLevel(int32_t level)
{
    std::atomic_ref<int32_t>(g_cfg.debug_level).store(level, std::memory_order_relaxed);
}

int isOn()
{
    return g_enabled.load() && debugLevel() != 0 && g_cfg.log_file[0] != '\0';
}

void timestampLocked()
{
    if (!g_file)
        return;
    struct tm t;
    POS_localTime(POS_timeNow(), &t);
    char when[64];
    // The precision pads with zeros and tm_mon counts from 0, so 5 March 2024, 7:08:09 gives
    // "05.03.2024 07:08:09".
    snprintf(when, sizeof when, "%2.2d.%2.2d.%d %2.2d:%2.2d:%2.2d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
             t.tm_hour, t.tm_min, t.tm_sec);
    fprintf(g_file, "[%s]\n ", when);
}

void closeLocked()
{
    if (g_file) {
        fclose(g_file);
        g_file = nullptr;
    }
}

// Every call counts, also while the file is closed, and writes share the counter with
// LOG_checkSize. The limit can therefore be overrun by what up to 30 calls add before the next
// measurement.
int checkSizeLocked()
{
    ++g_writeCount;
    if (g_writeCount % 30 != 0 || !g_file)
        return 0;
    // A failed measurement gives -1, which passes as small enough, so logging goes on.
    if (LF_fileSize(g_file) <= kMaxLogSize)
        return 0;
    timestampLocked();
    fprintf(g_file, "MAX FILE SIZE REACHED FOR debug_level (%d)!\nSTOP LOGGER!\n<EOF>", static_cast<int>(debugLevel()));
    closeLocked();
    // Set last, since the closing message prints the old level. Level 0 makes isOn false, which
    // keeps the next write from opening the file again.
    setDebugLevel(0);
    return 1;
}

void writeHeaderLocked();

// Opens the log on demand; opening writes the header.
void openLocked()
{
    if (g_file || !isOn())
        return;
    // Append mode keeps what is there, including the byte-order mark from LOG_resetFile. After a
    // failed open g_file stays null and the next write tries again.
    g_file = LF_openAppFile(g_cfg.log_file, "a");
    if (g_file)
        writeHeaderLocked();
}

// The steps of every write: when logging is on, open on demand, then (for a non-empty text) the
// stamp, the text, a flush at debug_level > 1 and the size check.
void fileWritev(int stamp, const char* format, va_list* args)
{
    // A null args marks a finished text. It goes through fputs, so a '%' inside it is written as
    // it is and never taken for a conversion.
    if (!isOn())
        return;
    openLocked();
    // An empty text still gets this far, so it can open the file and write the header.
    if (!g_file || !format[0])
        return;
    if (stamp)
        timestampLocked();
    if (args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        vfprintf(g_file, format, *args);
#pragma GCC diagnostic pop
    } else {
        fputs(format, g_file);
    }
    if (debugLevel() > 1)
        fflush(g_file);
    // Must stay the last step: it may close the file and set g_file to null.
    checkSizeLocked();
}

// A finished text; verbose mode copies it to standard output (lineBreak: through puts).
void emitText(int stamp, const char* text, int lineBreak)
{
    if (!text)
        return;
    fileWritev(stamp, text, nullptr);
    // Independent of the file: verbose output appears even when logging is off or the open failed.
    // With lineBreak, puts adds a newline that the file does not get.
    if (g_verbose.load()) {
        if (lineBreak)
            puts(text);
        else
            fputs(text, stdout);
    }
}

// A program format with its arguments, to the file and in verbose mode to standard output.
__attribute__((format(printf, 2, 3))) void emitf(int stamp, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fileWritev(stamp, format, &args);
    va_end(args);
    if (g_verbose.load()) {
        // The list is started afresh because vfprintf has used up the first one.
        va_start(args, format);
        vprintf(format, args);
        va_end(args);
    }
}

// Header lines go straight to the open file (each a separate write).
__attribute__((format(printf, 2, 3))) void headerf(int stamp, const char* format, ...)
{
    // Bypasses fileWritev, so header lines are neither counted nor size-checked and cannot
    // re-enter openLocked. The caller has to make sure that g_file is open.
    if (stamp)
        timestampLocked();
    va_list args;
    va_start(args, format);
    vfprintf(g_file, format, args);
    va_end(args);
    if (g_verbose.load()) {
        va_start(args, format);
        vprintf(format, args);
        va_end(args);
    }
}

void writeHeaderLocked()
{
    if (!g_file || debugLevel() == 0)
        return;
    headerf(1, "\nStart %s (KLXP)...\n\n", CV_PRODUCT_NAME);
    headerf(0, "Version        %s\n", CV_VERSION_TEXT);
    const char* osName = OS_getName();
    const char* osVersion = OS_getVersionText();
    headerf(0, "OS Name        %s\n", osName ? osName : "");
    headerf(0, "OS Version     %s\n", osVersion ? osVersion : "");
    // Three pieces form one line, such as "Screen         1920 x 1080, 32 bpp".
    headerf(0, "Screen         %d x", static_cast<int>(GW_getScreenWidth()));
    headerf(0, " %d,", static_cast<int>(GW_getScreenHeight()));
    headerf(0, " %d bpp\n", static_cast<int>(GW_getBitsPerPixel()));
    headerf(0, "Config File V. %s\n", CV_CONFIG_FORMAT_TEXT);
    if (debugLevel() > 1)
        fflush(g_file);
}

uint32_t kbOrDefault(uint32_t kb, int index)
{
    return kb ? kb : kDefaultHeapKb[index];
}

// Finds the conversion of a program format that takes the argument: its length modifier
// ('l' once, 'L' for "ll"/"j"/"z"/"t") and its letter; 0 when there is none.
char findIntConversion(const char* format, char* lengthOut)
{
    // Looks at the first real conversion only and skips "%%". For "100%% of %5ld" it passes the
    // pair and the width 5, stores 'l' and returns 'd'. A lone '%' at the end returns 0.
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        // The test of *p comes first because strchr also finds the terminating NUL, which would
        // carry the loop past the end of the format.
        while (*p && strchr("-+ #0'", *p))
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        char length = 0;
        if (p[0] == 'l' && p[1] == 'l') {
            length = 'L';
            p += 2;
        } else if (*p == 'l') {
            length = 'l';
            ++p;
        } else if (*p == 'j' || *p == 'z' || *p == 't') {
            length = 'L';
            ++p;
        } else {
            // 'h' needs no mark: short and char arguments are passed as int anyway.
            while (*p == 'h')
                ++p;
        }
        *lengthOut = length;
        return *p;
    }
    return 0;
}

} // namespace

int LOG_formatInt(char* buffer, int size, const char* format, int32_t value)
{
    if (!buffer || size <= 0)
        return -1;
    if (!format) {
        buffer[0] = '\0';
        return -1;
    }
    char length = 0;
    char conversion = findIntConversion(format, &length);
    bool isSigned = conversion == 'd' || conversion == 'i';
    // The check for 0 is needed because strchr would match the string's own terminator.
    bool isUnsigned = conversion && strchr("ouxXc", conversion);
    size_t n = static_cast<size_t>(size);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Covers "%s", "%f" and "%*d" as well: the format becomes the argument of "%s", so no
    // conversion reads an argument of the wrong type or one that was not passed.
    if (!isSigned && !isUnsigned) // no integer conversion: the text as it stands
        return snprintf(buffer, n, "%s", format);
    // Signed values are sign-extended. Unsigned ones pass through uint32_t first, so -1 with "%lx"
    // prints ffffffff even where long has 64 bits.
    if (length == 'l')
        return isSigned ? snprintf(buffer, n, format, static_cast<long>(value))
                        : snprintf(buffer, n, format, static_cast<unsigned long>(static_cast<uint32_t>(value)));
    if (length == 'L')
        return isSigned ? snprintf(buffer, n, format, static_cast<long long>(value))
                        : snprintf(buffer, n, format, static_cast<unsigned long long>(static_cast<uint32_t>(value)));
    return snprintf(buffer, n, format, value);
#pragma GCC diagnostic pop
}

void LOG_printStr(int stamp, const char* format, const void* pointer)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // With a null pointer a "%s" in the format would come out literally, which is why callers such
    // as LR_loadCsv pass "" for a missing text.
    if (!pointer) {
        emitText(stamp, format, 1);
        return;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    emitf(stamp, format, pointer);
#pragma GCC diagnostic pop
}

void LOG_printInt(int stamp, const char* format, int32_t value)
{
    if (!format)
        return;
    char text[1024];
    // Formatted before the lock is taken, to hold it briefly. A result of 1024 or more characters
    // is cut to 1023 and still written.
    int n = LOG_formatInt(text, sizeof text, format, value);
    if (n < 0)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    emitText(stamp, text, 0);
}

void LOG_timestamp()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (isOn())
        openLocked();
    timestampLocked();
}

int LOG_checkSize()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return checkSizeLocked();
}

void LOG_writeHeader()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    writeHeaderLocked();
}

void LOG_resetFile()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (debugLevel() == 0)
        return;
    // Does not ask isOn, so the old log is emptied even before logging is enabled. A log that is
    // already open is left alone.
    if (!g_file && g_cfg.log_file[0]) {
        FILE* f = LF_openAppFile(g_cfg.log_file, "w");
        if (f) {
            static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
            fwrite(kBom, 1, sizeof kBom, f);
            fclose(f);
        }
    }
    // Opens again in append mode, behind the mark just written. While logging is not yet enabled
    // this does nothing, and the header comes with the first later write.
    openLocked();
    if (g_verbose.load())
        puts("");
}

void LOG_flush()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file)
        fflush(g_file);
}

void LOG_close()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Logging stays enabled, so a later write opens the file again and adds another header.
    closeLocked();
}

void LOG_bye()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A log that was never opened is not created just for the farewell.
    if (!g_file)
        return;
    timestampLocked();
    fputs("Bye.\n", g_file);
    fflush(g_file);
    closeLocked();
}

void LOG_heapSizes()
{
    if (debugLevel() <= 0)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    static const char kLayout[] = "%s\n RAM-Disk: %u KB\n Heap1   : %u KB\n Heap2   : %u KB\n Heap3   : %u KB\n"
                                  " Heap4   : %u KB\n LRHeap  : %u KB\n\n";
    const uint32_t* d = kDefaultHeapKb;
    emitf(0, kLayout, "Default Heap Sizes:", d[0], d[1], d[2], d[3], d[4], d[5]);
    emitf(0, kLayout, "Current Heap Sizes:", kbOrDefault(g_cfg.mem_ramdisk_kb, 0), kbOrDefault(g_cfg.mem_heap1_kb, 1),
          kbOrDefault(g_cfg.mem_heap2_kb, 2), kbOrDefault(g_cfg.mem_heap3_kb, 3), kbOrDefault(g_cfg.mem_heap4_kb, 4),
          kbOrDefault(g_cfg.mem_lrheap_kb, 5));
}

void LOG_heapUsage()
{
    if (debugLevel() <= 1)
        return;
    // RAM disk, heaps 1-4, language-resource heap: peak bytes.
    double peaks[6];
    peaks[0] = static_cast<double>(RA_peakUse());
    static const int kHeaps[5] = {MU_HEAP1, MU_HEAP2, MU_HEAP3, MU_HEAP4, MU_LR_HEAP};
    for (int i = 0; i < 5; ++i) {
        HeapArena arena{};
        // The language-resource peak moves only in LR_raisePeak, which LR_loadCsv calls after
        // reading its file. Texts added later do not show here until the next load.
        peaks[i + 1] = MU_heapStats(kHeaps[i], &arena) ? static_cast<double>(arena.peak) : 0.0;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // Unchanged peaks are not reported again. The flag lets the first report through even when all
    // peaks are 0 and equal the initial array.
    if (g_peaksReported && memcmp(peaks, g_lastPeaks, sizeof peaks) == 0)
        return;
    memcpy(g_lastPeaks, peaks, sizeof peaks);
    g_peaksReported = 1;
    uint32_t sizes[6] = {kbOrDefault(g_cfg.mem_ramdisk_kb, 0), kbOrDefault(g_cfg.mem_heap1_kb, 1),
                         kbOrDefault(g_cfg.mem_heap2_kb, 2), kbOrDefault(g_cfg.mem_heap3_kb, 3),
                         kbOrDefault(g_cfg.mem_heap4_kb, 4), kbOrDefault(g_cfg.mem_lrheap_kb, 5)};
    double kb[6];
    for (int i = 0; i < 6; ++i)
        kb[i] = peaks[i] / 1024.0;
    emitText(0, "\nMax memory used for:\n", 0);
    emitf(0, " RAM-Disk: %.3f KB \t/ %u KB\n", kb[0], sizes[0]);
    emitf(0,
          " Heap1   : %.3f KB \t/ %u KB\n Heap2   : %.3f KB \t/ %u KB\n Heap3   : %.3f KB \t/ %u KB\n"
          " Heap4   : %.3f KB \t/ %u KB\n LRHeap  : %.3f KB \t/ %u KB\n\n",
          kb[1], sizes[1], kb[2], sizes[2], kb[3], sizes[3], kb[4], sizes[4], kb[5], sizes[5]);
}

void LOG_setEnabled(int enabled)
{
    // Clearing the switch only stops writes; an open file stays open until LOG_close or LOG_bye.
    g_enabled.store(enabled);
}

void LOG_setVerbose(int verbose)
{
    g_verbose.store(verbose);
}

int LOG_verbose()
{
    return g_verbose.load();
}

int LOG_isOn()
{
    // Read without the mutex, so the answer can be outdated as soon as it is returned.
    return isOn();
}

void LOG_lock()
{
    // The same thread must call LOG_unlock; until then other threads wait in each call that
    // writes.
    g_mutex.lock();
}

void LOG_unlock()
{
    g_mutex.unlock();
}

void LOG_writeLocked(int stamp, const char* text)
{
    emitText(stamp, text, 0);
}

void LOG_flushLocked()
{
    if (g_file)
        fflush(g_file);
}

void LOG_testReset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    closeLocked();
    g_writeCount = 0;
    // Enough to forget the last report, since g_lastPeaks is read only while this flag is set. The
    // enabled and verbose switches and the configuration keep their values.
    g_peaksReported = 0;
}
