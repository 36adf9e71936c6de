// Value sources and write targets (SRC_): the one switch from a value reference (a kind and a name)
// to its text, and from a text to the place a value reference names.
//
// Painters, actions, conditions and object parameters read and write values only through here.
// Process values, HTML tags, page jumps, URLs and CGI requests are delivered through a table of
// services (SrcServices) that defaults to the engine's own modules; tests install recording ones.
// Engine thread only.
#pragma once

#include <cstdint>

struct VarRef;

// Buffer size that SRC_read fills (255 bytes and a NUL).
#define SRC_TEXT_SIZE 256

// The kind's name as the logs write it ("?" for kinds above 14).
const char* SRC_kindName(int32_t kind);

// The text behind a name of a value kind, without copying; null when the kind has no readable text.
const char* SRC_getText(const char* name, int32_t kind);
// Copies the text behind a name of a value kind into buffer (SRC_TEXT_SIZE bytes); the buffer is
// emptied first and stays empty when there is no text.
void SRC_read(const char* name, int32_t kind, char* buffer);
// The decimal value of the reference's text; 0 (with two log lines) when it has no text.
int32_t SRC_getInt(const VarRef* ref);
// Bytes a target can hold: a container's capacity (256 when it does not exist yet), 256 for
// process values, 0 for other kinds.
uint32_t SRC_capacity(int32_t kind, const char* name);

// Reads a text file through the stream layer (mode "rt") into buffer (size bytes) as UTF-8: stops at
// the end of the file or before a character whose UTF-8 form and the terminating NUL no longer fit.
// The number of bytes stored, or -1 when the file cannot be opened (buffer empty, "File not found"
// logged).
int32_t SRC_readFileText(const char* fileName, int32_t size, char* buffer);
// Loads a file's text into a target: a process value is written (256 bytes), an existing container
// receives it directly with its own capacity, a missing one is created through the page write.
void SRC_loadFileInto(const char* targetName, int32_t targetKind, const char* fileName);

// Delivers a value to a target of a kind: process value write, RAM-disk file rewrite, container
// write, page change, URL jump or CGI request; other kinds do nothing (0). extra is the caller's
// optional operand text (unused by every kind today). The result of the delivery.
int SRC_writeTarget(int32_t kind, const char* name, const char* value, const char* extra = nullptr);
// Sends a CGI link: an absolute http(s) URL directly, any other path through the relay. 1 sent, 0 not.
int SRC_sendCgi(const char* method, const char* path);

// Set while click actions run: container writes then wake the main loop when the refresh after
// container writes is on.
void SRC_setPointerWrite(int32_t on);
int32_t SRC_isPointerWrite();

// The services behind the kinds. Every entry is set; the defaults call the engine's modules.
struct SrcServices {
    const char* (*ppoGetValue)(const char* name);
    int (*ppoReadValue)(const char* name, char* buffer);
    int (*ppoWrite)(const char* name, const char* value);
    const char* (*htmlGetTagText)(const char* name);
    int (*htmlCopyPpoTagText)(const char* name, char* out);
    void (*gotoPage)(const char* caller, const char* name);
    void (*loadHtmlFile)(const char* url);
    int32_t (*connectionMode)();
    const char* (*composePageUrl)(const char* name);
    int (*openUrl)(const char* url);
    void (*playSound)(const char* fileName);
    int32_t (*probeUrl)(const char* url);
    int (*isPageUrl)(const char* url);
    int32_t (*requestUrl)(const char* method, const char* url);
    int (*sendRelayCgi)(const char* method, const char* path);
};

// The services in use.
const SrcServices* SRC_services();
// Installs a table of services (copied); null restores the engine's own.
void SRC_setServices(const SrcServices* services);
