// Indirect names (NM_): names built at run time from other values. A container name, a process
// value name, a file name or a URL may hold placeholders, d + prefix + name + d with d '#' or '@':
// HTML_ (an HTML tag's text), CO_ (a container), PPO_ (a process value), the offset forms
// HTMLOFFSET_, COFF_ and PPOFF_ ([number op] placeholder: integer arithmetic on the value) and
// COP_ ([number op [number op]] placeholder [op number]: on a container or a literal). Used by the
// value sources, the value layer and the page reader, engine thread only.
//
// Results live in rotating sets of ten 256-byte buffers (one set per step kind): a returned text
// stays valid until ten further expansions of the same kind. Texts are cut to 255 bytes; the
// arithmetic is 32-bit and wraps.
#pragma once

#include <cstdint>

#define NM_TEXT_SIZE 256
#define NM_MAX_PASSES 32 // passes of one step before the text is taken as it is

// Reads the value of a placeholder's name into out (NM_TEXT_SIZE bytes): 1 read, 0 not.
using NM_Reader = int (*)(const char* name, char* out);

// Registers for polling every process value that text names with prefix ("@PPO_" or "#PPO_"): the
// name after the prefix runs to the next delimiter d (searched from its second character) or to the
// end of the text. Returns the number registered.
int32_t NM_registerPpoRefs(const char* text, const char* prefix, char d);
// The name with its placeholders replaced: the '#' forms of HTML_/HTMLOFFSET_, CO_/COFF_ and COP_,
// then the same for '@'; each step is repeated while placeholders of its kind are left (at most
// NM_MAX_PASSES times, then logged). A name without placeholders is returned unchanged (the same
// pointer).
const char* NM_expandName(const char* name);
// The text with its PPO placeholders ('#' forms of PPO_ and PPOFF_, then the '@' forms) replaced
// by the current values of those process values.
const char* NM_expandPpoNames(const char* text);
// One pass of one delimiter: every plain placeholder d + plainPrefix + name + d, then every offset
// placeholder with offsetPrefix, read by reader. The text, or the same pointer when nothing was
// replaced.
const char* NM_expandPass(const char* text, char d, const char* plainPrefix, const char* offsetPrefix,
                          NM_Reader reader);
// The value of a process value (by its symbol address when the symbol file knows the name) into
// buffer: 1, or 0 with the buffer empty.
int NM_readPpoValue(const char* name, char* buffer);
// Repeats the COP step of delimiter d until no COP placeholder is left.
const char* NM_expandCop(const char* text, char d);
