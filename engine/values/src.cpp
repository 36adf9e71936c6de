// Value sources and write targets (SRC_).
#include "engine/values/src.h"

#include "comm/cgi.h"
#include "comm/html.h"
#include "comm/srvr.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/nm.h"
#include "engine/values/ppo.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/ramdisk.h"
#include "runtime/str.h"
#include "shell/key.h"
#include "shell/win.h"

#include <climits>
#include <cstring>

namespace {

// Indexed directly by the OB_KIND_ value, so the order must follow that enumeration; SRC_kindName
// checks the range up to OB_KIND_CGI.
const char* const kKindNames[15] = {"UNDEFINED", "PPO",         "HTMLTAG",           "STRING", "FILE",
                                    "CO",        "TEQINDEX",    "URL",               "SYMBOL", "PASSWORDPPO",
                                    "PASSWORDCONTAINER", "COLOR", "FONT",            "?",      "CGI"};

// The plain string kind: a literal without a name in the kind table.
#define SRC_KIND_PLAIN_STRING 15

// URL schemes that are always opened outside the program.
const char* const kOutsideSchemes[] = {"tel:",   "sms:",    "mailto:", "ftp:",  "file:",    "telnet:",
                                       "gopher:", "news:",  "nntp:",   "wais:", "prospero:"};

int32_t s_pointerWrite; // click actions are running

// The relay sends the path that the CGI text buffer holds.
int sendRelayCgi(const char* method, const char*) { return CGI_sendRequest(method, nullptr); }

// Initialised by position: the order must match the members of SrcServices, and a new member needs
// its entry at the same place.
const SrcServices kEngineServices = {
    PPO_getValue,      PPO_readValue,   PPO_write,  HTML_getTagText, HTML_copyPpoTagText,
    VM_gotoPage,       VM_loadHtmlFile, SRVR_GetConnectionMode,      VM_composePageUrl,
    WIN_openUrl,       WIN_playSound,   HTML_probeUrl,               HTML_isPageUrl,
    SRVR_RequestUrl,   sendRelayCgi,
};

// The table in use. It is a copy, so a replacement given to SRC_setServices need not outlive that
// call.
SrcServices s_services = kEngineServices;

// Password kinds read and write like their plain counterparts; SRC_writeTarget makes the
// difference for process values by masking the logged value.
int isPpoKind(int32_t kind) { return kind == OB_KIND_PPO || kind == OB_KIND_PASSWORDPPO; }
int isCoKind(int32_t kind) { return kind == OB_KIND_CO || kind == OB_KIND_PASSWORDCONTAINER; }
int isLiteralKind(int32_t kind) { return kind == OB_KIND_STRING || kind == SRC_KIND_PLAIN_STRING; }


// The UTF-8 form of a code point into out (4 bytes); its length. Beyond U+10FFFF: '?'.
int encodeUtf8(int32_t c, char* out)
{
    // The caller must have sorted out negative codes, which would pass this test as single bytes.
    // The output is not terminated, so the returned length has to be used.
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // Example: U+20AC gives 0xE2 0x82 0xAC, from its top 4, middle 6 and low 6 bits.
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c <= 0x10FFFF) {
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        return 4;
    }
    out[0] = '?';
    return 1;
}

// Rewrites a RAM-disk file with the value. Only the RAM disk is opened for writing: a page never
// creates, truncates or writes a local file through a FILE target. 1 written, 0 not.
int writeRamFile(const char* name, const char* value)
{
    if (!name || !*name)
        return 0;
    int h = RA_open(name, "w");
    // Only handles in the RAM disk's range are written. Any other valid handle is closed again and
    // the write refused.
    if (h < FS_RAM_FIRST || h >= FS_LOW_COUNT) {
        if (h >= 0)
            RA_close(h);
        return 0;
    }
    size_t length = std::strlen(value);
    int32_t n = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    // An empty value needs no RA_write call and counts as written, since 0 equals n.
    int32_t written = n ? RA_write(h, value, n) : 0;
    RA_close(h);
    return written == n ? 1 : 0;
}

// Opens a URL with the desktop's handler. A URL without ':' is made absolute first: against the
// project's server in remote mode, else against the local page folder.
int openOutside(const char* url)
{
    char absolute[SRC_TEXT_SIZE];
    // A URL such as "mailto:x" goes through unchanged; "docs/a.pdf" has no ':' and is completed
    // first.
    if (!std::strchr(url, ':')) {
        absolute[0] = '\0';
        if (s_services.connectionMode() != 0) {
            const char* composed = s_services.composePageUrl(url);
            // A composed URL that does not fit is not cut, because a shortened one would open
            // something else: the buffer stays empty and the function returns 0.
            if (composed && std::strlen(composed) < sizeof absolute)
                STR_copyMax(composed, sizeof absolute, absolute);
        } else if (LF_makeLocalPath(sizeof absolute, absolute, url) <= 0) {
            absolute[0] = '\0';
        }
        if (!absolute[0])
            return 0;
        url = absolute;
    }
    return s_services.openUrl(url) ? 1 : 0;
}

int hasSoundExtension(const char* url)
{
    return STR_endsWithFn(url, ".wav", STR_charEqualNoCase) || STR_endsWithFn(url, ".wave", STR_charEqualNoCase);
}

// The URL jump of a URL target: sound files are played, outside URLs handed to the desktop, other
// URLs probed and opened as start pages when they are pages.
int urlJump(const char* name, const char* value)
{
    const char* url = NM_expandName(value);
    if (!url || !*url)
        return 0;
    int outside = 0;
    // Ctrl with a "_self" link opens it outside. The key state is used up here so that it does not
    // carry over to the next jump.
    if (KEY_isCtrlDown() && name && std::strcmp(name, "_self") == 0) {
        KEY_setCtrlDown(0);
        outside = 1;
    }
    // Comes before the outside test, so a sound is played even with "_blank" or Ctrl; the Ctrl
    // state has been cleared by then all the same.
    if (hasSoundExtension(url)) {
        s_services.playSound(url);
        return 1;
    }
    if (name && std::strcmp(name, "_blank") == 0)
        outside = 1;
    for (const char* scheme : kOutsideSchemes)
        if (STR_startsWithFn(url, scheme, STR_charEqualNoCase))
            outside = 1;
    if (outside)
        return openOutside(url);

    // The busy state must be lowered again before any return, so the result is evaluated only
    // after both calls.
    CGI_raiseBusy();
    int32_t probe = s_services.probeUrl(url);
    CGI_lowerBusy();
    // The negative results listed set an error kind for the view and end the jump, except -7,
    // which hands the URL to the desktop. Results not listed go on to the checks below.
    switch (probe) {
    case -1:
        VM_setErrorKind(1);
        LOG_printStr(0, " No connection to host!\n", nullptr);
        return 0;
    case -10:
        VM_setErrorKind(10);
        LOG_printStr(0, " No route to host!\n", nullptr);
        return 0;
    case -3:
        VM_setErrorKind(5);
        LOG_printStr(0, " Empty file!\n", nullptr);
        return 0;
    case -6:
        VM_setErrorKind(5);
        LOG_printStr(0, " Invalid HTML file!\n", nullptr);
        return 0;
    case -7:
        return openOutside(url);
    default:
        break;
    }
    // HTTP error statuses: 401 sets kind 4, the others, such as 404, kind 2. Results outside 400
    // to 599 go on to the page test.
    if (probe >= 400 && probe <= 599) {
        VM_setErrorKind(probe == 401 ? 4 : 2);
        LOG_printInt(0, " Error: %d\n", probe);
        return 0;
    }
    // A URL that is no page is dropped without setting an error kind.
    if (!s_services.isPageUrl(url))
        return 0;
    s_services.loadHtmlFile(url);
    return 1;
}

} // namespace

const char* SRC_kindName(int32_t kind)
{
    if (kind < 0 || kind > OB_KIND_CGI)
        return "?";
    return kKindNames[kind];
}

// Returns the source's text without copying it. A literal is its own text, so the name pointer
// itself comes back. Container names are expanded first, process value names are passed on as they
// stand. The text of a process value may live in a buffer that later reads reuse, so copy it if it
// must last. Kinds without a directly readable text, FILE among them, give null; SRC_read handles
// files.
const char* SRC_getText(const char* name, int32_t kind)
{
    if (isLiteralKind(kind))
        return name;
    if (!name)
        return nullptr;
    if (isPpoKind(kind))
        return s_services.ppoGetValue(name);
    if (kind == OB_KIND_HTMLTAG)
        return s_services.htmlGetTagText(name);
    if (isCoKind(kind))
        return CO_getValue(NM_expandName(name));
    return nullptr;
}

// Copies the source's text into buffer, which must hold SRC_TEXT_SIZE bytes. It is emptied first,
// so a null name or a kind without a branch below leaves "".
void SRC_read(const char* name, int32_t kind, char* buffer)
{
    if (!buffer)
        return;
    buffer[0] = '\0';
    if (!name)
        return;
    if (isPpoKind(kind))
        s_services.ppoReadValue(name, buffer);
    else if (kind == OB_KIND_HTMLTAG)
        s_services.htmlCopyPpoTagText(name, buffer);
    else if (isLiteralKind(kind))
        STR_copyMax(name, SRC_TEXT_SIZE, buffer);
    else if (kind == OB_KIND_FILE)
        SRC_readFileText(NM_expandName(name), SRC_TEXT_SIZE, buffer);
    else if (isCoKind(kind))
        CO_readValue(NM_expandName(name), buffer);
}

int32_t SRC_getInt(const VarRef* ref)
{
    if (!ref)
        return 0;
    // Colours and fonts are inline: their name field holds no text.
    int inline_ = ref->kind == OB_KIND_COLOR || ref->kind == OB_KIND_FONT;
    const char* name = inline_ ? nullptr : ref->name;
    const char* text = inline_ ? nullptr : SRC_getText(name, ref->kind);
    // Null means that there is no source, which is logged; an existing but empty text is not
    // reported and goes to the conversion.
    if (!text) {
        LOG_printStr(0, "Undefined source \"%s\" ", name ? name : "");
        LOG_printStr(0, "of type \"%s\"\n", SRC_kindName(ref->kind));
        return 0;
    }
    return STR_toIntSat(text);
}

uint32_t SRC_capacity(int32_t kind, const char* name)
{
    if (isPpoKind(kind))
        return SRC_TEXT_SIZE;
    if (!isCoKind(kind))
        return 0;
    // The same expanded name that SRC_getText reads, so that the capacity belongs to the buffer a
    // caller appends to.
    const ContainerRecord* record = name ? CO_find(NM_expandName(name)) : nullptr;
    // A container that does not exist yet counts with the default size. Kinds other than process
    // values and containers got 0 above.
    return record ? record->capacity : SRC_TEXT_SIZE;
}

// Reads a file as UTF-8 text, cut to size including the terminator. Returns the bytes stored
// without the terminator, or -1 for bad arguments or a file that cannot be opened; in the latter
// case buffer is left empty.
int32_t SRC_readFileText(const char* fileName, int32_t size, char* buffer)
{
    if (!buffer || size <= 0)
        return -1;
    buffer[0] = '\0';
    // FILE sources name their files in the page.
    int32_t h = FS_open(fileName, "rt", LF_FROM_PAGE);
    if (h < 0) {
        LOG_printStr(1, "File not found: \"%s\"\n", fileName ? fileName : "");
        return -1;
    }
    int32_t stored = 0;
    for (;;) {
        int32_t c = FS_readChar(h);
        if (c < 0)
            break;
        char utf8[4];
        int length = encodeUtf8(c, utf8);
        // One byte stays reserved for the terminator, and a character is stored whole or not at
        // all. With size 256 and 254 bytes stored, a one-byte character still fits (2 > 2 is
        // false), but a two-byte one ends the reading (3 > 2).
        if (length + 1 > size - stored)
            break;
        std::memcpy(buffer + stored, utf8, static_cast<size_t>(length));
        stored += length;
    }
    buffer[stored] = '\0';
    FS_close(h);
    return stored;
}

void SRC_loadFileInto(const char* targetName, int32_t targetKind, const char* fileName)
{
    if (!targetName || !fileName)
        return;
    const char* file = NM_expandName(fileName);
    char text[SRC_TEXT_SIZE];
    if (isPpoKind(targetKind)) {
        // The result is not checked: a file that cannot be opened leaves text empty, and the empty
        // text is written to the target.
        SRC_readFileText(file, sizeof text, text);
        s_services.ppoWrite(targetName, text);
        return;
    }
    if (!isCoKind(targetKind))
        return;
    const char* target = NM_expandName(targetName);
    ContainerRecord* record = CO_find(target);
    if (record) {
        // An existing container is filled in place, so the file may use its whole capacity instead
        // of SRC_TEXT_SIZE. The clamp is needed because the reader takes a signed size. A missing
        // file empties the container.
        uint32_t capacity = record->capacity > INT32_MAX ? INT32_MAX : record->capacity;
        SRC_readFileText(file, static_cast<int32_t>(capacity), record->value);
        return;
    }
    // No container of that name yet: the text goes through the local buffer, and CO_writeValue
    // gets the new name.
    SRC_readFileText(file, sizeof text, text);
    CO_writeValue(target, text);
}

// Writes value to a target by its kind. The meaning of name changes with the kind: a variable or
// file name, the window of a URL ("_self", "_blank"), or the method of a CGI request. A null value
// is written as "".
int SRC_writeTarget(int32_t kind, const char* name, const char* value, const char*)
{
    if (!value)
        value = "";
    switch (kind) {
    case OB_KIND_PPO:
    case OB_KIND_PASSWORDPPO:
        // Set on each process value write, also to 0, so that a plain write does not inherit the
        // masking of an earlier password write.
        PPO_setSecretWrite(kind == OB_KIND_PASSWORDPPO); // a password value is masked in the logs
        return name ? s_services.ppoWrite(name, value) : 0;
    case OB_KIND_FILE:
        return writeRamFile(name, value);
    case OB_KIND_CO:
    case OB_KIND_PASSWORDCONTAINER: {
        if (!name)
            return 0;
        int result = CO_writeValue(NM_expandName(name), value);
        // The view is woken only when the write succeeded, updating after container writes is on,
        // and a click action caused it.
        if (result && CO_updateAfterCoWrite() && s_pointerWrite)
            VM_view()->wakeRequest = 1;
        return result;
    }
    case OB_KIND_TEQINDEX:
        // The page to go to is in value; name is not used. The result is 1 whatever gotoPage does.
        s_services.gotoPage("SRC", NM_expandName(value));
        return 1;
    case OB_KIND_URL:
        return urlJump(name, value);
    case OB_KIND_CGI:
        return SRC_sendCgi(name, value);
    default:
        return 0;
    }
}

int SRC_sendCgi(const char* method, const char* path)
{
    // Must come first: the relay sends from this buffer and not from its argument. It is also
    // filled in mode 0, where nothing is sent and 0 is returned.
    CGI_setRequestText(path);
    if (s_services.connectionMode() == 0)
        return 0;
    // Read back from the buffer, so that the logged and the sent text come from the same source.
    const char* text = CGI_requestText();
    // Links may carry passwords or session keys: the log gets the masked form.
    char masked[SRC_TEXT_SIZE];
    SRVR_MaskForLog(text, masked, sizeof masked);
    if (LOG_isOn())
        LOG_printStr(0, "CGI: \"%s\"\n", masked);
    if (!method)
        method = "";
    int sent;
    if (STR_startsWith("http://", text) || STR_startsWith("https://", text))
        sent = s_services.requestUrl(method, text);
    else
        sent = s_services.sendRelayCgi(method, text);
    if (!sent) {
        // The failure message uses the masked text too; the raw one must not reach the log.
        LOG_printStr(0, "Failed to send CGI!\n \"%s\"\n", masked);
        return 0;
    }
    return 1;
}

// Has to be switched off again after the click actions, or later container writes would also wake
// the view.
void SRC_setPointerWrite(int32_t on) { s_pointerWrite = on ? 1 : 0; }
int32_t SRC_isPointerWrite() { return s_pointerWrite; }

// Points to the live table, so a pointer kept by a caller shows later replacements too.
const SrcServices* SRC_services() { return &s_services; }

// Null restores the engine's own functions. The whole table is replaced, so a caller who wants to
// change one function should start from a copy of SRC_services.
void SRC_setServices(const SrcServices* services) { s_services = services ? *services : kEngineServices; }
