// TEQ page file reader (TeqIF_).
//
// A TEQ file is a compiled HMI page: the editor version as a var-int, then numbered elements that set
// the drawing defaults (kept in the reader's template object), the page size and background, name
// layer pages and create the page's objects through the painter factory. The primitive readers below
// are shared by every object loader. All multi-byte integers are big-endian; a colour is three bytes
// R, G, B and becomes 0x00BBGGRR. Every "byte" is one character of the stream layer (FS_readChar).
//
// The display factors that scale points, sizes and font heights are the view state's displayFactorX
// and displayFactorY (engine/view/vm.h); 1.0 means unscaled. Scaled values saturate at the 16-bit
// range.
//
// Engine thread only.
#pragma once

#include <cstdint>

struct PageObject;
struct FontEntry;

// teq_errno values.
#define TEQIF_OK 0
#define TEQIF_ERR_FORMAT 1     // format error
#define TEQIF_ERR_EOF 2        // end of stream inside a value
#define TEQIF_END_SEEN 255     // end element read
#define TEQIF_ERR_BAD_END -35  // end element without its 0xFF mark
#define TEQIF_ERR_NO_END -1    // stream ended without end element (versions above 104)

// Load modes (loadMode), set by the page and dialog loaders before a parse.
#define TEQIF_LOAD_PAGE 0
#define TEQIF_LOAD_BACKGROUND 1
#define TEQIF_LOAD_OVERLAY 2
#define TEQIF_LOAD_DIALOG 255

// The dialog kind of a keypad (view state dialogKind).
#define TEQIF_DIALOG_KEYPAD 102

// Editor versions above this one use the new codings (points, layer names, end element).
#define TEQIF_OLD_VERSION_MAX 104

// Room that TeqIF_allocUtf gives a process-value name while the symbol file converts names, so that
// the name can be replaced in place by its controller address (terminating NUL included).
#define TEQIF_PPO_NAME_ROOM 256

// Value kinds (VarKind) that the reader distinguishes.
#define TEQIF_KIND_PPO 1
#define TEQIF_KIND_HTMLTAG 2
#define TEQIF_KIND_FILE 4
#define TEQIF_KIND_PASSWORDPPO 9

// Which factor TeqIF_isScaled and TeqIF_scale use.
#define TEQIF_SCALE_X 1
#define TEQIF_SCALE_Y 2
#define TEQIF_SCALE_MIN 3
#define TEQIF_SCALE_MAX 4

// The reader's state.
struct TeqReaderState {
    int32_t teq_errno;          // TEQIF_OK, TEQIF_ERR_*, TEQIF_END_SEEN
    int32_t editorVersion;      // the file's first value (99..255)
    int16_t pageNominalWidth;   // page size as stored in the file, before scaling
    int16_t pageNominalHeight;
    int16_t dialogOffsetX;      // position and size of a dialog page (load mode dialog)
    int16_t dialogOffsetY;
    int16_t dialogWidth;
    int16_t dialogHeight;
    int16_t keypadWidth;        // size of the last keypad dialog
    int16_t keypadHeight;
    int32_t parsing;            // 1 while the element loop runs (pointer presses are ignored)
    uint8_t loadMode;           // TEQIF_LOAD_*
    PageObject* pageTemplate;   // drawing-state template copied into every new object (heap 1)
    const char* teqPath;        // name of the file being parsed, for messages (set by the caller)
};

// The one reader state.
TeqReaderState* TeqIF_state();

// Element loop over a stream: 0 success, -1 failure (reported). Objects created before a failure stay
// in the object table.
int TeqIF_parse(int32_t stream);

// The loader of element 23: reads one painter element (header and class data) with the template as
// drawing state. The painter factory is the default; tests and benchmarks put their own in its place
// (null restores the factory).
using TeqIF_PainterLoader = void (*)(PageObject* pageTemplate, int32_t stream);
void TeqIF_setPainterLoader(TeqIF_PainterLoader loader);

// ---- Primitive readers ----

// One character (byte) of the stream, -1 at its end.
int32_t TeqIF_readByte(int32_t stream);
// Variable-length integer; 0 and teq_errno TEQIF_ERR_EOF when the stream ends inside it.
int32_t TeqIF_readVarInt(int32_t stream);
// Four bytes; 0 when the stream ends first.
int32_t TeqIF_readInt32(int32_t stream);
// Three bytes R, G, B as 0x00BBGGRR; -1 when the stream ends first.
int32_t TeqIF_readRgb(int32_t stream);
// A point in the coding of the file's version, scaled by the display factors. Returns the bytes read;
// 0 (and x, y unchanged) when the point is incomplete.
int32_t TeqIF_readPoint(int32_t stream, int16_t* x, int16_t* y);
// The same without scaling.
int32_t TeqIF_readPointRaw(int32_t stream, int16_t* x, int16_t* y);

// Short string: a length byte n and n characters. The first size - 1 are kept in buffer (always
// terminated; null buffer or size <= 0 keeps nothing), all n are read. Returns the characters kept.
int32_t TeqIF_readString(int32_t stream, char* buffer, int32_t size);
void TeqIF_skipString(int32_t stream);
// UTF string: a two-byte length n and n characters. The first min(n, size) are kept in buffer (size +
// 1 bytes, terminated); the rest of a longer string is read and dropped. Returns the characters kept.
int32_t TeqIF_readUtf(int32_t stream, int32_t size, char* buffer);
void TeqIF_skipUtf(int32_t stream);
// A UTF string in a heap-1 block of n + 1 bytes (TEQIF_PPO_NAME_ROOM at least for process-value names
// while symbol names are converted). Null when the stream ends inside it or heap 1 is full.
char* TeqIF_allocUtf(int32_t stream, int32_t kind);
// n characters into buffer (n + 1 bytes; null skips), terminated. Returns the characters read; fewer
// than n when the stream ended (reported).
int32_t TeqIF_readChars(int32_t stream, char* buffer, int32_t n);
// Text item of a condition. 0, or -1 when its extension block fails.
int32_t TeqIF_skipTextItem(int32_t stream);
// Extension block: 0 when every record was skipped, -1 on a bad record.
int32_t TeqIF_skipExtBlock(int32_t stream);
// Record flags (of an action, rule, key, condition node, test or comparison): -1 and the end of the stream
// fail; bit 0x40 announces an extension block, which is skipped. 1 and *flags, or 0.
int TeqIF_readFlags(int32_t stream, int32_t* flags);
// A var-int that must not run into the end of the stream. 1 and *value, or 0.
int TeqIF_readVarChecked(int32_t stream, int32_t* value);
// Font of element 11 or 32 (element selects the form), from the font table; null for none.
FontEntry* TeqIF_readFont(int32_t stream, int32_t element);

// ---- Scaling ----

// 1 when the display factor differs from 1.0: either factor (which 0), the x factor (1), the y factor
// (2); else 0.
int32_t TeqIF_isScaled(int32_t which);
// Multiplies value by the x factor (1), y factor (2), the smaller (3) or the larger (4) factor unless
// that factor is 1.0; the product is truncated and saturated at -32768..32767.
void TeqIF_scale(int32_t which, int16_t* value);

// ---- Registration of the values a page needs ----

// Registers a process value for polling by a name given as start and length. 1 registered, 0 not (an
// empty name), -1 refused (a name longer than 255 characters, logged).
int32_t TeqIF_registerPpoName(const char* name, int32_t length);
// Registers what a value reference needs: kind PPO (converted only when reg is 0), PASSWORDPPO
// (converted only), HTMLTAG and FILE (with reg: the "@PPO_" and "#PPO_" references in the name).
void TeqIF_registerVarRef(int32_t reg, char* name, int32_t kind);

// The drawing-state template of a new parse in heap 1: id -1, fill 0xFFFFFF, line 0, no font, station
// 0, flags 7 (fill, frame, bit 2), line style 0, width 1. Null when heap 1 is full.
PageObject* OB_NewTemplate();
