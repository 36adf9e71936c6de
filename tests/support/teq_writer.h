// TEQ page writer: builds compiled HMI pages (".teq" files) byte by byte from readable C++, for the page
// tests, the benchmarks and the demo project builder.
//
// A page is a TW_Buffer: the editor version it is written for and its bytes. Every writer appends to a
// buffer and picks the codings that the buffer's version asks for (points, layer page names, the font
// and extra value of a parameter record). A writer returns 1, or -1 when its value cannot be coded as
// asked; a refused call appends nothing, adds one to `faults` and keeps its reason in `fault` (the first
// one), so a test checks TW_ok() once at the end instead of every call.
//
// Example: a 320 x 240 page with a yellow rectangle.
//
//     TW_Buffer page = TW_newPage(105);            // editor version 105: the new codings
//     TW_pageSize(page, 320, 240);                 // element 16
//     TW_backgroundColor(page, {0xE0, 0xE0, 0xE0});
//     TW_fillColor(page, {255, 255, 0});
//     TW_lineWidth(page, 2);
//     TW_font32(page, TW_makeFont("Arial", 1, 16)); // bold Arial 16 for the objects that follow
//     TW_Buffer body = TW_newPart(page);           // the painter's own bytes, same version
//     TW_varInt(body, 0x03);                       //   header flags: position and size, data length
//     TW_point(body, 20, 20);                      //   position
//     TW_point(body, 100, 60);                     //   size
//     TW_varInt(body, 1);                          //   class id 1, XRectangleP
//     TW_varInt(body, 5);                          //   data length
//     TW_hexBytes(body, "08 00 00 00 00");         //   painter record: no actions, rules or keys
//     TW_painterBytes(page, body);                 // element 23 followed by those bytes
//     TW_end(page);                                // element 35
//     ASSERT_TRUE(TW_ok(page)) << page.fault;
//     TW_save(page, path);                         // or hand page.bytes to a memory stream
//
// Parts of a page that have their own layouts (painter header, painter records, conditions, the
// painter classes) get writers of their own over TW_Buffer in the same style: build the bytes in a part
// (TW_newPart), measure it (part.bytes.size()) where a length must come first, and append it
// (TW_append, TW_painterBytes). TW_bytes and TW_hexBytes put any bytes anywhere, for broken files.
//
// Element codes and their writers:
//    1 TW_frameOff            2 TW_frameOn              3 TW_lineColor          4 TW_fillOff
//    5 TW_fillOn              6 TW_fillColor            7, 8, 10 TW_legacyTwoPoints
//    9 TW_legacyPointList    11 TW_font11              12, 13 TW_legacyTextAt
//   14, 15, 17, 18, 19 TW_legacyTextIn                 16 TW_pageSize          20 TW_legacyShape20
//   21 TW_noOp               22 TW_backgroundColor     23 TW_painterBytes      24 TW_legacyText24
//   25 TW_legacyText25       27 TW_layerPageName       30 TW_lineStyle         31 TW_lineWidth
//   32 TW_font32             33 TW_reserved33          34 TW_legacyUtfText     35 TW_end
//   36 TW_extension
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------------
// Records

// A page, or a part of one, being written.
struct TW_Buffer {
    int32_t version = 105;        // editor version the bytes are coded for (> 104: the new codings)
    std::vector<uint8_t> bytes;   // the bytes written so far
    int32_t faults = 0;           // refused calls
    std::string fault;            // reason of the first refused call
};

// A colour as the file stores it: red, green, blue.
struct TW_Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

struct TW_Point {
    int32_t x = 0;
    int32_t y = 0;
};

// One record of an extension block. The reader ends the block with a failure at id 0 or -1.
struct TW_ExtRecord {
    int32_t id = 1;
    std::string data;
};
using TW_ExtBlock = std::vector<TW_ExtRecord>;

// A font as elements 32 (and 11) and font parameters carry it.
struct TW_Font {
    std::string name = "Arial";
    int32_t style = 0;                 // bits 1 bold, 2 italic, 4 underline, 8 strike-out
    int32_t size = 12;
    bool utfName = true;               // element 32: name as UTF string (flag 0x10), else short string
    std::optional<TW_ExtBlock> ext;    // element 32: extension block after the name (flag 0x40)
};

// A text item (condition operands). Files of version 104 and older: short string and two bytes.
struct TW_TextItem {
    std::string text;
    bool utf = true;                   // newer files: UTF string (flag 0x10), else short string
    int32_t flags = 0;                 // further flag bits; 0x10 and 0x40 follow `utf` and `ext`
    int32_t ignored = 0;               // newer files: the var-int after the flags
    std::optional<TW_ExtBlock> ext;    // newer files: extension block at the end (flag 0x40)
    int32_t oldTail = 0;               // version <= 104: the two bytes after the string (0..65535)
};

// Value kinds of a parameter record.
enum : int32_t {
    TW_KIND_UNDEFINED = 0,
    TW_KIND_PPO = 1,
    TW_KIND_HTMLTAG = 2,
    TW_KIND_STRING = 3,
    TW_KIND_FILE = 4,
    TW_KIND_CO = 5,
    TW_KIND_TEQINDEX = 6,
    TW_KIND_URL = 7,
    TW_KIND_SYMBOL = 8,
    TW_KIND_PASSWORDPPO = 9,
    TW_KIND_PASSWORDCONTAINER = 10,
    TW_KIND_COLOR = 11,
    TW_KIND_FONT = 12,
    TW_KIND_UNNAMED = 13,   // shown as "?"
    TW_KIND_CGI = 14,
};

// A parameter record: a painter's code, a value kind and a name, or an inline colour or font.
struct TW_Param {
    int32_t code = 0;                  // the painter's meaning; 0x40 is set when `ext` is given
    int32_t kind = TW_KIND_STRING;     // 0..127
    std::string name;                  // the text of every kind but COLOR and FONT (newer files)
    TW_Rgb color;                      // kind COLOR
    TW_Font font;                      // kind FONT: element 11 form before version 105, else element 32
    std::optional<TW_ExtBlock> ext;    // extension block after the code
    std::optional<int32_t> extra;      // extra value after the record (kind flag 0x80): 32-bit integer
                                       // in version 104, var-int otherwise; not in versions below 100
};

// Element codes.
enum : int32_t {
    TW_EL_FRAME_OFF = 1,
    TW_EL_FRAME_ON = 2,
    TW_EL_LINE_COLOR = 3,
    TW_EL_FILL_OFF = 4,
    TW_EL_FILL_ON = 5,
    TW_EL_FILL_COLOR = 6,
    TW_EL_LEGACY_POINT_LIST = 9,
    TW_EL_FONT_OLD = 11,
    TW_EL_PAGE_SIZE = 16,
    TW_EL_LEGACY_SHAPE20 = 20,
    TW_EL_NO_OP = 21,
    TW_EL_BACKGROUND = 22,
    TW_EL_PAINTER = 23,
    TW_EL_LEGACY_TEXT24 = 24,
    TW_EL_LEGACY_TEXT25 = 25,
    TW_EL_LAYER_PAGE = 27,
    TW_EL_LINE_STYLE = 30,
    TW_EL_LINE_WIDTH = 31,
    TW_EL_FONT = 32,
    TW_EL_RESERVED33 = 33,
    TW_EL_LEGACY_UTF_TEXT = 34,
    TW_EL_END = 35,
    TW_EL_EXTENSION = 36,
};

// Kinds of element 27.
enum : int32_t {
    TW_LAYER_OVERLAY = 0,
    TW_LAYER_BACKGROUND = 1,
};

// Records ready to use; set further fields afterwards (p.extra = 7). Aggregate initialisers that leave
// members out would trip -Wmissing-field-initializers, so these are the readable way to make them.
TW_Font TW_makeFont(std::string_view name, int32_t style, int32_t size);           // UTF name, no block
TW_TextItem TW_makeTextItem(std::string_view text);                                 // UTF string
TW_Param TW_makeTextParam(int32_t code, int32_t kind, std::string_view name);
TW_Param TW_makeColorParam(int32_t code, TW_Rgb colour);
TW_Param TW_makeFontParam(int32_t code, const TW_Font& font);

// ---------------------------------------------------------------------------------------------------
// Buffers

// A page of the given editor version: its first bytes, the version as a var-int, are written.
TW_Buffer TW_newPage(int32_t version);
// An empty part for the bytes of one element or record, coded like `like` (or for `version`).
TW_Buffer TW_newPart(const TW_Buffer& like);
TW_Buffer TW_newPart(int32_t version);
// 1 when no call on the buffer was refused.
bool TW_ok(const TW_Buffer& b);
// Appends a part of the same version; a part with faults or of another version is refused.
int32_t TW_append(TW_Buffer& b, const TW_Buffer& part);
int32_t TW_append(TW_Buffer& b, std::span<const uint8_t> bytes);
// The bytes as upper-case hex pairs separated by blanks ("69 10 0A"), for comparisons and messages.
std::string TW_hex(const TW_Buffer& b);
// Writes the file; a buffer with faults is not written. 1 success, -1 failure.
int32_t TW_save(const TW_Buffer& b, const std::string& path);

// ---------------------------------------------------------------------------------------------------
// Primitive codings

int32_t TW_byte(TW_Buffer& b, int32_t value);                      // 0..255
int32_t TW_bytes(TW_Buffer& b, std::initializer_list<uint8_t> bytes);
int32_t TW_hexBytes(TW_Buffer& b, std::string_view hex);           // "08 00 0A", blanks optional
int32_t TW_uint16(TW_Buffer& b, int32_t value);                    // 0..65535, big-endian
int32_t TW_int32(TW_Buffer& b, int32_t value);                     // 4 bytes, big-endian
int32_t TW_rgb(TW_Buffer& b, TW_Rgb colour);                       // 3 bytes R, G, B
// The colour value 0x00BBGGRR that the reader makes of a colour.
uint32_t TW_colorValue(TW_Rgb colour);

// Var-int in its shortest form: -1 as FF, else 1 to 4 bytes for 0..2^28-1, else F0 and 4 bytes.
int32_t TW_varInt(TW_Buffer& b, int32_t value);
// Var-int in a form of `length` bytes (1..5). Length 1 takes 0..127 or -1; 2 takes 0..2^14-1; 3 takes
// 0..2^21-1; 4 takes 0..2^28-1; 5 takes any value, with `spare` (0..7) in the ignored low bits of F0.
int32_t TW_varIntAs(TW_Buffer& b, int32_t value, int32_t length, int32_t spare = 0);
// The var-int form that reads as 0: a first byte F8..FE and one further byte.
int32_t TW_varIntFiller(TW_Buffer& b, int32_t first, int32_t next);

// Point in the coding of the buffer's version: the old one up to 104, else the short form when both
// coordinates are in 0..2047 and the extended short form for -32767..32767.
int32_t TW_point(TW_Buffer& b, int32_t x, int32_t y);
int32_t TW_point(TW_Buffer& b, TW_Point p);
int32_t TW_pointOld(TW_Buffer& b, int32_t x, int32_t y);           // 3 bytes, 0..2047
int32_t TW_pointShort(TW_Buffer& b, int32_t x, int32_t y);         // new, 3 bytes, 0..2047
int32_t TW_pointExt(TW_Buffer& b, int32_t x, int32_t y);           // new, 5 bytes, -32767..32767
int32_t TW_pointLong(TW_Buffer& b, int32_t x, int32_t y);          // new, 4 bytes, 0..32767
// Long form with the flag 0x80 and the two bytes `ignored` (0..65535) that the reader skips.
int32_t TW_pointLongPadded(TW_Buffer& b, int32_t x, int32_t y, int32_t ignored);

int32_t TW_shortString(TW_Buffer& b, std::string_view text);       // length byte, up to 255 bytes
int32_t TW_utfString(TW_Buffer& b, std::string_view text);         // 2-byte length, up to 65535
int32_t TW_chars(TW_Buffer& b, std::string_view text);             // the characters alone
int32_t TW_textItem(TW_Buffer& b, const TW_TextItem& item);
int32_t TW_extBlock(TW_Buffer& b, const TW_ExtBlock& block);

// Font records without element code: the element 11 form, the element 32 form, and the form that
// font parameters of the buffer's version use (element 11 form before 105: name, style, size only).
int32_t TW_fontRecord11(TW_Buffer& b, std::string_view name, int32_t style, int32_t size);
int32_t TW_fontRecord32(TW_Buffer& b, const TW_Font& font);
int32_t TW_fontRecord(TW_Buffer& b, const TW_Font& font);

// Parameter record. `stationId` is the station id of the object being written: in files of version
// 100 a kind-0 record of an object with station id 0 carries no text.
int32_t TW_param(TW_Buffer& b, const TW_Param& param, int32_t stationId = 0);

// ---------------------------------------------------------------------------------------------------
// Elements (code byte and fields)

int32_t TW_frameOff(TW_Buffer& b);
int32_t TW_frameOn(TW_Buffer& b);
int32_t TW_lineColor(TW_Buffer& b, TW_Rgb colour);
int32_t TW_fillOff(TW_Buffer& b);
int32_t TW_fillOn(TW_Buffer& b);
int32_t TW_fillColor(TW_Buffer& b, TW_Rgb colour);
int32_t TW_legacyTwoPoints(TW_Buffer& b, int32_t code, TW_Point a, TW_Point c);   // codes 7, 8, 10
// Element 9: a 32-bit count (the points' number unless given) and the points.
int32_t TW_legacyPointList(TW_Buffer& b, const std::vector<TW_Point>& points,
                           std::optional<int32_t> count = std::nullopt);
int32_t TW_font11(TW_Buffer& b, std::string_view name, int32_t style, int32_t size);  // style, size: bytes
int32_t TW_legacyTextAt(TW_Buffer& b, int32_t code, TW_Point p, std::string_view text);  // 12, 13
int32_t TW_legacyTextIn(TW_Buffer& b, int32_t code, TW_Point a, TW_Point c,
                        std::string_view text);                                   // 14, 15, 17-19
int32_t TW_pageSize(TW_Buffer& b, int32_t width, int32_t height);
int32_t TW_legacyShape20(TW_Buffer& b, TW_Point a, TW_Point c, int32_t first, int32_t second,
                         TW_Point d, TW_Point e);
int32_t TW_noOp(TW_Buffer& b);
int32_t TW_backgroundColor(TW_Buffer& b, TW_Rgb colour);
// Element 23 followed by any bytes: the painter header and data, or whatever a test needs there.
int32_t TW_painterBytes(TW_Buffer& b, const TW_Buffer& body);
int32_t TW_painterBytes(TW_Buffer& b, std::initializer_list<uint8_t> body);
int32_t TW_legacyText24(TW_Buffer& b, TW_Point a, TW_Point c, TW_Point d, std::string_view text);
int32_t TW_legacyText25(TW_Buffer& b, TW_Point a, TW_Point c, int32_t twoBytes, std::string_view text);
// Element 27: kind byte (TW_LAYER_BACKGROUND, TW_LAYER_OVERLAY or any other), then the name as a UTF
// string from version 105, else as a short string.
int32_t TW_layerPageName(TW_Buffer& b, int32_t kind, std::string_view name);
int32_t TW_lineStyle(TW_Buffer& b, int32_t style);      // byte: 0 solid, 1 dash, 2 dot, ... 8 none
int32_t TW_lineWidth(TW_Buffer& b, int32_t width);      // byte
int32_t TW_font32(TW_Buffer& b, const TW_Font& font);
int32_t TW_reserved33(TW_Buffer& b, int32_t twoBytes);
int32_t TW_legacyUtfText(TW_Buffer& b, TW_Point p, std::string_view text);
// Element 35 with its mark byte (0xFF ends the page; any other byte is a bad end element).
int32_t TW_end(TW_Buffer& b, int32_t mark = 0xFF);
int32_t TW_extension(TW_Buffer& b, const TW_ExtBlock& block);
