// Code pages and UTF-8 (CP_): the server code-page table and the small UTF-8 routines.
#include "runtime/cp.h"

#include "runtime/cfg_keys.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/str.h"

#include <cstdio>
#include <cstring>

namespace {

// Windows-1252 for the bytes 0x80-0x9F; 0xA0-0xFF are Latin-1 and map to themselves. The five
// undefined positions (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to themselves as well.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Being constexpr, it lets g_table be filled at compile time, before any constructor of a static
// object runs.
constexpr CodePageTable CP_makeCp1252()
{
    CodePageTable t{};
    for (int i = 0; i < 128; ++i)
        t.codePoints[i] = i < 32 ? kCp1252High[i] : static_cast<uint16_t>(0x80 + i);
    t.enabled = 1;
    return t;
}

// The table holds Windows-1252 from the start, so conversions work before the first clear-all.
CodePageTable g_table = CP_makeCp1252();
// Borrowed pointer: nothing here allocates or frees it, and it is null until
// CP_setConversionBuffer is called.
char* g_conversionBuffer;

// Writes the UTF-8 form of a code point below 0x10000 without a NUL; returns the bytes.
inline int CP_putUtf8(char* out, uint32_t cp)
{
    // Callers keep cp below 0x10000, because a larger value would spill into the marker bits of
    // the three-byte lead. Example: 0x20AC gives 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, the bytes
    // E2 82 AC.
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

// Must agree with CP_putUtf8 on the length, since CP_toUtf8Buffer checks the room with this value
// before it writes.
inline int CP_utf8Size(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; }

// Line source of the code-page loader: the local-file layer. Stands in for the stream layer's
// FS_open (mode "r") / readln / FS_close until that layer exists; the loader then reads through it.
struct CP_LineFile {
    FILE* file;
    int32_t end;
};

int CP_openLines(CP_LineFile* lf, const char* path)
{
    // A null or empty path counts as a failed open and never reaches the file layer.
    lf->file = (path && path[0]) ? LF_openLocalFile(path) : nullptr;
    lf->end = 0;
    return lf->file ? 1 : 0;
}

// Reads one line without its line break, cut to size - 1 bytes. -1 once the file is exhausted.
int CP_readLine(CP_LineFile* lf, char* buffer, int size)
{
    // The flag is tested before reading, so a line that arrives in the same call that sets the
    // flag is still handed out and only the next call returns -1.
    if (lf->end)
        return -1;
    return LF_readLine(lf->file, buffer, size, &lf->end);
}

void CP_closeLines(CP_LineFile* lf)
{
    // fclose must not get a null pointer; clearing the field afterwards makes a second close do
    // nothing.
    if (lf->file)
        std::fclose(lf->file);
    lf->file = nullptr;
}

} // namespace

void CP_initCp1252Table()
{
    // The whole record is replaced, so entries from an earlier code-page file disappear and the
    // enabled flag is set again.
    g_table = CP_makeCp1252();
}

const CodePageTable* CP_table() { return &g_table; }
const uint16_t* CP_codePoints() { return g_table.codePoints; }
int CP_enabled() { return g_table.enabled; }

int CP_loadCodepageFile(const char* path)
{
    // Starting from Windows-1252 means that bytes the file does not list keep that mapping and
    // nothing remains of a previously loaded file.
    CP_initCp1252Table();
    CP_LineFile lf{};
    if (!CP_openLines(&lf, path)) {
        LOG_printStr(0, "Codepage file not found!\n %s\n", path ? path : "");
        return -1;
    }
    // While the flag is off, CP_toUtf8 copies bytes unchanged and CP_fromUtf8 returns 0, so
    // neither uses a half-filled table. It is cleared only after the open succeeded, which leaves
    // conversion on when the file is missing.
    g_table.enabled = 0;
    if (g_cfg.debug_level == 1)
        LOG_printStr(0, "Open Codepage File: %s\n", path);

    char line[512];
    char separator = 0;
    while (CP_readLine(&lf, line, sizeof line) >= 0) {
        if (line[0] == '\0' || line[0] == '#')
            continue;
        // The comment is cut off before the separator search, so a tab or comma inside it cannot
        // be taken for the separator.
        if (char* hash = std::strchr(line, '#'))
            *hash = '\0';
        // The first line that contains a tab, a semicolon or a comma, tried in that order, fixes
        // the separator for the rest of the file. Later lines without that character are skipped.
        if (!separator) {
            if (std::strchr(line, '\t'))
                separator = '\t';
            else if (std::strchr(line, ';'))
                separator = ';';
            else if (std::strchr(line, ','))
                separator = ',';
            else
                continue;
        }
        char* sep = std::strchr(line, separator);
        if (!sep)
            continue;
        *sep = '\0';
        uint32_t byte = 0;
        uint32_t codePoint = 0;
        // Both halves must be readable as hexadecimal, so a heading line is passed over. The line
        // "A4;20AC" is split into "A4" and "20AC" and sets entry 0x24.
        if (!TXT_scanHex(line, &byte) || !TXT_scanHex(sep + 1, &codePoint))
            continue;
        // The lower half is fixed as ASCII and has no entries, so lines for bytes below 0x80 are
        // ignored.
        if (byte >= 0x80 && byte <= 0xFF)
            g_table.codePoints[byte - 0x80] = static_cast<uint16_t>(codePoint);
    }
    CP_closeLines(&lf);
    g_table.enabled = 1;
    return 0;
}

int CP_toUtf8(char* destination, const char* source)
{
    if (!destination)
        return 0;
    if (!source) {
        destination[0] = '\0';
        return 0;
    }
    if (!g_table.enabled) {
        // In place there is nothing to copy; the text is only cut to 255 bytes.
        if (source == destination) {
            destination[strnlen(destination, 255)] = '\0';
            return static_cast<int>(std::strlen(destination));
        }
        size_t n = strnlen(source, 255);
        std::memmove(destination, source, n);
        destination[n] = '\0';
        return static_cast<int>(n);
    }
    // Each source byte writes at least one byte and writing stops after 253, so at most 253 source
    // bytes are read; a source that overlaps the destination is read from a copy.
    char copy[256];
    const unsigned char* src = reinterpret_cast<const unsigned char*>(source);
    const char* srcEnd = source + strnlen(source, 255);
    const char* dstEnd = destination + 256;
    // Converting in place would overwrite bytes not yet read, since one source byte can become
    // three. The test covers partial overlap too, and counts the source's terminator as part of
    // its range.
    if (source < dstEnd && destination < srcEnd + 1) {
        size_t n = static_cast<size_t>(srcEnd - source);
        std::memcpy(copy, source, n);
        copy[n] = '\0';
        src = reinterpret_cast<const unsigned char*>(copy);
    }
    int written = 0;
    // The last character starts at 252 at the latest and takes up to three bytes, so the text ends
    // by 255 and the NUL still fits into 256 bytes. No character is split.
    for (; *src && written < 253; ++src) {
        uint32_t cp = *src;
        if (cp >= 0x80) {
            cp = g_table.codePoints[cp - 0x80];
            if (cp == 0)
                cp = '?';
        }
        written += CP_putUtf8(destination + written, cp);
    }
    destination[written] = '\0';
    return written;
}

int CP_fromUtf8(const char* source, char* destination, int size)
{
    if (!g_table.enabled || !destination || size <= 0)
        return 0;
    int n = 0;
    const char* p = source ? source : "";
    // One byte stays reserved for the NUL; with size 1 the result is an empty string.
    while (n < size - 1) {
        int used = 0;
        int32_t cp = CP_decodeUtf8Char(p, &used);
        if (cp == 0)
            break;
        // The decoder adds nothing to used for invalid input, so the position moves by a single
        // byte and decoding is tried again there. A text ending in E2 82 therefore gives two
        // question marks.
        if (cp < 0) {
            destination[n++] = '?';
            ++p;
            continue;
        }
        p += used;
        if (cp < 0x80) {
            destination[n++] = static_cast<char>(cp);
            continue;
        }
        char out = '?';
        // The table is searched backwards from code point to byte; if two bytes share a code
        // point, the lower byte wins. Code points above U+FFFF cannot match a 16-bit entry and
        // stay '?'.
        for (int i = 0; i < 128; ++i) {
            if (g_table.codePoints[i] == cp) {
                out = static_cast<char>(0x80 + i);
                break;
            }
        }
        destination[n++] = out;
    }
    destination[n] = '\0';
    return n;
}

// Uses neither the table nor the enabled flag, so it works the same under every server code page.
int CP_utf8ToLatin1(const char* source, char* destination, int size)
{
    if (!destination || size <= 0)
        return 0;
    int n = 0;
    const char* p = source ? source : "";
    while (n < size - 1) {
        int used = 0;
        int32_t cp = CP_decodeUtf8Char(p, &used);
        if (cp == 0)
            break;
        if (cp < 0) {
            destination[n++] = '?';
            ++p;
            continue;
        }
        p += used;
        // U+00E9 becomes E9, while U+20AC is reduced to AC.
        destination[n++] = static_cast<char>(cp & 0xFF);
    }
    destination[n] = '\0';
    return n;
}

void CP_setConversionBuffer(char* buffer) { g_conversionBuffer = buffer; }
char* CP_conversionBuffer() { return g_conversionBuffer; }

// Works with the table it is given and does not look at g_table or its enabled flag.
int CP_toUtf8Buffer(const uint16_t* table, const char* text)
{
    const int limit = CP_CONVERSION_BUFFER_SIZE - 1;
    char* out = g_conversionBuffer;
    int n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        uint32_t cp = *p;
        if (cp >= 0x80 && table) {
            cp = table[cp - 0x80];
            if (cp == 0)
                cp = '?';
        }
        int bytes = CP_utf8Size(cp);
        // Stops before a character that does not fit whole: at n = 8190 a three-byte character
        // ends the text there.
        if (n + bytes > limit)
            break;
        if (out)
            CP_putUtf8(out + n, cp);
        n += bytes;
    }
    if (out && n < CP_CONVERSION_BUFFER_SIZE)
        out[n] = '\0';
    return n;
}

int CP_encodeUtf8Char(char* buffer, int32_t codePoint)
{
    // The unsigned cast turns negative values into large ones, so the decoder's -1 also comes out
    // as '?'.
    uint32_t cp = static_cast<uint32_t>(codePoint);
    if (cp == 0 || cp >= 0x10000)
        cp = '?';
    if (!buffer)
        return CP_utf8Size(cp);
    int n = CP_putUtf8(buffer, cp);
    buffer[n] = '\0';
    return n;
}

int32_t CP_decodeUtf8Char(const char* text, int* counter)
{
    // The counter is added to, not set, so callers either start it at 0 or pass a running offset.
    if (!text)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint32_t b = p[0];
    int length;
    uint32_t cp;
    if (b < 0x80) {
        if (b && counter)
            *counter += 1;
        return static_cast<int32_t>(b);
    }
    if ((b & 0xC0) == 0x80)
        return -1;
    if ((b & 0xE0) == 0xC0) {
        length = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        cp = b & 0x07;
    } else {
        return -1;
    }
    // Continuation bytes are taken as they come (masked, not checked); the end of the text inside
    // a sequence makes it invalid.
    for (int i = 1; i < length; ++i) {
        // Stopping at a NUL keeps the read inside the text when the last sequence is cut short.
        if (p[i] == 0)
            return -1;
        // Each byte adds six bits: E2 82 AC runs through 0x02 and 0x82 to 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (counter)
        *counter += length;
    return static_cast<int32_t>(cp);
}

int CP_utf8Length(const char* text)
{
    if (!text)
        return 0;
    int count = 0;
    int offset = 0;
    // offset serves as both read position and counter, so each successful decode moves it to the
    // next character.
    while (CP_decodeUtf8Char(text + offset, &offset) > 0)
        ++count;
    return count;
}

int32_t CP_utf8CharAt(int index, const char* text)
{
    // Each character takes at least one byte, so an index at or above the byte length cannot exist
    // and needs no scan.
    if (!text || index < 0 || static_cast<size_t>(index) >= std::strlen(text))
        return 0;
    int offset = 0;
    for (int i = 0;; ++i) {
        int32_t cp = CP_decodeUtf8Char(text + offset, &offset);
        if (cp <= 0 || i == index)
            return cp;
    }
}

int CP_utf8SequenceLength(const char* text)
{
    if (!text)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const uint32_t b = p[0];
    if (b == 0)
        return 0;
    if (b < 0x80)
        return 1;
    int length;
    uint32_t cp;
    // The smallest code point that needs this length; anything below it is an overlong form.
    uint32_t minimum;
    if ((b & 0xE0) == 0xC0) {
        length = 2;
        cp = b & 0x1F;
        minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        cp = b & 0x0F;
        minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        cp = b & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        // A NUL fails this test too, so the check never reads past the end of the text.
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the two-byte minimum of 0x80, and ED A0 80 decodes to the
    // surrogate 0xD800; both give 0.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

namespace {
char s_serverCodePageName[260];
}

// Points to the static buffer, so a later CP_setServerCodePageName changes the text that a holder
// of the pointer sees.
const char* CP_serverCodePageName() { return s_serverCodePageName; }

void CP_setServerCodePageName(const char* name)
{
    STR_copyMax(name ? name : "", sizeof s_serverCodePageName, s_serverCodePageName);
}
