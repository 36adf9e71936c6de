// Local files, paths, wide-text conversions and text escapes (LF_, STR_, TXT_).
#include "runtime/lf.h"

#include "comm/srvr.h"
#include "engine/view/load.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/str.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

// Both folders are empty until set, and are then kept with a separator at the end so that a name
// can be appended directly.
char g_appDir[LF_PATH_SIZE];
char g_localBaseDir[LF_PATH_SIZE];
// Indexed by slot number. Entry 0 is not handed out, and g_slotInUse tells whether an entry is
// taken, since a slot can be reserved before it has a file.
LocalFileSlot g_slots[LF_SLOT_COUNT];
uint8_t g_slotInUse[LF_SLOT_COUNT];

int isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Only ASCII letters change, whatever the locale. Bytes of multi-byte UTF-8 characters stay as
// they are and must match exactly.
char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares the first n characters of a, which need not end there, with the whole of b. A shorter b
// ends the loop at its terminator, so nothing is read beyond it.
int equalsNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return 0;
    }
    return b[n] == '\0';
}

void toSlashes(char* text)
{
    for (; *text; ++text) {
        if (*text == '\\')
            *text = '/';
    }
}

int storeDir(char* target, const char* dir)
{
    // An empty folder leaves the stored one unchanged and returns 0.
    if (!dir || !dir[0])
        return 0;
    // The limit is one below the buffer size so that the added '/' and the terminator still fit.
    // "/srv/app" becomes "/srv/app/" and returns 9.
    STR_copyMax(dir, LF_PATH_SIZE - 1, target); // at most 258 characters
    size_t n = strlen(target);
    if (!isSeparator(target[n - 1])) {
        target[n++] = '/';
        target[n] = '\0';
    }
    return static_cast<int>(n);
}

// Joins up to three texts into out (size bytes) when the whole fits. Returns the length, or -1
// (out emptied) when it does not.
int joinInto(char* out, size_t size, const char* a, const char* b, const char* c)
{
    size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
    // Equality is refused too, because the terminator needs a byte: with size 8, 7 characters fit
    // and 8 do not.
    if (la + lb + lc >= size) {
        if (size)
            out[0] = '\0';
        return -1;
    }
    memcpy(out, a, la);
    memcpy(out + la, b, lb);
    memcpy(out + la + lb, c, lc);
    out[la + lb + lc] = '\0';
    return static_cast<int>(la + lb + lc);
}

int pathExists(const char* path)
{
    // Folders count as existing. Any stat failure, such as a denied folder, counts as absent.
    struct stat info;
    return stat(path, &info) == 0;
}

// Finds the path whose components after the first `fixed` characters differ from the given ones
// only in ASCII letter case. The first match in byte order wins when several differ only so.
// 1 with the path in out, 0 when some component has no match or the result does not fit.
int findFolded(const char* path, size_t fixed, char* out, size_t size)
{
    size_t length = strlen(path);
    // The result has the length of the input, so this one check also covers the separators written
    // in the loop.
    if (fixed > length || length >= size)
        return 0;
    memcpy(out, path, fixed);
    out[fixed] = '\0';
    size_t at = fixed;
    const char* p = path + fixed;
    while (*p) {
        while (*p == '/') {
            out[at++] = '/';
            ++p;
        }
        if (!*p)
            break;
        const char* end = strchr(p, '/');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        if (at + n >= size)
            return 0;
        memcpy(out + at, p, n);
        out[at + n] = '\0';
        // A component that exists as written is kept without a scan. There is no backtracking: if
        // a later component is missing below it, a sibling folder that differs only in case is not
        // tried.
        if (!pathExists(out)) {
            // Cuts out back to the parent folder for opendir. An empty prefix means the working
            // folder.
            out[at] = '\0';
            DIR* dir = opendir(at ? out : ".");
            if (!dir)
                return 0;
            char best[NAME_MAX + 1];
            best[0] = '\0';
            while (struct dirent* entry = readdir(dir)) {
                // Keeping the smallest name makes the result independent of the order readdir
                // gives. For "LOGO.GIF", "Logo.gif" beats "logo.GIF" because 'L' is below 'l'.
                if (equalsNoCase(p, entry->d_name, n) && (!best[0] || strcmp(entry->d_name, best) < 0))
                    STR_copyMax(entry->d_name, sizeof best, best);
            }
            closedir(dir);
            if (!best[0])
                return 0;
            memcpy(out + at, best, n); // same length: only the letter case differs
            out[at + n] = '\0';
        }
        at += n;
        p += n;
    }
    out[at] = '\0';
    return 1;
}

int32_t clampSize(long size)
{
    // A failed ftell gives -1, which is passed on; sizes above INT32_MAX are reported as
    // INT32_MAX.
    if (size < 0)
        return -1;
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

int refill(LF_Reader* reader)
{
    // Whatever the buffer held is dropped, so callers refill only once position has reached count.
    // End of file and a read error both give 0 and leave the reader empty.
    reader->position = 0;
    reader->count = 0;
    if (!reader->file)
        return 0;
    size_t n = fread(reader->buffer, 1, sizeof reader->buffer, reader->file);
    reader->count = static_cast<int32_t>(n);
    return reader->count > 0;
}

// The export copy of a local file: a host file under export_path named after the last component.
void exportCopy(const char* name, FILE* source)
{
    // Folders are dropped: "img/a.gif" is exported as "a.gif".
    const char* last = LF_lastComponent(name);
    if (!last)
        return;
    FILE* copy = SRVR_OpenDiskCopy(last, "wb");
    if (!copy)
        return;
    unsigned char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, source)) > 0)
        fwrite(block, 1, n, copy);
    fclose(copy);
    // The slot's reader has not read anything yet and must start at byte 0. The seek also clears
    // the end-of-file state that the copy loop left.
    fseek(source, 0, SEEK_SET);
}

// --- UTF-8 and UTF-16 ---

// Strict decoding of one UTF-8 character: the code point and its length, or -1 when invalid.
int32_t decodeUtf8(const unsigned char* s, int* length)
{
    unsigned char c = s[0];
    if (c < 0x80) {
        *length = 1;
        return c;
    }
    int n;
    int32_t cp;
    // Smallest code point that needs this many bytes, used below to reject overlong forms.
    int32_t min;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return -1;
    }
    for (int i = 1; i < n; ++i) {
        // The terminator also fails this test, so a character cut off by the end of the text is
        // rejected without reading past it.
        if ((s[i] & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // C0 80 decodes to 0, below the minimum of 0x80, and is refused as overlong. ED A0 80 decodes
    // to 0xD800, a surrogate, which has no valid UTF-8 form.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    *length = n;
    return cp;
}

// One code point of a UTF-16 text and the units it takes; -1 for an unpaired surrogate.
int32_t decodeUtf16(const char16_t* w, int* units)
{
    uint32_t u = w[0];
    if (u >= 0xD800 && u <= 0xDBFF) {
        // After a high surrogate there is at least the terminator to read, and that fails the
        // range test.
        uint32_t v = w[1];
        if (v < 0xDC00 || v > 0xDFFF)
            return -1;
        *units = 2;
        // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return static_cast<int32_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
    }
    if (u >= 0xDC00 && u <= 0xDFFF)
        return -1;
    *units = 1;
    return static_cast<int32_t>(u);
}

// Writes 1 to 4 bytes without a terminator and returns their number, so out needs room for 4. The
// code point is not checked; decodeUtf16 has done that. 0x20AC becomes E2 82 AC.
int encodeUtf8(char* out, int32_t cp)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// UTF-16 to UTF-8 into buffer (size > 0), cut before a character that does not fit. -1 when the
// text holds an unpaired surrogate.
int32_t wideToUtf8(char* buffer, const char16_t* wide, size_t size)
{
    size_t at = 0;
    while (*wide) {
        int units = 0;
        int32_t cp = decodeUtf16(wide, &units);
        if (cp < 0) {
            // Text converted so far is discarded, so the caller gets an empty string and not a
            // part.
            buffer[0] = '\0';
            return -1;
        }
        char bytes[4];
        int n = encodeUtf8(bytes, cp);
        // Keeps one byte for the terminator. The loop ends here, so an unpaired surrogate after
        // the cut is not reported.
        if (at + static_cast<size_t>(n) >= size)
            break;
        memcpy(buffer + at, bytes, static_cast<size_t>(n));
        at += static_cast<size_t>(n);
        wide += units;
    }
    buffer[at] = '\0';
    return static_cast<int32_t>(at);
}

} // namespace

// --- Names and folders ---

int LF_hasDriveLetter(const char* name)
{
    if (!name)
        return 0;
    // name[1] is read only when name[0] is a letter, so an empty name is not read past its end.
    // "c:file" without a separator counts as well.
    char c = asciiLower(name[0]);
    return c >= 'a' && c <= 'z' && name[1] == ':';
}

int LF_isAbsolute(const char* name)
{
    return name && (isSeparator(name[0]) || LF_hasDriveLetter(name));
}

// Refuses every "." or ".." component, even where the path would stay inside, as in "a/../b". Both
// kinds of separator split components, empty components pass, and so does a name like "...".
int LF_isConfinedName(const char* name)
{
    if (!name || !name[0] || LF_isAbsolute(name))
        return 0;
    const char* p = name;
    while (*p) {
        const char* start = p;
        while (*p && !isSeparator(*p))
            ++p;
        size_t n = static_cast<size_t>(p - start);
        if ((n == 1 && start[0] == '.') || (n == 2 && start[0] == '.' && start[1] == '.'))
            return 0;
        // Skips the separator, but must not step over the terminator.
        if (*p)
            ++p;
    }
    return 1;
}

// The result points into name and lives as long as it does. "img/" gives null, because nothing
// follows the separator.
const char* LF_lastComponent(const char* name)
{
    if (!name)
        return nullptr;
    const char* last = name;
    for (const char* p = name; *p; ++p) {
        if (isSeparator(*p))
            last = p + 1;
    }
    if (!last[0] || strcmp(last, ".") == 0 || strcmp(last, "..") == 0)
        return nullptr;
    return last;
}

int LF_setAppDir(const char* dir)
{
    return storeDir(g_appDir, dir);
}

const char* LF_appDir()
{
    return g_appDir;
}

int LF_setLocalBaseDir(const char* dir)
{
    return storeDir(g_localBaseDir, dir);
}

const char* LF_localBaseDir()
{
    return g_localBaseDir;
}

int LF_makeAppPath(const char* name, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    if (!name || !name[0] || LF_hasDriveLetter(name))
        return 0;
    // An absolute name stands alone. Drive letters, which LF_isAbsolute also accepts, were refused
    // above.
    const char* dir = LF_isAbsolute(name) ? "" : g_appDir;
    size_t length = strlen(dir) + strlen(name);
    // Two limits apply: the common path size and the caller's buffer. Having checked both,
    // joinInto cannot fail below.
    if (length > LF_PATH_SIZE - 1 || length >= static_cast<size_t>(size))
        return 0;
    joinInto(buffer, static_cast<size_t>(size), dir, name, "");
    toSlashes(buffer);
    return static_cast<int>(length);
}

FILE* LF_openAppFile(const char* name, const char* mode)
{
    if (!name || !name[0])
        return nullptr;
    char path[LF_PATH_SIZE];
    // A name with a drive letter gets no folder in front, so that LF_fopenUtf8 still sees the
    // drive and refuses it.
    if (joinInto(path, sizeof path, LF_isAbsolute(name) ? "" : g_appDir, name, "") < 0)
        return nullptr;
    toSlashes(path);
    return LF_fopenUtf8(path, mode);
}

FILE* LF_fopenUtf8(const char* path, const char* mode)
{
    if (!path || !path[0] || !mode)
        return nullptr;
    // Traced before the drive check, so refused paths show up as well.
    if (LOG_verbose())
        printf("F: %s, %s\n", path, mode);
    // A Windows drive names no file here; opening it would create a name in the working folder.
    if (LF_hasDriveLetter(path))
        return nullptr;
    return fopen(path, mode);
}

int LF_makeLocalPath(int size, char* buffer, const char* name)
{
    if (!name)
        name = "";
    // Gives 0 even when only the length is asked for, so the caller cannot tell this from an empty
    // path.
    if (LF_hasDriveLetter(name)) {
        if (buffer && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    const char* base = "";
    const char* page = "";
    if (!LF_isAbsolute(name)) {
        base = g_localBaseDir;
        page = VM_pageBasePath();
        if (!page)
            page = "";
    }
    // With base "/srv/", page "shop/" and name "a.gif" the length is 15. A null buffer returns
    // just that; writing needs a size of 16.
    size_t length = strlen(base) + strlen(page) + strlen(name);
    if (!buffer)
        return static_cast<int>(length);
    // size is tested for <= 0 first, because a negative value would turn into a huge size_t.
    if (size <= 0 || static_cast<size_t>(size) < length + 1) {
        if (size > 0)
            buffer[0] = '\0';
        return 0;
    }
    joinInto(buffer, static_cast<size_t>(size), base, page, name);
    toSlashes(buffer);
    return static_cast<int>(length);
}

FILE* LF_openLocalFile(const char* name)
{
    if (!name || !name[0])
        return nullptr;
    // The first call only measures, so that a path too long for the local buffer is refused before
    // it is built.
    int needed = LF_makeLocalPath(0, nullptr, name);
    if (needed >= LF_PATH_SIZE - 1)
        return nullptr;
    char path[LF_PATH_SIZE];
    if (LF_makeLocalPath(sizeof path, path, name) <= 0)
        return nullptr;
    FILE* file = LF_fopenUtf8(path, "rb");
    // Only a missing file starts the search by letter case; a file that exists but may not be
    // opened stays a failure. errno must be read before another call can change it.
    if (file || errno != ENOENT)
        return file;
    // Pages written on Windows name files without regard to letter case.
    size_t fixed = LF_isAbsolute(name) ? 1 : strlen(g_localBaseDir);
    char folded[LF_PATH_SIZE];
    // The local base folder is taken exactly as set; the page path and the name after it are
    // matched without regard to case. For an absolute name only the leading '/' is fixed.
    if (!findFolded(path, fixed, folded, sizeof folded))
        return nullptr;
    return LF_fopenUtf8(folded, "rb");
}

// --- The local file slots ---

int LF_allocSlot()
{
    // Takes the lowest free number and starts at 1, so 0 is not a valid slot. The entry is only
    // reserved; LF_open fills it.
    for (int i = 1; i < LF_SLOT_COUNT; ++i) {
        if (!g_slotInUse[i]) {
            g_slotInUse[i] = 1;
            return i;
        }
    }
    return -1;
}

int LF_open(const char* name, int flags)
{
    FILE* file = nullptr;
    // Names that come from a page must stay below the base folders. A refused name ends like a
    // missing file, with -1 and "Not Found!" in the trace.
    if (!(flags & LF_FROM_PAGE) || LF_isConfinedName(name))
        file = LF_openLocalFile(name);
    int slot = -1;
    if (file) {
        slot = LF_allocSlot();
        if (slot < 0) {
            // No slot will own the file, so it has to be closed here.
            fclose(file);
            fputs("Critical error: No more free file handle!\n", stdout);
            return -1;
        }
        LocalFileSlot* s = &g_slots[slot];
        s->file = file;
        s->size = LF_fileSize(file);
        // The reader shares the slot's FILE and does not own it; LF_closeSlot closes it once,
        // through s->file.
        s->reader.file = file;
        s->reader.count = 0;
        s->reader.position = 0;
    }
    if (g_cfg.debug_level > 1) {
        LOG_printStr(g_cfg.debug_level > 2, " Local File: %s,\t", name ? name : "");
        // A non-null file means a slot was found, so the index is valid here.
        if (file)
            LOG_printInt(0, "%u bytes\n", g_slots[slot].size);
        else
            LOG_printStr(0, "Not Found!\n", nullptr);
    }
    // Must come before anything is read through the slot, because the copy reads the whole file
    // and rewinds it.
    if (file && g_cfg.export_en)
        exportCopy(name, file);
    return slot;
}

void LF_closeSlot(int slot)
{
    // The -1 of a failed LF_open is ignored, so callers may pass it on.
    if (slot <= 0 || slot >= LF_SLOT_COUNT)
        return;
    g_slotInUse[slot] = 0;
    if (g_slots[slot].file)
        fclose(g_slots[slot].file);
    // Clears the file pointer, so closing the slot a second time does not close the FILE again.
    g_slots[slot] = LocalFileSlot{};
}

LocalFileSlot* LF_slot(int slot)
{
    if (slot <= 0 || slot >= LF_SLOT_COUNT || !g_slotInUse[slot])
        return nullptr;
    // Points into the shared table: after the slot is closed and taken again, the same pointer
    // shows another file.
    return &g_slots[slot];
}

int LF_getc(int slot)
{
    LocalFileSlot* s = LF_slot(slot);
    if (!s)
        return -1;
    LF_Reader* r = &s->reader;
    // LF_getc and LF_read on the slot's reader share buffer and position, so the two can be mixed.
    if (r->position >= r->count && !refill(r))
        return -1;
    return r->buffer[r->position++];
}

int32_t LF_read(LF_Reader* reader, void* buffer, int32_t n)
{
    if (!reader || n <= 0)
        return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int32_t done = 0;
    while (done < n) {
        if (reader->position >= reader->count && !refill(reader))
            break;
        // Each round takes what is buffered, at most what is still wanted. With 10 bytes left and
        // n = 25 it takes 10, refills, then takes up to 15. A result below n means that a refill
        // gave nothing.
        int32_t step = reader->count - reader->position;
        if (step > n - done)
            step = n - done;
        // A null buffer skips the bytes and still counts them.
        if (out)
            memcpy(out + done, reader->buffer + reader->position, static_cast<size_t>(step));
        reader->position += step;
        done += step;
    }
    return done;
}

// --- Open files ---

int32_t LF_fileSize(FILE* file)
{
    if (!file)
        return -1;
    long at = ftell(file);
    // Remembers the position so that the caller's reading continues where it was. Streams that
    // cannot seek, such as pipes, give -1.
    if (at < 0 || fseek(file, 0, SEEK_END) != 0)
        return -1;
    long size = ftell(file);
    fseek(file, at, SEEK_SET);
    return clampSize(size);
}

int32_t LF_readLine(FILE* file, char* buffer, int32_t size, int32_t* endFlag)
{
    int32_t kept = 0;
    int c;
    while (file && (c = getc(file)) != EOF) {
        if (c == '\n') {
            break;
        }
        // Characters that do not fit are read and dropped, so the next call starts at the next
        // line and not in the rest of this one.
        if (buffer && kept < size - 1)
            buffer[kept++] = static_cast<char>(c);
    }
    // The flag is only set here, not cleared, so the caller must zero it first. A last line
    // without a newline returns its text and the flag together; after a final newline, the flag
    // comes with the next, empty call.
    if (!file || feof(file)) {
        if (endFlag)
            *endFlag = 1;
    }
    // Removes the CR of a CR LF line end. kept is above 0 only with a buffer, so no null test is
    // needed.
    if (kept > 0 && buffer[kept - 1] == '\r')
        --kept;
    if (buffer && size > 0)
        buffer[kept] = '\0';
    return kept;
}

// --- Wide (UTF-16) texts ---

int32_t STR_utf8ToWide(char16_t* target, int32_t size, const char* text)
{
    // size counts char16_t units, including the terminator.
    if (!target || size <= 0)
        return 0;
    target[0] = u'\0';
    if (!text || !text[0])
        return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    int32_t at = 0;
    bool full = false;
    while (*s) {
        int n = 0;
        int32_t cp = decodeUtf8(s, &n);
        if (cp < 0) {
            // One invalid character anywhere empties the whole result, even when it lies beyond
            // the part that fits.
            target[0] = u'\0';
            ERR_printf(0, "Error while parsing string!\n %s\n", text);
            return 0;
        }
        int units = cp >= 0x10000 ? 2 : 1;
        // A surrogate pair goes in whole or not at all: with size 3 and one unit written, 1 + 2 <
        // 3 fails. Once full is set, shorter characters after it are skipped too, so the result
        // stays a prefix of the text.
        if (!full && at + units < size) {
            if (units == 2) {
                // The reverse of decodeUtf16: 0x1F600 less 0x10000 is 0xF600, which splits into
                // 0x3D and 0x200 and gives D83D DE00.
                target[at++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                target[at++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                target[at++] = static_cast<char16_t>(cp);
            }
        } else {
            full = true; // keep checking the rest of the text
        }
        s += n;
    }
    target[at] = u'\0';
    return at;
}

int32_t STR_wideToUtf8(char* buffer, const char16_t* wide, int32_t size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    if (!wide || !wide[0])
        return 0;
    int32_t n = wideToUtf8(buffer, wide, static_cast<size_t>(size));
    // 0 is returned for an error as well as for an empty text; only the log tells them apart.
    if (n < 0) {
        ERR_printf(0, "Error while parsing CString!\n", nullptr);
        return 0;
    }
    return n;
}

const char* STR_wideToUtf8Shared(const char16_t* wide)
{
    // One buffer per thread: callers on the two threads never share a result.
    thread_local std::string buffer(32, '\0');
    size_t units = 0;
    if (wide) {
        while (wide[units])
            ++units;
    }
    // One unit takes at most 3 bytes and a pair of units takes 4, so 3 per unit plus the
    // terminator is enough and nothing is cut. The next call on the same thread overwrites the
    // result and may move it.
    if (buffer.size() < units * 3 + 1)
        buffer.resize(units * 3 + 1);
    STR_wideToUtf8(buffer.data(), wide, static_cast<int32_t>(buffer.size()));
    return buffer.c_str();
}

int32_t STR_wideToAnsi(char* buffer, const char16_t* wide, int32_t size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    if (!wide || !wide[0])
        return 0;
    // The system code page is Windows-1252: the table of the code-page module.
    // Interim: that module keeps one live table, which a server code-page file can replace.
    const uint16_t* table = CP_codePoints();
    int32_t at = 0;
    while (*wide && at < size - 1) {
        int units = 0;
        int32_t cp = decodeUtf16(wide, &units);
        if (cp < 0) {
            buffer[0] = '\0';
            ERR_printf(0, "Error while parsing CString!\n", nullptr);
            return 0;
        }
        // Stays '?' for a character the table lacks. A surrogate pair gives a single '?', since
        // both of its units are skipped together.
        char byte = '?';
        if (cp < 0x80) {
            byte = static_cast<char>(cp);
        } else if (table && cp <= 0xFFFF) {
            // Entry i holds the code point of byte 0x80 + i: with 0x20AC in table[0], the euro
            // sign becomes byte 0x80.
            for (int i = 0; i < 128; ++i) {
                if (table[i] == cp) {
                    byte = static_cast<char>(0x80 + i);
                    break;
                }
            }
        }
        buffer[at++] = byte;
        wide += units;
    }
    buffer[at] = '\0';
    return at;
}

void STR_logWideError(const char16_t* wide)
{
    char text[ERR_TEXT_SIZE];
    STR_wideToUtf8(text, wide, sizeof text);
    // Cuts a CR LF from the end of the message so that the log line gets just its own newline.
    // Only the CR is tested.
    size_t n = strlen(text);
    if (n >= 2 && text[n - 2] == '\r')
        text[n - 2] = '\0';
    ERR_printf(0, "Error: %s\n", text);
}

// --- Text escapes ---

int TXT_getcEscaped(int32_t* pushBack, TXT_GetcFn source, void* context)
{
    if (!pushBack || !source)
        return -1;
    // 0 means that nothing is held back, so a held-back zero byte is stored as -2 and turned back
    // here.
    if (*pushBack) {
        int c = *pushBack == -2 ? 0 : *pushBack;
        *pushBack = 0;
        return c;
    }
    int c = source(context);
    if (c == '\\') {
        // An unknown escape gives the backslash now and the second character on the next call,
        // where it does not start a new escape. Two backslashes therefore stay two, unlike in
        // TXT_unescape.
        int d = source(context);
        switch (d) {
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case '0':
            return 0;
        default:
            *pushBack = d == 0 ? -2 : d;
            return '\\';
        }
    }
    if (c == 0xC2) {
        // C2 A2 (the cent sign) and C2 A7 (the section sign) in UTF-8 stand for newline and tab.
        // Any other pair, such as C2 A9, comes out unchanged over two calls.
        int d = source(context);
        if (d == 0xA2)
            return '\n';
        if (d == 0xA7)
            return '\t';
        *pushBack = d == 0 ? -2 : d;
        return 0xC2;
    }
    return c;
}

char* TXT_unescape(char* text)
{
    if (!text)
        return nullptr;
    // Works in place: w cannot overtake r, because an escape of two bytes becomes one.
    const char* r = text;
    char* w = text;
    while (*r) {
        if (r[0] == '\\') {
            char c = 0;
            switch (r[1]) {
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case '\\':
                c = '\\';
                break;
            // c stays 0, so the backslash is copied alone and the next character is handled in the
            // next round. That covers a backslash at the end of the text and "\0", which stays two
            // characters here.
            default:
                break;
            }
            if (c) {
                *w++ = c;
                r += 2;
                continue;
            }
        } else if (static_cast<unsigned char>(r[0]) == 0xC2) {
            unsigned char next = static_cast<unsigned char>(r[1]);
            // The second byte may be the terminator; it matches neither value, and the C2 is then
            // copied as it is.
            if (next == 0xA2 || next == 0xA7) {
                *w++ = next == 0xA2 ? '\n' : '\t';
                r += 2;
                continue;
            }
        }
        *w++ = *r++;
    }
    *w = '\0';
    // Points at the new terminator, not at the start, so the result minus text is the new length.
    return w;
}
