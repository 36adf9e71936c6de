// Start-page scan (HTML_).
#include "comm/html.h"

#include "comm/cmyhttp.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "engine/values/co.h"
#include "engine/values/nm.h"
#include "engine/view/load.h"
#include "engine/view/url.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/ht.h"
#include "runtime/log.h"
#include "runtime/lr.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "shell/win.h"

#include <climits>
#include <cstring>

namespace {

// Scan state.
char s_token[HTML_TOKEN_SIZE];
// Kept apart from s_token because the parameter's name must survive while its value is read into
// s_token.
char s_paramName[HTML_TOKEN_SIZE];
char s_appletName[HTML_APPLET_NAME_SIZE];
// Width and height are set to 0 at the start of each page scan and stay 0 when the page gives no
// number.
int32_t s_appletWidth;
int32_t s_appletHeight;
int32_t s_tokenAtEnd; // the last token ended because the stream ended
// 1 while HTML_loadStartPage opens and scans the page, 0 again on both of its ways out.
int32_t s_startPageMode;

// The probe's body buffer.
char s_probe[HTML_PROBE_SIZE];
// Bytes held in s_probe without the terminator, at most HTML_PROBE_SIZE - 1. The searches go by
// this length and not by a terminator, so a zero byte in the body does not end them.
int32_t s_probeLength;

// The tag list.
HashTable* s_tags;
// Governs lookups only. Entries can be added while it is 0, which is how the start page fills the
// list.
int32_t s_tagsEnabled = 1;
int32_t s_pmAm;

// What HTML_getTagText hands out when the text is a copy.
char s_text[HTML_TEXT_SIZE];

// Must be lower case: the stream searches lower the characters they read but compare the pattern
// as it stands. The single blank and the quotes have to match exactly.
const char kMetaRefresh[] = "<meta http-equiv=\"refresh\"";

int isBlank(int32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int32_t lowerChar(int32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

void lowerText(char* text)
{
    for (; *text; ++text)
        *text = static_cast<char>(lowerChar(static_cast<unsigned char>(*text)));
}

// The decimal number at the start of a text as "%d" reads it (blanks, a sign, digits); 0 when
// there is none. Saturates at the 32-bit range.
int32_t leadingInt(const char* text)
{
    // The text must be zero-terminated. Whatever follows the digits is ignored, so "640px" and
    // "640" both give 640.
    while (isBlank(static_cast<unsigned char>(*text)))
        ++text;
    int negative = 0;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        // Holding the value at 2147483648 inside the loop keeps the 64-bit product from
        // overflowing however many digits follow. That limit is one above INT32_MAX so that
        // -2147483648 can still be formed: "-99999999999" gives -2147483648 and "99999999999"
        // gives 2147483647.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        return static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Bounded token output: characters past capacity - 1 bytes are dropped. Characters of a UTF-8 or
// UTF-16 stream are code points and are stored as UTF-8; an 8-bit stream's bytes are stored as
// they are. A character that does not fit whole is dropped whole.
struct TokenOut {
    char* out;
    // One byte is held back for the terminator. Since length never exceeds room, the reader can
    // write '\0' at out[length] without a further check.
    int32_t room; // capacity - 1
    int32_t length;
    int bytes;    // 8-bit stream

    // In a Unicode stream, U+00E9 becomes the bytes C3 A9 and U+20AC becomes E2 82 AC. In an 8-bit
    // stream the byte E9 is stored as the single byte E9, whatever its code page.
    void put(int32_t c)
    {
        char buffer[4];
        int n;
        if (bytes || c < 0x80) {
            buffer[0] = static_cast<char>(c);
            n = 1;
        } else if (c < 0x800) {
            buffer[0] = static_cast<char>(0xC0 | (c >> 6));
            buffer[1] = static_cast<char>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            buffer[0] = static_cast<char>(0xE0 | (c >> 12));
            buffer[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buffer[2] = static_cast<char>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            buffer[0] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
            buffer[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            buffer[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buffer[3] = static_cast<char>(0x80 | (c & 0x3F));
            n = 4;
        }
        // Tested for the whole sequence before anything is copied, so the output never ends in
        // half a UTF-8 character.
        if (length + n > room)
            return;
        std::memcpy(out + length, buffer, static_cast<size_t>(n));
        length += n;
    }
};

// Shared by the bare token reader and the lone-backslash case, so that both stop at the same
// characters.
int isBareEnd(int32_t c) { return isBlank(c) || c == '"' || c == '<' || c == '>'; }

// The rest of a bare token: up to a blank, '"', '<' or '>' (read, not stored) or the end.
void readBareRest(int32_t stream, TokenOut& t)
{
    for (;;) {
        int32_t c = FS_readChar(stream);
        if (c < 0) {
            s_tokenAtEnd = 1;
            return;
        }
        // The ending character is consumed. After a token such as method= the opening quote is
        // therefore already gone, and the next read begins directly with the value.
        if (isBareEnd(c))
            return;
        t.put(c);
    }
}

// The rest of a token that began with an escaped quote: up to the next backslash followed by a
// double quote; other backslashes are kept.
void readEscapedRest(int32_t stream, TokenOut& t)
{
    for (;;) {
        int32_t c = FS_readChar(stream);
        // A loop and not a single test, because the character after a backslash may be a backslash
        // itself. For a\b\" the first backslash is stored, b is stored after it, and the second
        // backslash with its quote ends the token, giving a\b.
        while (c == '\\') {
            int32_t d = FS_readChar(stream);
            if (d == '"')
                return;
            t.put('\\');
            // The character read ahead becomes the current one. If it was the end of the stream,
            // the test below the loop sees it.
            c = d;
        }
        if (c < 0) {
            s_tokenAtEnd = 1;
            return;
        }
        t.put(c);
    }
}

// Creates the list on first use. The result is null when that fails, so callers test it before
// adding.
HashTable* tagList()
{
    if (!s_tags)
        s_tags = HT_create(HTML_TAG_BUCKETS, MU_allocHeap2);
    return s_tags;
}

const char* findTag(const char* name)
{
    // A lookup does not create the list: without one there is simply no entry.
    if (!s_tags || !name)
        return nullptr;
    const KeyValueEntry* entry = static_cast<const KeyValueEntry*>(HT_find(s_tags, name));
    return entry ? entry->value : nullptr;
}

// The language text of a name, or null.
const char* languageText(const char* name) { return LR_findText(name); }

// A GET of url through the alternative request path into the probe buffer: the HTTP status, or
// a negative code when no answer came.
int32_t fetchProbe(const char* url)
{
    CMyHttpRequest request{};
    request.url = url;
    request.method = CMYHTTP_GET;
    request.writeCallback = HTML_probeSink;
    // When the request reports zero, an HTTP status that did arrive is preferred to the request's
    // own code, so the caller sees 404 and the like.
    if (CMyHttp_request(&request))
        return request.status;
    return request.httpStatus > 0 ? request.httpStatus : request.status;
}

// "TEQ", a decimal number and "NAME": the page-file parameters, which are not tags.
int isTeqPageParam(const char* name)
{
    // Case counts here. "TEQ12NAME" and "TEQ-3NAME" match, while "TEQNAME" does not because at
    // least one digit is required.
    if (std::strncmp(name, "TEQ", 3) != 0)
        return 0;
    const char* p = name + 3;
    if (*p == '-' || *p == '+')
        ++p;
    if (*p < '0' || *p > '9')
        return 0;
    while (*p >= '0' && *p <= '9')
        ++p;
    return std::strcmp(p, "NAME") == 0;
}

// Opens and closes the project file once, which downloads it and so exports its copy; a missing
// project file is only logged.
void exportProjectFile(const char* projectName)
{
    char file[256];
    // The limit of 251 leaves room in the 256 bytes for ".prj" and the terminator.
    STR_copyMax(projectName, 251, file);
    STR_appendMax(file, ".prj", sizeof file);
    // Must stay paired with ERR_unsuppress below, so do not return between the two.
    ERR_suppress();
    int32_t h = FS_open(file, "rb", LF_FROM_PAGE);
    if (h > 0)
        FS_close(h);
    ERR_unsuppress();
}

// The start URL named a server (the start page is not a local one).
int serverIsSet() { return VM_serverName()[0] != '\0'; }

// Applet (HTML_findFirstTag 1): the class name after "code=".
int32_t scanApplet(int32_t stream)
{
    // HTML_findFirstTag has left the stream just after "<applet". Each search here moves forward
    // only, so the class name is taken before the size and the parameters.
    if (!HTML_findInStream(stream, "code="))
        return HTML_PAGE_INVALID;
    char className[HTML_TOKEN_SIZE];
    HTML_readToken(stream, className, sizeof className);
    auto startsNoCase = [&](const char* prefix) {
        return STR_startsWithFn(className, prefix, STR_charEqualNoCase);
    };
    // Prefix tests, so a suffix such as ".class" does not matter. Other names beginning with
    // "quadrel" are accepted only when no server is set.
    int accepted = startsNoCase("quadrelvesk") || startsNoCase("quadrelzr9") || startsNoCase("quadrel5");
    int quadrel = startsNoCase("quadrel");
    if (!accepted && quadrel && !serverIsSet())
        accepted = 1;
    if (!accepted) {
        if (quadrel) {
            LOG_printStr(0, "\nError: Applet [%s] is not supported in DVK Corvane!\n", className);
            LOG_printStr(0, "Please open this project with the browser that the maker of its engine provides.\n",
                         nullptr);
        } else {
            LOG_printStr(0, "Error: Applet [%s] not supported!\n", className);
        }
        return HTML_PAGE_INVALID;
    }
    // The name is kept up to its last dot and cut to the buffer: "quadrelvesk.class" is stored as
    // "quadrelvesk". A name without a dot is kept whole.
    const char* dot = std::strrchr(className, '.');
    int32_t length = dot ? static_cast<int32_t>(dot - className) : static_cast<int32_t>(std::strlen(className));
    if (length > HTML_APPLET_NAME_SIZE - 1)
        length = HTML_APPLET_NAME_SIZE - 1;
    std::memcpy(s_appletName, className, static_cast<size_t>(length));
    s_appletName[length] = '\0';
    // Every accepted name begins with the seven letters of "quadrel", so the offset stays inside
    // the string. For "quadrelvesk.class" the check receives "vesk.class".
    SRVT_checkApplet(className + 7);
    // The page counts as valid only when its parameters include ProjectName.
    return HTML_readAppletParams(stream) ? HTML_PAGE_OK : HTML_PAGE_INVALID;
}

// Meta refresh (HTML_findFirstTag 2): the target after content="..url= is requested.
int32_t scanMetaRefresh(int32_t stream)
{
    if (!HTML_findInStream(stream, "content=\"") || !HTML_findInStream(stream, "url="))
        return HTML_PAGE_INVALID;
    HTML_readToken(stream, s_token, sizeof s_token);
    char* target = s_token;
    while (isBlank(static_cast<unsigned char>(*target)))
        ++target;
    // A quoted token may hold blanks or further text, so the target ends at the first blank or
    // semicolon.
    target[std::strcspn(target, " \t\r\n\f\v;")] = '\0';
    // A target from the server's root replaces the base path: "/a/b.html" is requested as
    // "a/b.html" with an empty base path. Without a server the leading slash is kept as part of
    // the path.
    if (*target == '/' && serverIsSet()) {
        while (*target == '/')
            ++target;
        VM_setBasePath("");
    }
    VM_loadHtmlFile(target);
    return HTML_PAGE_REFRESH;
}

// Login form (HTML_findFirstTag 3): action="login.cgi", its method and charset, a "pwd" input.
int32_t scanForm(int32_t stream)
{
    if (!HTML_findInStream(stream, "action=\""))
        return HTML_PAGE_INVALID;
    HTML_readToken(stream, s_token, sizeof s_token);
    if (!STR_equals(s_token, "login.cgi"))
        return HTML_PAGE_INVALID;
    // Walks the rest of the form tag token by token until '>' stands as a token of its own.
    // Running out of input is tested first, with both an empty token and s_tokenAtEnd, because a
    // last token with text can also set that flag and still has to be looked at.
    for (;;) {
        int32_t n = HTML_readToken(stream, s_token, sizeof s_token);
        if (n == 0 && s_tokenAtEnd)
            return HTML_PAGE_INVALID;
        if (STR_equals(s_token, ">"))
            break;
        // The attribute name arrives with its '=' because the bare token ended at the opening
        // quote. The following read then gives the value.
        if (STR_equalsFn(s_token, "method=", STR_charEqualNoCase)) {
            HTML_readToken(stream, s_token, sizeof s_token);
            lowerText(s_token);
            CO_writeValue("CV_LOGIN.method", s_token);
        } else if (STR_equalsFn(s_token, "accept-charset=", STR_charEqualNoCase)) {
            HTML_readToken(stream, s_token, sizeof s_token);
            CO_writeValue("CV_LOGIN.encoding", s_token);
        }
    }
    // Only an input named exactly "pwd" makes this the login form. Inputs with other names are
    // passed over until the stream ends.
    while (HTML_findInStream(stream, "<input ")) {
        if (!HTML_findInStream(stream, "name=\""))
            break;
        HTML_readToken(stream, s_token, sizeof s_token);
        if (STR_equals(s_token, "pwd"))
            return HTML_PAGE_LOGIN_FORM;
    }
    return HTML_PAGE_INVALID;
}

// The start page could not be opened: follow a redirect, pass authentication on, or report.
int32_t openFailed(const char* path)
{
    // HTML_loadStartPage clears this shared response before it opens the page, so a location or
    // status found here comes from that attempt and not from an earlier request.
    HttpResponse* response = SRVR_SharedResponse();
    if (serverIsSet() && response->location && response->location[0]) {
        char location[1024];
        STR_copyMax(response->location, sizeof location, location);
        // Header text may still carry its line end, which must not become part of the path.
        location[std::strcspn(location, "\r\n")] = '\0';
        const char* target = location;
        if (*target == '/') {
            VM_setBasePath("");
            ++target;
        }
        VM_loadHtmlFile(target);
        return response->status;
    }
    // Authentication statuses are returned without a message so that the caller can act on them.
    if (response->status == 401 || response->status == 407)
        return response->status;
    if (SOCK_lastError() != 0)
        ERR_printf(0, "Connection Failed!\n", nullptr);
    else
        ERR_printf(0, "File not found: %s\n", path);
    return HTML_PAGE_NOT_FOUND;
}

// --- The probe ---

// Text up to end (or the buffer's end) as a bounded view of the probe buffer.
struct Span {
    const char* begin;
    const char* end;
};

// First case-insensitive occurrence of pattern inside span, or null.
const char* findIn(Span span, const char* pattern)
{
    size_t n = std::strlen(pattern);
    // Stays inside the span and needs no terminator. The first mismatch moves the start by one
    // character, so unlike the stream search it also finds "<applet" in "<<applet".
    for (const char* p = span.begin; p + n <= span.end; ++p) {
        size_t i = 0;
        while (i < n && lowerChar(static_cast<unsigned char>(p[i])) == lowerChar(static_cast<unsigned char>(pattern[i])))
            ++i;
        if (i == n)
            return p;
    }
    return nullptr;
}

// The length test comes first because the comparison itself does not know where the span ends.
int startsWithNoCase(const char* text, const char* end, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (static_cast<size_t>(end - text) < n)
        return 0;
    return STR_startsWithFn(text, prefix, STR_charEqualNoCase);
}

// Probe code of the applet in span (0 when its class is none of ours).
int32_t probeApplet(Span span)
{
    const char* code = findIn(span, "code=");
    if (!code)
        return 0;
    code += 5;
    if (code < span.end && *code == '"')
        ++code;
    // The longer names are tested before plain "quadrel", which is a prefix of all of them. With
    // the order reversed, "quadrelzr9.class" would be reported as HTML_PROBE_APPLET.
    if (startsWithNoCase(code, span.end, "quadrelvesk"))
        return HTML_PROBE_APPLET_VESK;
    if (startsWithNoCase(code, span.end, "quadrelzr9"))
        return HTML_PROBE_APPLET_ZR9;
    if (startsWithNoCase(code, span.end, "quadrel5"))
        return HTML_PROBE_APPLET_5;
    if (startsWithNoCase(code, span.end, "quadrel"))
        return HTML_PROBE_APPLET;
    return 0;
}

// 0 for a form that posts to "login.cgi" with a "pwd" input, else HTML_PROBE_OTHER.
int32_t probeForm(Span form)
{
    const char* end = findIn(form, "</form>");
    if (!end)
        return HTML_PROBE_OTHER;
    // The span is narrowed to this form, so an input that belongs to a later form cannot count.
    form.end = end;
    const char* action = findIn(form, "action=\"");
    if (!action || !startsWithNoCase(action + 8, form.end, "login.cgi"))
        return HTML_PROBE_OTHER;
    // Each round resumes just after the last "name=" found. The remaining length is checked before
    // the five characters of "pwd" with its quotes are compared, and this comparison is sensitive
    // to case.
    for (Span rest = form; const char* name = findIn(rest, "name="); rest.begin = name + 5) {
        if (form.end - (name + 5) >= 5 && std::strncmp(name + 5, "\"pwd\"", 5) == 0)
            return 0;
    }
    return HTML_PROBE_OTHER;
}

// Gives an absolute URL a '/' after its host when it has none.
void slashAfterHost(char* url, int32_t size)
{
    const char* host = std::strstr(url, "://");
    if (host && !std::strchr(host + 3, '/'))
        STR_appendMax(url, "/", size);
}

// Makes url absolute into out (size bytes), with a '/' after the host. 0 when it cannot be.
int absoluteUrl(const char* url, char* out, int32_t size)
{
    if (VM_isRemoteUrl(url)) {
        STR_copyMax(url, size, out);
    } else {
        VM_makeAbsoluteUrl(out, url, size);
        if (!VM_isRemoteUrl(out))
            return 0;
    }
    slashAfterHost(out, size);
    return 1;
}

// The URL of a meta refresh in span (up to the tag's '>') joined to the probed URL, into next
// (size bytes): one beginning with '/' to its host, another relative one to its directory. 1 when
// found.
int refreshTarget(Span span, const char* probed, char* next, int32_t size)
{
    const char* close = static_cast<const char*>(std::memchr(span.begin, '>', static_cast<size_t>(span.end - span.begin)));
    if (close)
        span.end = close;
    const char* content = findIn(span, " content=\"");
    if (!content)
        return 0;
    const char* url = findIn({content + 10, span.end}, "url=");
    if (!url)
        return 0;
    url += 4;
    while (url < span.end && isBlank(static_cast<unsigned char>(*url)))
        ++url;
    const char* quote = url;
    while (quote < span.end && *quote != '"')
        ++quote;
    char target[1024];
    size_t length = static_cast<size_t>(quote - url);
    // An overlong target is refused and not cut, since a shortened URL would name another page.
    if (length >= sizeof target)
        return 0;
    std::memcpy(target, url, length);
    target[length] = '\0';
    if (VM_isRemoteUrl(target)) {
        if (static_cast<int32_t>(length) >= size)
            return 0;
        STR_copyMax(target, size, next);
        // The result is the probed URL of the next hop, so it needs the slash after its host as
        // well.
        slashAfterHost(next, size);
        return 1;
    }
    // The probed URL is absolute with a '/' after its host.
    const char* path = std::strchr(std::strstr(probed, "://") + 3, '/');
    size_t keep = static_cast<size_t>(path - probed);
    if (target[0] != '/') {
        // Its directory: up to the last '/' before a query or fragment.
        size_t pathEnd = keep + std::strcspn(path, "?#");
        for (size_t i = keep; i < pathEnd; ++i) {
            if (probed[i] == '/')
                keep = i + 1;
        }
    }
    if (keep >= static_cast<size_t>(size))
        return 0;
    std::memcpy(next, probed, keep);
    next[keep] = '\0';
    return STR_appendMax(next, target, size) != nullptr;
}

// Looks for an applet, then a form, then a meta refresh, wherever they stand in the page. An
// applet of a foreign class lets the search go on, but the first form found settles the result.
// Any status other than 200 is returned as it is.
int32_t probeOnce(const char* url, int32_t hops)
{
    // Emptied before each request because HTML_probeSink appends. Otherwise the page of the
    // previous hop would stay in front of the new one.
    s_probe[0] = '\0';
    s_probeLength = 0;
    int32_t status = fetchProbe(url);
    if (status != 200)
        return status;
    if (s_probeLength == 0)
        return HTML_PROBE_EMPTY;
    Span all = {s_probe, s_probe + s_probeLength};
    if (const char* applet = findIn(all, "<applet")) {
        Span span = {applet, all.end};
        if (const char* end = findIn(span, "</applet>"))
            span.end = end;
        if (int32_t code = probeApplet(span))
            return code;
    }
    if (const char* form = findIn(all, "<form "))
        return probeForm({form, all.end});
    if (const char* meta = findIn(all, kMetaRefresh)) {
        // The next URL is built in a local buffer because the nested probe overwrites s_probe,
        // where the refresh text lies.
        char next[1024];
        if (!refreshTarget({meta, all.end}, url, next, sizeof next))
            return HTML_PROBE_OTHER;
        // Ends pages that refresh to each other in a circle: the page reached after
        // HTML_PROBE_MAX_REFRESH hops is still examined, but its own refresh is not followed.
        if (hops >= HTML_PROBE_MAX_REFRESH)
            return HTML_PROBE_OTHER;
        return probeOnce(next, hops + 1);
    }
    return HTML_PROBE_OTHER;
}

} // namespace

// --- The start page ---

int32_t HTML_startPageMode() { return s_startPageMode; }

int32_t HTML_scanStartPage(const char* path)
{
    // While the page loads, HTML_copyTagText hands names back unchanged. The list can still be
    // filled, and lookups are switched on afterwards whatever the result, and whatever their state
    // was before.
    HTML_enableTagList(0);
    int32_t result = HTML_loadStartPage(path);
    HTML_enableTagList(1);
    return result;
}

int32_t HTML_loadStartPage(const char* path)
{
    *SRVR_SharedResponse() = HttpResponse{};
    s_startPageMode = 1;
    // Handle 0 is never handed out: the relay gives it when no file handle is free.
    int32_t stream = FS_open(path, "r");
    if (stream <= 0) {
        int32_t result = openFailed(path ? path : "");
        s_startPageMode = 0;
        return result;
    }
    s_appletWidth = 0;
    s_appletHeight = 0;
    int32_t result;
    // The tag search and the scan function share one read position: each scan continues right
    // after the tag text that was matched.
    switch (HTML_findFirstTag(stream)) {
    case HTML_TAG_APPLET: result = scanApplet(stream); break;
    case HTML_TAG_META_REFRESH: result = scanMetaRefresh(stream); break;
    case HTML_TAG_FORM: result = scanForm(stream); break;
    default: result = HTML_PAGE_INVALID; break;
    }
    FS_close(stream);
    s_startPageMode = 0;
    return result;
}

int32_t HTML_readAppletParams(int32_t stream)
{
    // The stream cannot go back, so the order of the searches counts. If "width=" is missing, the
    // search runs to the end of the stream and nothing after it is found.
    if (HTML_findInStream(stream, "width=")) {
        HTML_readToken(stream, s_token, sizeof s_token);
        s_appletWidth = leadingInt(s_token);
    }
    if (HTML_findInStream(stream, "height=")) {
        HTML_readToken(stream, s_token, sizeof s_token);
        s_appletHeight = leadingInt(s_token);
    }
    if (s_appletWidth > 0 && s_appletHeight > 0)
        WIN_fitWindowToPage(s_appletWidth, s_appletHeight);
    if (g_cfg.debug_level > 0) {
        LOG_printStr(0, " Applet           : %s ", s_appletName);
        LOG_printInt(0, "(%d x ", s_appletWidth);
        LOG_printInt(0, "%d)\n", s_appletHeight);
    }
    int32_t found = 0;
    while (HTML_findInStream(stream, "<param name=")) {
        HTML_readToken(stream, s_paramName, sizeof s_paramName);
        // The value of a skipped parameter is not read. The next search for "<param name=" passes
        // over it.
        if (isTeqPageParam(s_paramName))
            continue;
        if (!HTML_findInStream(stream, "value="))
            break;
        HTML_readToken(stream, s_token, sizeof s_token);
        if (HTML_addTag(s_token, s_paramName) != 0)
            break;
        // Only the first ProjectName is exported. s_token still holds its value here, as adding
        // the tag does not read from the stream.
        if (!found && STR_equals(s_paramName, "ProjectName")) {
            found = 1;
            if (g_cfg.export_en)
                exportProjectFile(s_token);
        }
    }
    return found;
}

// The text must be lower case, since only the stream's characters are lowered. On success the
// stream stands just after the match, and on failure it has been read to its end.
int32_t HTML_findInStream(int32_t stream, const char* text)
{
    if (!text || !text[0])
        return 1;
    size_t position = 0;
    for (int32_t c; (c = FS_readChar(stream)) >= 0;) {
        // A mismatch starts over without comparing this character with the first one again.
        if (lowerChar(c) == static_cast<unsigned char>(text[position])) {
            if (text[++position] == '\0')
                return 1;
        } else {
            position = 0;
        }
    }
    return 0;
}

int32_t HTML_findFirstTag(int32_t stream)
{
    // The order gives the result: index + 1 is HTML_TAG_APPLET, HTML_TAG_META_REFRESH or
    // HTML_TAG_FORM. A new tag needs its place here and in those constants.
    static const char* const kTags[3] = {"<applet", kMetaRefresh, "<form "};
    // All three tags are followed at once because they share their first character and the stream
    // cannot be read again. For "<form ", all three advance on '<', and 'f' sets the first two
    // back to 0.
    size_t position[3] = {0, 0, 0};
    for (int32_t c; (c = FS_readChar(stream)) >= 0;) {
        c = lowerChar(c);
        for (int i = 0; i < 3; ++i) {
            if (c == static_cast<unsigned char>(kTags[i][position[i]])) {
                if (kTags[i][++position[i]] == '\0')
                    return i + 1;
            } else {
                position[i] = 0;
            }
        }
    }
    return HTML_TAG_NONE;
}

// The character returned has been consumed, so the caller has to use it. A negative value means
// the end of the stream.
int32_t HTML_nextNonBlank(int32_t stream)
{
    int32_t c;
    do
        c = FS_readChar(stream);
    while (c >= 0 && isBlank(c));
    return c;
}

// Returns the length in bytes, which is 0 both for an empty quoted token and at the end of the
// stream. s_tokenAtEnd tells the two apart. The output is terminated whenever it has any capacity.
int32_t HTML_readToken(int32_t stream, char* out, int32_t capacity)
{
    s_tokenAtEnd = 0;
    if (!out || capacity <= 0)
        return 0;
    TokenOut t{out, capacity - 1, 0, FS_encoding(stream) == FS_ENC_8BIT};
    int32_t c = HTML_nextNonBlank(stream);
    if (c < 0) {
        s_tokenAtEnd = 1;
    } else if (c == '\\') {
        int32_t d = FS_readChar(stream);
        if (d == '"') {
            readEscapedRest(stream, t);
        } else {
            // A backslash without a quote is ordinary text and starts a bare token. If an ending
            // character follows at once, the token is the backslash alone.
            t.put('\\');
            if (d < 0) {
                s_tokenAtEnd = 1;
            } else if (!isBareEnd(d)) {
                t.put(d);
                readBareRest(stream, t);
            }
        }
    } else if (c == '"') {
        for (;;) {
            c = FS_readChar(stream);
            if (c < 0) {
                s_tokenAtEnd = 1;
                break;
            }
            if (c == '"')
                break;
            t.put(c);
        }
    } else if (c == '<' || c == '>') {
        // A bracket is a token of its own, which lets scanForm recognize the end of a tag by
        // comparing with ">".
        t.put(c);
    } else {
        t.put(c);
        readBareRest(stream, t);
    }
    out[t.length] = '\0';
    return t.length;
}

const char* HTML_appletName() { return s_appletName; }
int32_t HTML_appletWidth() { return s_appletWidth; }
int32_t HTML_appletHeight() { return s_appletHeight; }

// --- The tag list ---

int32_t HTML_addTag(const char* value, const char* name)
{
    const char* v = value ? value : "";
    const char* n = name ? name : "";
    KeyValueEntry* entry =
        TXT_newKeyValue(static_cast<int32_t>(std::strlen(v)), MU_allocHeap2, n, -1, v);
    HashTable* list = tagList();
    if (!entry || !list)
        return -2;
    if (!HT_add(n, list, entry)) {
        ERR_printf(0, "Failed to add HTML-Tag \"%s\" in HTML list", n);
        return -2;
    }
    return 0;
}

int32_t HTML_loadStaticCsv(const char* path)
{
    const char* p = path ? path : "";
    // The start page names the file.
    int32_t stream = FS_open(p, "rt", LF_FROM_PAGE);
    if (stream <= 0) {
        ERR_printf(0, "File not found: %s\n", p);
        return -1;
    }
    if (g_cfg.debug_level == 1)
        LOG_printStr(0, "Open Static CSV File: %s\n", p);
    char* line = static_cast<char*>(MU_allocHeap2(HTML_CSV_LINE_SIZE));
    if (!line) {
        ERR_printf(0, "Failed to load \"%s\"", p);
        FS_close(stream);
        return -2;
    }
    int32_t result = 0;
    int32_t end = 0;
    while (!end) {
        readln(stream, line, HTML_CSV_LINE_SIZE, &end);
        // The separators are tried by rank and not by position: semicolon, then tab, then comma.
        // The line "a,b;c" therefore gives the name "a,b" and the value "c".
        char* separator = std::strchr(line, ';');
        if (!separator)
            separator = std::strchr(line, '\t');
        if (!separator)
            separator = std::strchr(line, ',');
        // Lines without a separator or with an empty name are skipped. The jump goes through the
        // loop condition, so the last line also ends the loop.
        if (!separator || separator == line)
            continue;
        *separator = '\0';
        const char* value = separator + 1;
        KeyValueEntry* entry =
            TXT_newKeyValue(static_cast<int32_t>(std::strlen(value)), MU_allocHeap2, line, -1, value);
        if (!entry)
            break;
        HashTable* list = tagList();
        if (!list) {
            result = -2;
            break;
        }
        if (!HT_add(line, list, entry))
            ERR_printf(0, "Failed to add HTML \"%s\" from CSV file!", line);
    }
    FS_close(stream);
    // Lookups must be on before HTML_loadPmAm, which reads PM_AM through them and would otherwise
    // store 0.
    HTML_enableTagList(1);
    HTML_loadPmAm();
    return result;
}

void HTML_resetTagList()
{
    // The next addition creates a new list through tagList.
    s_tags = nullptr;
    s_pmAm = 0;
}

void HTML_enableTagList(int32_t on) { s_tagsEnabled = on ? 1 : 0; }
int32_t HTML_tagListEnabled() { return s_tagsEnabled; }

uint32_t HTML_readTimestamp(const char* path)
{
    int32_t exportWas = g_cfg.export_en;
    // Opening a page can write an export copy. Export is switched off for this read and restored
    // below on every way out, so do not return early.
    g_cfg.export_en = 0;
    uint32_t stamp = 0;
    int32_t stream = FS_open(path, "ru");
    if (stream > 0) {
        while (HTML_findInStream(stream, "<param name=")) {
            HTML_readToken(stream, s_token, sizeof s_token);
            // For another parameter the value is left unread, and the next search runs past it.
            if (!STR_equals(s_token, "generate_timestamp"))
                continue;
            if (HTML_findInStream(stream, "value=")) {
                HTML_readToken(stream, s_token, sizeof s_token);
                if (!TXT_scanHex(s_token, &stamp))
                    stamp = 0;
            }
            break;
        }
        FS_close(stream);
    }
    g_cfg.export_en = exportWas;
    return stamp;
}

// --- Lookups ---

int32_t HTML_copyTagText(char* out, const char* name, int32_t language)
{
    // out must hold HTML_TEXT_SIZE bytes. It is filled in every case, with the name itself when no
    // text is found, so the result of 0 or 1 is the only sign of a hit.
    const char* n = name ? name : "";
    if (s_tagsEnabled) {
        const char* text = language ? languageText(n) : nullptr;
        if (!text)
            text = findTag(n);
        if (text) {
            STR_copyMax(text, HTML_TEXT_SIZE, out);
            return 1;
        }
    }
    STR_copyMax(n, HTML_TEXT_SIZE, out);
    return 0;
}

int HTML_copyPpoTagText(const char* name, char* out)
{
    const char* n = name ? name : "";
    // PPO names are expanded first, so that the general expansion and the lookup see the finished
    // name.
    if (HTML_hasPpoRef(n))
        n = NM_expandPpoNames(n);
    n = NM_expandName(n);
    // The expansion may hand back a rotating buffer: copy before looking up.
    char expanded[HTML_TEXT_SIZE];
    STR_copyMax(n, sizeof expanded, expanded);
    return HTML_copyTagText(out, expanded, 1);
}

// Unlike HTML_copyTagText, this asks for the language text even while the tag list is switched
// off. The result may point to s_text, which a later call can overwrite, so a caller that keeps it
// must copy it.
const char* HTML_getTagText(const char* name)
{
    const char* n = name ? name : "";
    if (HTML_hasPpoRef(n))
        n = NM_expandPpoNames(n);
    n = NM_expandName(n);
    if (const char* text = languageText(n))
        return text;
    if (s_tagsEnabled) {
        if (const char* text = findTag(n))
            return text;
    }
    // Compares pointers, not text: a name that no expansion replaced is handed back as it came.
    // Otherwise it may lie in a buffer that is reused, and is copied.
    if (n == name)
        return name;
    STR_copyMax(n, sizeof s_text, s_text);
    return s_text;
}

void HTML_loadPmAm()
{
    char text[HTML_TEXT_SIZE];
    // leadingInt gives 0 for a text without a number, the same as for a missing tag.
    s_pmAm = HTML_copyTagText(text, "PM_AM", 1) ? leadingInt(text) : 0;
}

int32_t HTML_pmAm() { return s_pmAm; }
void HTML_setPmAm(int32_t format) { s_pmAm = format; }

int32_t HTML_hasPpoRef(const char* name)
{
    return name && (std::strstr(name, "@PPO_") || std::strstr(name, "#PPO_"));
}

// --- URLs ---

int HTML_isPageUrl(const char* url)
{
    if (!url)
        return 0;
    const char* rest = url;
    int absolute = 0;
    if (STR_startsWithFn(url, "vnc://", STR_charEqualNoCase)) {
        ERR_printf(0, "Protocol not supported, %s\n", url);
        return 0;
    }
    if (STR_startsWithFn(url, "http://", STR_charEqualNoCase)) {
        rest = url + 7;
        absolute = 1;
    } else if (STR_startsWithFn(url, "https://", STR_charEqualNoCase)) {
        rest = url + 8;
        absolute = 1;
    }
    if (absolute) {
        rest = std::strchr(rest, '/');
        if (!rest)
            return 1;
    }
    // Query and fragment are cut before the last dot is looked for. In "page.html?x=1.2" the path
    // is 9 characters long, the dot stands at index 4, and the remaining 5 characters match
    // ".html".
    size_t length = std::strcspn(rest, "?#");
    const char* dot = nullptr;
    for (size_t i = 0; i < length; ++i) {
        if (rest[i] == '.')
            dot = rest + i;
    }
    if (!dot)
        return absolute;
    size_t suffix = length - static_cast<size_t>(dot - rest);
    auto is = [&](const char* ext) {
        // The lengths are compared as well, so ".htmlx" is not taken for ".html".
        return suffix == std::strlen(ext) && STR_startsWithFn(dot, ext, STR_charEqualNoCase);
    };
    return is(".html") || is(".htm");
}

int32_t HTML_probeUrl(const char* url)
{
    // These URLs are not probed and give 0, which is also the result for a login form.
    if (!url || STR_startsWithFn(url, "vnc://", STR_charEqualNoCase) || g_cfg.mfc_http_en == 0)
        return 0;
    char absolute[1024];
    if (!absoluteUrl(url, absolute, sizeof absolute))
        return 0;
    return probeOnce(absolute, 0);
}

int32_t HTML_probeSink(void*, const char* data, int32_t n)
{
    if (n <= 0 || !data)
        return n > 0 ? n : 0;
    // One byte is kept free for the terminator written below.
    int32_t room = HTML_PROBE_SIZE - 1 - s_probeLength;
    int32_t take = n < room ? n : room;
    if (take > 0) {
        std::memcpy(s_probe + s_probeLength, data, static_cast<size_t>(take));
        s_probeLength += take;
    }
    s_probe[s_probeLength] = '\0';
    // Reports all n bytes as taken even when some no longer fit, so that a full buffer does not
    // look like a failed write. The probe then works on the beginning of the page.
    return n;
}

// Token and text buffers are left alone because they are written before each use.
void HTML_testReset()
{
    s_tags = nullptr;
    s_tagsEnabled = 1;
    s_pmAm = 0;
    s_startPageMode = 0;
    s_appletName[0] = '\0';
    s_appletWidth = 0;
    s_appletHeight = 0;
    s_probe[0] = '\0';
    s_probeLength = 0;
}
