// Page URLs and the project's place (VM_).
#include "engine/view/url.h"

#include "comm/html.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "engine/values/co.h"
#include "runtime/lf.h"
#include "runtime/str.h"

#include <cstring>

namespace {

struct UrlState {
    char basePath[VM_PATH_SIZE];
    char serverName[VM_HOST_SIZE];
    char startUrlText[VM_PATH_SIZE];
    char pageFileName[VM_FILE_NAME_SIZE];
    // VM_composePageUrl returns this buffer itself, so its next call overwrites the text; a caller
    // that needs it longer must copy it.
    char composed[VM_URL_SIZE];
    int32_t useHttps;
    int32_t serverInUse;
    int32_t resolveError;
};

UrlState s_url;

// Copies n characters of text into out (size bytes) with a NUL: 1, or 0 (nothing copied) when
// they do not fit.
int copyExact(char* out, int32_t size, const char* text, size_t n)
{
    // n does not count the NUL, so it must stay below size: a 256-byte host buffer takes at most
    // 255 characters.
    if (!out || size <= 0 || n >= static_cast<size_t>(size))
        return 0;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return 1;
}

// Appends text to out (length *n, size bytes): 1, or 0 when it does not fit (out then unusable).
int append(char* out, int32_t size, int32_t* n, const char* text)
{
    size_t add = std::strlen(text);
    // Room for the NUL is part of the test: with size 256 and 250 characters present, a text of 5
    // still fits and one of 6 fails. On failure *n and the earlier text stay, so callers chain the
    // calls with && and empty the buffer themselves.
    if (static_cast<size_t>(*n) + add >= static_cast<size_t>(size))
        return 0;
    std::memcpy(out + *n, text, add + 1);
    *n += static_cast<int32_t>(add);
    return 1;
}

const char* scheme()
{
    return s_url.useHttps ? "https://" : "http://";
}

// A server is set: the last VM_setServer named one and the connection layer still uses a server
// (the shell clears the server with SRVR_SetServer("") before it opens a local start page).
int remoteServer()
{
    return s_url.serverName[0] && SRVR_GetConnectionMode() != 0;
}

// The last path segment holds a '.' that is not part of "..".
int hasFileDot(const char* segment, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (segment[i] != '.')
            continue;
        // A dot with another dot beside it does not count: "start.html" and "v1.2" pass as files,
        // ".." and "a..b" do not.
        int before = i > 0 && segment[i - 1] == '.';
        int after = i + 1 < n && segment[i + 1] == '.';
        if (!before && !after)
            return 1;
    }
    return 0;
}

int needsEscape(unsigned char c)
{
    if (c < 0x20 || c == 0x7F)
        return 1;
    // A literal '+' is escaped because VM_urlEncode writes a blank as '+'. '/' and bytes from 0x80
    // up pass unchanged.
    return std::strchr("\"#%&'+;<=>?\\`{|}", c) != nullptr && c != '\0';
}

} // namespace

int VM_isRemoteUrl(const char* text)
{
    if (!text)
        return 0;
    return STR_startsWithFn(text, "http://", STR_charEqualNoCase) ||
           STR_startsWithFn(text, "https://", STR_charEqualNoCase) ||
           STR_startsWithFn(text, "vnc://", STR_charEqualNoCase);
}

int32_t VM_setServer(const char* host, const char* text)
{
    const char* h = host ? host : "";
    // The error word tells an unresolvable name from other failures; a word left by an earlier
    // request must not count.
    SOCK_setLastError(0);
    int32_t mode = SRVR_SetServer(h);
    s_url.serverInUse = mode != 0 ? 1 : 0;
    // Returning here keeps serverName and startUrlText of the previous server, though serverInUse
    // is already 0. A mode of 0 for another reason goes on and stores the new texts.
    if (h[0] && mode == 0 && SOCK_lastError() == SOCK_ERROR_UNRESOLVED) {
        s_url.resolveError = SOCK_ERROR_UNRESOLVED;
        return SOCK_ERROR_UNRESOLVED;
    }
    s_url.resolveError = 0;
    STR_copyMax(text ? text : "", sizeof s_url.startUrlText, s_url.startUrlText);
    STR_copyMax(h, sizeof s_url.serverName, s_url.serverName);
    if (mode != 0) {
        CO_writeValue("IsWebBrowser", "1");
        SRVR_SetConnectionMode(mode);
    } else {
        CO_writeValue("IsWebBrowser", "0");
    }
    return mode;
}

const char* VM_splitUrl(const char* url)
{
    if (!url)
        return nullptr;
    const char* p = url;
    if (STR_startsWithFn(p, "https://", STR_charEqualNoCase))
        p += 8;
    else if (STR_startsWithFn(p, "http://", STR_charEqualNoCase))
        p += 7;
    else
        return nullptr;

    // Host, then the path without its leading '/'.
    const char* slash = std::strchr(p, '/');
    size_t hostLength = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
    char host[VM_HOST_SIZE];
    if (!copyExact(host, sizeof host, p, hostLength))
        return nullptr;
    const char* rest = p + hostLength;
    // The rest is later stored in startUrlText, which has this size, so it is checked before any
    // state changes.
    if (std::strlen(rest) >= VM_PATH_SIZE)
        return nullptr;
    const char* path = rest;
    while (*path == '/')
        path++;

    // Directory and file. With a query the file begins after the last '/' before it; otherwise
    // the last segment is a file only when it has a '.' of its own.
    size_t cut = std::strcspn(path, "?#");
    size_t lastSlash = static_cast<size_t>(-1);
    for (size_t i = 0; i < cut; ++i)
        if (path[i] == '/')
            lastSlash = i;
    size_t segStart = lastSlash == static_cast<size_t>(-1) ? 0 : lastSlash + 1;
    char dir[VM_PATH_SIZE];
    char file[VM_FILE_NAME_SIZE];
    size_t dirLength;
    // "p/start.html?x=1" gives the directory "p/" and the file "start.html?x=1"; the query stays
    // with the file and a fragment is dropped. "p/view" has no dot and no query, so it is all
    // directory, and the file name is empty but not null.
    if (path[cut] == '?' || hasFileDot(path + segStart, cut - segStart)) {
        dirLength = segStart;
        const char* f = path + segStart;
        size_t fileLength = std::strcspn(f, "#");
        if (!copyExact(file, sizeof file, f, fileLength))
            return nullptr;
    } else {
        dirLength = cut;
        file[0] = '\0';
    }
    if (!copyExact(dir, sizeof dir, path, dirLength))
        return nullptr;
    // The added '/' keeps the base path rule and also completes a trailing "..": "p/.." becomes
    // "p/../", which VM_removeDotDot reduces to "".
    if (dirLength > 0 && dir[dirLength - 1] != '/') {
        if (dirLength + 1 >= sizeof dir)
            return nullptr;
        dir[dirLength] = '/';
        dir[dirLength + 1] = '\0';
    }
    VM_removeDotDot(dir);

    // The server is set only after every size check, and the base path and file name are stored
    // only after it resolves. A refused URL therefore leaves both as they were.
    if (VM_setServer(host, rest) == SOCK_ERROR_UNRESOLVED)
        return nullptr;
    std::strcpy(s_url.basePath, dir);
    std::strcpy(s_url.pageFileName, file);
    return s_url.pageFileName;
}

const char* VM_resolvePage(char* name, int32_t size, int32_t split)
{
    if (!name || !HTML_isPageUrl(name))
        return nullptr;
    if (!split)
        return name;
    if (VM_isRemoteUrl(name))
        return VM_splitUrl(name);

    // A local name: relative to the local root, or to the current base path.
    char joined[VM_PATH_SIZE];
    int replace = 0;
    // With the base path "a/", "/b/c.html" becomes "b/c.html" and name keeps its text, while
    // "./c.html" becomes "a/c.html" and is written back to name.
    if (name[0] == '/') {
        if (!copyExact(joined, sizeof joined, name + 1, std::strlen(name + 1)))
            return nullptr;
    } else {
        const char* n = name;
        if (n[0] == '.' && n[1] == '/')
            n += 2;
        size_t baseLength = std::strlen(s_url.basePath);
        size_t nameLength = std::strlen(n);
        if (baseLength + nameLength >= sizeof joined)
            return nullptr;
        std::memcpy(joined, s_url.basePath, baseLength);
        std::memcpy(joined + baseLength, n, nameLength + 1);
        replace = 1;
    }
    // Converting first lets the confinement check and the search for the last '/' see a single
    // kind of separator.
    for (char* c = joined; *c; ++c)
        if (*c == '\\')
            *c = '/';
    // A page may name another start page; it must stay below the local root.
    if (!LF_isConfinedName(joined))
        return nullptr;
    const char* last = std::strrchr(joined, '/');
    size_t dirLength = last ? static_cast<size_t>(last - joined) + 1 : 0;
    if (std::strlen(joined + dirLength) >= sizeof s_url.pageFileName)
        return nullptr;
    // This is the last check that can refuse the name; up to here neither the URL state nor the
    // caller's text has changed.
    if (replace && std::strlen(joined) >= static_cast<size_t>(size))
        return nullptr;

    // Must run before name is overwritten, so that startUrlText keeps the name as it was
    // requested.
    VM_setServer("", name);
    if (replace)
        std::strcpy(name, joined);
    // The file name has to be copied first, because the cut below puts the NUL on its first
    // character.
    std::strcpy(s_url.pageFileName, joined + dirLength);
    joined[dirLength] = '\0';
    std::strcpy(s_url.basePath, joined);
    return s_url.pageFileName;
}

const char* VM_pageBasePath()
{
    return s_url.basePath;
}

void VM_setBasePath(const char* path)
{
    // The path is stored as given, with no '/' added. VM_composePageUrl puts the name directly
    // behind it, so a non-empty path should already end in '/'.
    if (!path || !copyExact(s_url.basePath, sizeof s_url.basePath, path, std::strlen(path)))
        s_url.basePath[0] = '\0';
}

void VM_removeDotDot(char* path)
{
    if (!path)
        return;
    char* query = std::strchr(path, '?');
    size_t end = query ? static_cast<size_t>(query - path) : std::strlen(path);
    size_t i = 0;
    while (i + 3 <= end) {
        // The dots must begin a segment, so "a../" is not taken for a step.
        if (path[i] == '.' && path[i + 1] == '.' && path[i + 2] == '/' && (i == 0 || path[i - 1] == '/')) {
            // The segment before this step starts after the '/' that precedes it (or at the start).
            size_t from = i;
            // In "a/b/../c" the step is at 4 and j goes back to 2, the start of "b/", which leaves
            // "a/c". At index 0 or 1 no segment comes before, and only the step itself goes.
            if (i >= 2) {
                size_t j = i - 1; // the '/' ending the segment before
                while (j > 0 && path[j - 1] != '/')
                    --j;
                from = j;
            }
            // The tail moves with its query and NUL, and the ranges may overlap, hence memmove.
            // The end then shrinks by the same amount, so the scan still stops before the query.
            std::memmove(path + from, path + i + 3, std::strlen(path + i + 3) + 1);
            end -= (i + 3 - from);
            // Resuming at the join finds a step that has just moved there: "a/b/../../c" becomes
            // "a/../c" and then "c".
            i = from;
            continue;
        }
        ++i;
    }
}

int32_t VM_makeAbsoluteUrl(char* dst, const char* src, int32_t size)
{
    if (!dst || size <= 0)
        return -1;
    const char* s = src ? src : "";
    int32_t n = 0;
    dst[0] = '\0';
    int ok = 1;
    if (s[0] != '/' && s[0] != '\\' && remoteServer()) {
        ok = append(dst, size, &n, scheme()) && append(dst, size, &n, s_url.serverName) &&
             append(dst, size, &n, "/") && append(dst, size, &n, s_url.basePath);
        // Unlike VM_composePageUrl, this supplies the separator when the base path lacks its final
        // '/'.
        if (ok && s_url.basePath[0] && s_url.basePath[std::strlen(s_url.basePath) - 1] != '/')
            ok = append(dst, size, &n, "/");
    }
    ok = ok && append(dst, size, &n, s);
    if (!ok) {
        dst[0] = '\0';
        return -1;
    }
    for (char* c = dst; *c; ++c)
        if (*c == '\\')
            *c = '/';
    return n;
}

const char* VM_composePageUrl(const char* name)
{
    char* out = s_url.composed;
    const int32_t size = sizeof s_url.composed;
    const char* nm = name ? name : "";
    int32_t n = 0;
    out[0] = '\0';
    int ok;
    if (remoteServer()) {
        ok = append(out, size, &n, scheme()) && append(out, size, &n, s_url.serverName) &&
             append(out, size, &n, "/") && append(out, size, &n, s_url.basePath);
        if (ok) {
            // Only the name is encoded, into the space left behind the prefix; the base path goes
            // in as stored.
            int32_t encoded = VM_urlEncode(out + n, size - n, nm);
            ok = encoded >= 0;
            n += ok ? encoded : 0;
        }
    } else {
        ok = append(out, size, &n, s_url.basePath) && append(out, size, &n, nm);
    }
    if (!ok)
        out[0] = '\0';
    return out;
}

int32_t VM_composeServerUrl(char* out, const char* path, const char* suffix)
{
    if (!out)
        return 0;
    out[0] = '\0';
    if (!remoteServer())
        return 0;
    // The size of out cannot be checked here, so a smaller buffer than VM_URL_SIZE would be
    // overrun.
    const int32_t size = VM_URL_SIZE;
    int32_t n = 0;
    int ok = append(out, size, &n, scheme()) && append(out, size, &n, s_url.serverName) &&
             append(out, size, &n, "/") && append(out, size, &n, path ? path : s_url.basePath) &&
             append(out, size, &n, suffix ? suffix : "");
    if (!ok) {
        out[0] = '\0';
        return 0;
    }
    // Blanks are the only characters changed; anything else in path or suffix that needs escaping
    // must be encoded by the caller.
    for (char* c = out; *c; ++c)
        if (*c == ' ')
            *c = '+';
    return n;
}

int32_t VM_urlEncode(char* dst, int32_t size, const char* src)
{
    static const char kHex[] = "0123456789abcdef";
    if (dst && size <= 0)
        return -1;
    int32_t n = 0;
    // Bytes are read as unsigned, since a negative char would pass for a control character and
    // give a wrong index into the hex digits.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src ? src : ""); *p; ++p) {
        const int escaped = needsEscape(*p);
        const int32_t width = escaped ? 3 : 1;
        if (dst) {
            // An escape is written whole or not at all, with room left for the NUL: "a b&" becomes
            // "a+b%26", 6 characters, and needs 7 bytes. The measured length leaves out the NUL
            // too.
            if (n + width >= size) {
                dst[0] = '\0';
                return -1;
            }
            if (escaped) {
                dst[n] = '%';
                dst[n + 1] = kHex[*p >> 4];
                dst[n + 2] = kHex[*p & 0x0F];
            } else {
                dst[n] = *p == ' ' ? '+' : static_cast<char>(*p);
            }
        }
        n += width;
    }
    if (dst)
        dst[n] = '\0';
    return n;
}

const char* VM_serverName()
{
    return s_url.serverName;
}

const char* VM_startUrlText()
{
    return s_url.startUrlText;
}

const char* VM_pageFileName()
{
    return s_url.pageFileName;
}

int32_t VM_useHttps()
{
    return s_url.useHttps;
}

void VM_setUseHttps(int32_t on)
{
    s_url.useHttps = on ? 1 : 0;
}

int32_t VM_serverInUse()
{
    return s_url.serverInUse;
}

int32_t VM_resolveError()
{
    return s_url.resolveError;
}

void VM_clearServerAndBase()
{
    // This also empties startUrlText, while pageFileName and useHttps keep their values.
    VM_setServer("", "");
    s_url.basePath[0] = '\0';
}

void VM_urlTestReset()
{
    // Only the record here is zeroed; the connection layer and the "IsWebBrowser" value stay as
    // the last VM_setServer left them.
    s_url = UrlState{};
}
