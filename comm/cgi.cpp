// Relay CGI requests and value requests (CGI_).
#include "comm/cgi.h"

#include <cstdio>
#include <cstring>

#include "comm/bis.h"
#include "comm/html.h"
#include "comm/ilr.h"
#include "comm/srvr.h"
#include "comm/srvt.h"
#include "engine/values/nm.h"
#include "engine/values/ppo.h"
#include "engine/values/tcr.h"
#include "engine/view/load.h"
#include "engine/view/url.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/log.h"
#include "runtime/str.h"

namespace {

// These statics carry state from one call to the next: the settings shape later requests,
// orderValues leaves its chunk count for CGI_readList, and CGI_writeVal takes its text from
// s_value. No lock guards them here, so calls that share a buffer must not overlap.
uint32_t s_failLimit;
int32_t s_errorCount;
int32_t s_orderMax = 1500;
int32_t s_utf8;
int32_t s_largeWebServer;
int32_t s_xmlVersion;
int32_t s_chunks;
char s_requestText[256];
int32_t s_busy;
int32_t s_cgiForm;
char s_value[PPO_VALUE_SIZE];
// Backs the pointer CGI_pathPrefix returns for a "remote/" base path, so that result holds until
// the next call that builds such a prefix.
char s_prefix[1100];
char s_order[RLY_BODY_SIZE];
char s_fileAnswer[16384];

// Appends the whole text or nothing: 1 when it fitted, 0 with out and *length unchanged. *length
// excludes the terminator, which the + 1 reserves: with size 10 and length 4, five characters fit
// and six do not.
int32_t append(char* out, int32_t size, int32_t* length, const char* text)
{
    const size_t n = std::strlen(text);
    if (static_cast<size_t>(*length) + n + 1 > static_cast<size_t>(size))
        return 0;
    std::memcpy(out + *length, text, n + 1);
    *length += static_cast<int32_t>(n);
    return 1;
}

// A null or empty host keeps the current server. A given host is not switched back after the
// request, so it stays selected for later calls.
void useHost(const char* host)
{
    if (host && *host)
        SRVR_SetServerIpPort(host);
}

// The name that goes on the wire: expanded, or the symbol's address when the expansion changed it
// and the symbol file knows the expanded name.
const char* wireName(const char* name)
{
    const char* e = NM_expandName(name);
    // The pointer test spares the string comparison when the name came back unexpanded. While a
    // start page loads, the symbol lookup is skipped and the expanded name is used.
    if (e != name && std::strcmp(e, name) != 0 && HTML_startPageMode() == 0) {
        const TcrEntry* t = TCR_findByName(e);
        if (t && t->address)
            return t->address;
    }
    return e;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Settings

void CGI_resetSettings()
{
    s_failLimit = 0;
    s_errorCount = 0;
}

void CGI_clearErrorCount()
{
    s_errorCount = 0;
}

void CGI_loadSettings()
{
    char text[HTML_TEXT_SIZE];
    // Each setting returns to its default before its tag is read, so a page without the tag does
    // not inherit the value of the page before.
    s_orderMax = 1500;
    if (HTML_copyTagText(text, "cgiOrderListMaxSize", 0) && text[0]) {
        int32_t n = STR_toIntSat(text);
        s_orderMax = n < 100 ? 100 : n;
    }
    s_utf8 = 0;
    if (HTML_copyTagText(text, "EncodingPPO", 0) && STR_equalsFn(text, "utf-8", STR_charEqualNoCase))
        s_utf8 = 1;
    // With no chunks counted, CGI_readList requests nothing and returns 1 until orderValues has
    // run again.
    s_chunks = 0;
    if (g_cfg.debug_level > 1)
        LOG_printInt(0, " cgiOrderListMaxSize: %d\n", s_orderMax);
}

void CGI_setFailLimit(uint32_t count) { s_failLimit = count; }
uint32_t CGI_failLimit() { return s_failLimit; }
int32_t CGI_orderListMaxSize() { return s_orderMax; }
void CGI_setOrderListMaxSize(int32_t size) { s_orderMax = size < 100 ? 100 : size; }
int32_t CGI_encodingUtf8() { return s_utf8; }
void CGI_setEncodingUtf8(int32_t on) { s_utf8 = on ? 1 : 0; }
void CGI_setLargeWebServer(int32_t on) { s_largeWebServer = on ? 1 : 0; }
int32_t CGI_largeWebServer() { return s_largeWebServer; }
void CGI_setXmlVersion(int32_t tenths) { s_xmlVersion = tenths; }
int32_t CGI_xmlVersion() { return s_xmlVersion; }
int32_t CGI_errorCount() { return s_errorCount; }
void CGI_setErrorCount(int32_t count) { s_errorCount = count < 0 ? 0 : count; }
int32_t CGI_chunkCount() { return s_chunks; }

void CGI_setRequestText(const char* path) { STR_copyMax(path ? path : "", sizeof s_requestText, s_requestText); }
const char* CGI_requestText() { return s_requestText; }
void CGI_raiseBusy() { s_busy++; }
void CGI_lowerBusy()
{
    // The floor at 0 keeps an unmatched lower from cancelling a later raise.
    if (s_busy > 0)
        s_busy--;
}
int32_t CGI_busyCount() { return s_busy; }
void CGI_setCgiForm(int32_t on) { s_cgiForm = on ? 1 : 0; }
int32_t CGI_cgiForm() { return s_cgiForm; }
char* CGI_valueBuffer() { return s_value; }

// ---------------------------------------------------------------------------------------------------
// The path prefix

const char* CGI_pathPrefix(int32_t command, const char* path)
{
    const char* base = VM_pageBasePath();
    // A page-relative path is resolved before the configured root is looked at, so that root
    // affects only the other commands and paths starting with '/'.
    if ((command == RLY_CMD_PATH || command == RLY_CMD_PATH_BODY) && path && path[0] != '/')
        return base;
    const char* root = VM_cgiRootPath();
    if (root && root[0])
        return std::strcmp(root, "./") == 0 ? base : root;
    const ServerType type = SRVT_serverType();
    if (type == 101 || type == 117)
        return base;
    if (!STR_startsWith("remote/", base))
        return "";
    // "remote/<id>/" or "remote/<id>/relay/<name>/".
    const char* id = base + 7;
    const char* slash = std::strchr(id, '/');
    if (!slash)
        return "";
    // end stays one past the last slash to keep. For "remote/42/relay/x/page/" it first follows
    // "remote/42/", then moves past "relay/x/", so the prefix is the 18 characters
    // "remote/42/relay/x/".
    const char* end = slash + 1;
    if (STR_startsWith("relay/", end)) {
        const char* relayEnd = std::strchr(end + 6, '/');
        if (!relayEnd)
            return "";
        end = relayEnd + 1;
    }
    const size_t n = static_cast<size_t>(end - base);
    // A length equal to the buffer size is refused too, because the terminator needs one more
    // byte.
    if (n >= sizeof s_prefix)
        return "";
    std::memcpy(s_prefix, base, n);
    s_prefix[n] = '\0';
    return s_prefix;
}

// ---------------------------------------------------------------------------------------------------
// One value

int CGI_readVal(const char* host, int32_t size, const char* name, char* answer)
{
    useHost(host);
    int ok = RLY_RequestLocked(0, RLY_CMD_READVAL, name, answer, size);
    // The conversion runs in place and only for buffers of at least PPO_VALUE_SIZE; a smaller
    // answer keeps the server's encoding.
    if (ok && !s_utf8 && CP_enabled() && answer && size >= PPO_VALUE_SIZE)
        CP_toUtf8(answer, answer);
    return ok;
}

// The value comes from s_value, which must be filled before the call; the size argument is unused.
int CGI_writeVal(const char* host, int32_t, const char* name)
{
    useHost(host);
    char value[PPO_VALUE_SIZE];
    if (!s_utf8 && CP_enabled()) {
        // When the conversion yields nothing for a non-empty value, the unconverted text is sent
        // instead of dropping the write.
        if (CP_fromUtf8(s_value, value, sizeof value) <= 0 && s_value[0])
            STR_copyMax(s_value, sizeof value, value);
    } else {
        STR_copyMax(s_value, sizeof value, value);
    }
    const int32_t protocol = ILR_protocol();
    // Only XML versions above 10 write through the ILR layer. XML at 10 or below continues to the
    // same CGI request as the CGI protocol.
    if (protocol == ILR_PROTOCOL_XML && s_xmlVersion > 10)
        return ILR_writeValue(PPO_resolveAddress(name), value);
    if (protocol != ILR_PROTOCOL_CGI && protocol != ILR_PROTOCOL_XML)
        return 1;
    char escaped[RLY_BODY_SIZE];
    if (SRVR_EscapeUrl(value, 0, 0, escaped, sizeof escaped) < 0) {
        LOG_printStr(0, "WriteVal failed !\n", nullptr);
        return 0;
    }
    // The escaped value travels in the argument that carries the answer for readVal, hence the
    // full body-sized buffer.
    int ok = RLY_RequestLocked(0, RLY_CMD_WRITEVAL, name, escaped, sizeof escaped);
    if (!ok)
        LOG_printStr(0, "WriteVal failed !\n", nullptr);
    return ok;
}

int CGI_sendRequest(const char* method, const char* host)
{
    useHost(host);
    char answer[256];
    STR_copyMax(s_requestText, sizeof answer, answer);
    // The comparison is case-sensitive: "post" or a null method selects RLY_CMD_PATH.
    const int32_t command = method && std::strcmp(method, "POST") == 0 ? RLY_CMD_PATH_BODY : RLY_CMD_PATH;
    return RLY_RequestLocked(0, command, nullptr, answer, sizeof answer);
}

// ---------------------------------------------------------------------------------------------------
// The value list

int orderValues(const PpoNode* list, const char* orderText)
{
    if (!orderText)
        return 0;
    const char* plus = std::strchr(orderText, '+');
    char listName[128];
    // For "List1+dummy+500" the name is "List1" and the period 500. Without a '+' the whole text
    // is the name and the period stays 0.
    const size_t nameLength = plus ? static_cast<size_t>(plus - orderText) : std::strlen(orderText);
    if (nameLength >= sizeof listName)
        return 0;
    std::memcpy(listName, orderText, nameLength);
    listName[nameLength] = '\0';
    int32_t period = 0;
    const char* dummy = plus ? std::strstr(plus, "+dummy+") : nullptr;
    if (dummy)
        period = STR_toIntSat(dummy + 7);
    // The limit stays below the size of s_order, whatever the page configured, to leave room for
    // the terminator.
    const int32_t limit = s_orderMax < (int32_t)sizeof s_order ? s_orderMax : (int32_t)sizeof s_order - 1;

    s_chunks = 0;
    char answer[256];
    char head[160];
    int32_t length = 0;
    // Starts a chunk with its head, such as "List1_0+dummy+500". The number is read from s_chunks,
    // so the count must be raised before this runs for the next chunk.
    auto restart = [&]() {
        std::snprintf(head, sizeof head, "%s_%d+dummy+%d", listName, static_cast<int>(s_chunks), static_cast<int>(period));
        length = 0;
        s_order[0] = '\0';
        append(s_order, sizeof s_order, &length, head);
    };
    restart();
    char escaped[PPO_VALUE_SIZE * 3 + 8];
    for (const PpoNode* node = list; node; node = node->next) {
        const PpoEntry* e = node->entry;
        if (!e || !e->name || !e->name[0])
            continue;
        const int32_t n = SRVR_EscapeUrl(wireName(e->name), 0, 0, escaped, sizeof escaped);
        if (n <= 0)
            continue;
        // A chunk never exceeds the limit: the '+' before the name counts too.
        if (length + 1 + n > limit && length > static_cast<int32_t>(std::strlen(head))) {
            // With limit 100, 90 characters used and a name of 12, 90 + 1 + 12 = 103, so the chunk
            // is sent and the name opens the next one. The head-length test prevents sending a
            // chunk without names; a name too long for the limit goes alone in its chunk.
            if (!RLY_RequestLocked(0, RLY_CMD_ORDERVALUES, s_order, answer, sizeof answer))
                return 0;
            s_chunks++;
            restart();
        }
        if (!append(s_order, sizeof s_order, &length, "+") || !append(s_order, sizeof s_order, &length, escaped))
            return 0;
    }
    // The last chunk is sent even when it holds no names, so an empty list still registers one
    // chunk.
    s_chunks++;
    if (!RLY_RequestLocked(0, RLY_CMD_ORDERVALUES, s_order, answer, sizeof answer))
        return 0;
    // Only this final answer is checked for "Done."; for earlier chunks a successful request is
    // enough.
    if (std::strncmp(answer, "Done.", 5) != 0) {
        ERR_printf(0, "orderValues() failed!\n%s\n", answer);
        return 0;
    }
    return 1;
}

int CGI_orderList(const char* host)
{
    if (ILR_protocol() != ILR_PROTOCOL_CGI)
        return 1;
    useHost(host);
    return orderValues(PPO_listHead(), PPO_orderText());
}

int CGI_readValues(const char* host, const char* listName, char* answer)
{
    if (ILR_protocol() != ILR_PROTOCOL_CGI)
        return 1;
    useHost(host);
    return CGI_readList(listName, answer);
}

int CGI_readList(const char* listName, char* answer)
{
    if (!listName)
        return 0;
    char name[160];
    // One iterator runs through all chunks, each continuing at the entry where the previous one
    // stopped. The list must therefore keep the order it had when orderValues sent it.
    const PpoNode* it = PPO_listHead();
    for (int32_t i = 0; i < s_chunks; i++) {
        // This rebuilds the chunk name orderValues registered, the part of its head before
        // "+dummy+", so listName must match the name in the order text.
        std::snprintf(name, sizeof name, "%s_%d", listName, static_cast<int>(i));
        if (!CGI_readFileList(name, answer, &it))
            return 0;
    }
    return 1;
}

// Values are assigned by position: the first line goes to the first named entry from *iterator on,
// and the name in the line is not compared with the entry's.
void CGI_parseReadFile(char* body, int32_t length, const PpoNode** iterator)
{
    if (!iterator)
        return;
    const PpoNode* node = *iterator;
    if (!body || length <= 0) {
        return;
    }
    char* p = body;
    char* const end = body + length;
    for (; node; node = node->next) {
        PpoEntry* e = node->entry;
        // orderValues skips the same nameless entries, which keeps lines and entries in step.
        if (!e || !e->name || !e->name[0])
            continue;
        // The search is bounded by length instead of a terminator, since the body may contain NUL
        // bytes.
        char* eq = static_cast<char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
        if (!eq)
            break;
        char* value = eq + 1;
        char* lf = static_cast<char*>(std::memchr(value, '\n', static_cast<size_t>(end - value)));
        // For a name ending in ",n", NUL bytes in the value become 1, because the value is handled
        // as a C string below and would otherwise end at the first one. The length test keeps
        // eq[-2] inside the current line.
        if (eq - p >= 2 && eq[-2] == ',' && eq[-1] == 'n') {
            for (char* q = value; q < (lf ? lf : end); ++q)
                if (*q == '\0')
                    *q = '\x01';
        }
        // A value without its line feed is incomplete and is not stored. The node stays on this
        // entry, so the next body starts with it.
        if (!lf)
            break;
        *lf = '\0';
        // A value of 256 characters or more is not stored; reading goes on after its line feed,
        // so an '=' inside it cannot shift the values that follow.
        if (lf - value < PPO_VALUE_SIZE) {
            // Decoding waits until the line is split, so a decoded line feed or '=' cannot be
            // taken for a separator.
            BIS_decodePercent(value);
            PPO_setValue(value, e, nullptr);
        }
        p = lf + 1;
        if (p >= end) {
            // The break skips the loop's own step. Without this advance the first value of the
            // next chunk would overwrite the entry just handled.
            node = node->next;
            break;
        }
    }
    *iterator = node;
}

int CGI_readFileList(const char* listName, char* answer, const PpoNode** iterator)
{
    if (!RLY_RequestLocked(0, RLY_CMD_READFILE, listName, s_fileAnswer, sizeof s_fileAnswer))
        return 0;
    // The body is parsed where it was received: values of ",n" names may hold NUL bytes.
    char* body = const_cast<char*>(RLY_lastAnswerBody());
    int32_t length = RLY_lastAnswerLength();
    // Parsing covers at most 16383 bytes; a reported length of 20000 is cut to that, and a value
    // split by the cut counts as incomplete.
    if (length > static_cast<int32_t>(sizeof s_fileAnswer) - 1)
        length = static_cast<int32_t>(sizeof s_fileAnswer) - 1;
    CGI_parseReadFile(body, length, iterator);
    s_fileAnswer[0] = '\0';
    // The caller's buffer is only emptied; the values are delivered through the entries.
    if (answer)
        answer[0] = '\0';
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Alarms

namespace {

int alarm2(char* answer, const char* query, int report)
{
    char local[256];
    char* out = answer ? answer : local;
    // The size is fixed, so a caller's buffer must hold 256 bytes; a null answer uses the local
    // one.
    if (!RLY_RequestLocked(0, RLY_CMD_ALARM2, query, out, 256)) {
        if (report)
            ERR_printf(-1, "cgi-bin/alarm2.exe?%s failed !\n", query ? query : "");
        return -1;
    }
    // A digit must follow the minus sign: "-12" returns -12, while "-abc" counts as an ordinary
    // answer and returns 0.
    if (out[0] == '-' && out[1] >= '0' && out[1] <= '9') {
        int32_t n = -STR_toIntSat(out + 1);
        if (report)
            ERR_printf(n, "cgi-bin/alarm2.exe?%s failed !\n", query ? query : "");
        return n;
    }
    return 0;
}

} // namespace

int CGI_alarm2(char* answer, const char* query)
{
    return alarm2(answer, query, 1);
}

int CGI_alarm2Quiet(char* answer, const char* query)
{
    return alarm2(answer, query, 0);
}

int CGI_alarm(char* answer, const char* query, int32_t version)
{
    // alarm2 reports success as 0, so the result is turned into this function's 1 for success and
    // 0 for failure.
    if (version == 2)
        return CGI_alarm2(answer, query) == 0 ? 1 : 0;
    char server[64];
    STR_copyMax(SRVR_ServerAddressText(), sizeof server, server);
    useHost(server);
    char local[256];
    char* out = answer ? answer : local;
    int ok = RLY_RequestLocked(0, RLY_CMD_ALARM, query, out, 256);
    if (!ok)
        ERR_printf(0, "cgi-bin/alarm.exe?%s failed !\n", query ? query : "");
    return ok;
}
