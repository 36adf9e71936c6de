// The TEQ page reader: primitive codings, the status rules of the element loop, and pages parsed end
// to end against a recording painter loader. Every page is built by the TEQ page writer and read
// from the RAM disk through the stream layer.
#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"
#include "engine/view/vm.h"
#include "graphics/draw.h"
#include "graphics/font.h"
#include "graphics/gw.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "tests/support/engine_env.h"
#include "tests/support/teq_ramdisk.h"
#include "tests/support/teq_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the recording loader saw at one painter element: its tag byte and the template state.
struct PainterSeen {
    int32_t tag;
    // A copy, because the parser goes on changing the one template after the painter has been
    // read.
    PageObject state;
};
// Filled by recordPainter in page order. SetUp empties it, and a test that parses several pages
// and counts painters must empty it between them.
std::vector<PainterSeen> s_painters;

// Stands in for the painter factory: reads a one-byte tag, keeps the template state and enters an
// object with it, as a class loader does.
void recordPainter(PageObject* pageTemplate, int32_t stream)
{
    // Takes exactly the one byte that the tests write for a painter. Reading more or less would
    // make the parser take the next element from the wrong place.
    int32_t tag = TeqIF_readByte(stream);
    s_painters.push_back({tag, *pageTemplate});
    int16_t id = -1;
    PageObject* object = OB_LoadObj(sizeof(PageObject), &id);
    if (object) {
        *object = *pageTemplate;
        // The copy above has overwritten the id with the template's -1, so the id given by
        // OB_LoadObj is set afterwards.
        object->id = id;
    }
}

// Fixture for the reader, whose state is global: error number, load mode, version, display factors
// and object table are all set to known values here. Tests either call single read functions on a
// few bytes opened with openHex, or build a page and run it through parse with recordPainter in
// place of the real painter loader.
class TeqReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CFG_setDefaults();
        MU_testDropArenas();
        MU_clearHeap1();
        RA_testReset();
        RA_init();
        FS_testReset();
        ERR_testReset();
        EE_resetObjectTable();
        s_painters.clear();
        ViewState* v = VM_view();
        // With factors of 1 coordinates arrive as they are stored. Tests of scaling set their own
        // factors after this.
        v->displayFactorX = 1.0f;
        v->displayFactorY = 1.0f;
        v->currentScaleFactor = 1.0f;
        v->dialogKind = 0;
        TeqReaderState* teq = TeqIF_state();
        teq->teq_errno = 0;
        teq->loadMode = TEQIF_LOAD_PAGE;
        teq->teqPath = "page.teq";
        teq->editorVersion = 105;
        TeqIF_setPainterLoader(recordPainter);
        DRAW_setScreenSize(640, 480);
    }
    void TearDown() override
    {
        // The stream is closed before the remaining state is put back, as a test leaves its last
        // one open.
        closeStream();
        TeqIF_setPainterLoader(nullptr);
        TeqIF_state()->loadMode = TEQIF_LOAD_PAGE;
        EE_resetObjectTable();
        VM_view()->displayFactorX = 1.0f;
        VM_view()->displayFactorY = 1.0f;
        VM_view()->dialogKind = 0;
        PW_setClientSize(0, 0);
        CFG_setDefaults();
    }

    // The bytes of b as a RAM-disk file, opened for reading; the reader's version follows b.
    int32_t open(const TW_Buffer& b)
    {
        // Tests open one stream per case in a loop under the same file name, so the previous one
        // is closed first.
        closeStream();
        EXPECT_TRUE(TW_ok(b)) << b.fault;
        stream_ = TW_openFromRamDisk("page.teq", b.bytes.data(), b.bytes.size());
        EXPECT_GE(stream_, 0);
        // The read functions choose the coding of points and text items by this version. Tests
        // that call them directly have no page header that would set it.
        TeqIF_state()->editorVersion = b.version;
        TeqIF_state()->teq_errno = 0;
        return stream_;
    }
    // Opens just the given bytes: nothing is put in front, not even a version, so the first read
    // function called starts at the first byte.
    int32_t openHex(int32_t version, const char* hex)
    {
        TW_Buffer b = TW_newPart(version);
        TW_hexBytes(b, hex);
        return open(b);
    }
    // Runs a whole page. The stream stays open afterwards and is closed by the next open or by
    // TearDown.
    int32_t parse(const TW_Buffer& page)
    {
        int32_t s = open(page);
        return TeqIF_parse(s);
    }
    void closeStream()
    {
        // A stream number of -1 means none is open, which makes a second call do nothing.
        if (stream_ >= 0)
            FS_close(stream_);
        stream_ = -1;
    }

    int32_t stream_ = -1;
};

// ---- Primitive codings ----

struct VarIntCase {
    const char* hex;
    int32_t value;
    // The value alone cannot tell a stored 0 from a cut one, since both return 0. The error number
    // does.
    int32_t teqErrno;
    int32_t next; // the byte read after the value: where the next field starts (-1: end)
};

TEST_F(TeqReaderTest, VarIntsReadEveryForm)
{
    // The leading bits of the first byte give the length and its remaining bits the top of the
    // value. 81 02 is 1 * 256 + 2 = 258, and E1 02 03 04 keeps the 1 as its highest byte. From F0
    // on the value stands in four further bytes, FF alone is -1. The 55 behind each value shows
    // where reading stopped.
    const VarIntCase cases[] = {
        {"00 55", 0, 0, 0x55},
        {"7F 55", 127, 0, 0x55},
        {"81 02 55", 258, 0, 0x55},
        {"C0 01 02 55", 258, 0, 0x55},
        {"E1 02 03 04 55", 0x01020304, 0, 0x55},
        {"F0 12 34 56 78 55", 0x12345678, 0, 0x55},
        {"F7 FF FF FF FE 55", -2, 0, 0x55},    // low bits of the first byte ignored
        {"FA 00 55", 0, 0, 0x55},              // 11111xxx: one further byte, value 0
        {"FF 55", -1, 0, 0x55},
        {"81", 0, TEQIF_ERR_EOF, -1},          // end of stream inside
        {"F0 01 02", 0, TEQIF_ERR_EOF, -1},
        {"", 0, TEQIF_ERR_EOF, -1},
    };
    for (const VarIntCase& c : cases) {
        SCOPED_TRACE(c.hex);
        int32_t s = openHex(105, c.hex);
        EXPECT_EQ(TeqIF_readVarInt(s), c.value);
        // Compared before the extra read below, so it is the status of the value itself and not of
        // reaching the end.
        EXPECT_EQ(TeqIF_state()->teq_errno, c.teqErrno);
        EXPECT_EQ(TeqIF_readByte(s), c.next);
    }
}

TEST_F(TeqReaderTest, Int32AndColours)
{
    // A four-byte integer with its high byte first, a colour in the order R, G, B, and two bytes
    // that are too few for another integer.
    int32_t s = openHex(105, "80 00 00 01 FF 80 01 12 34");
    EXPECT_EQ(TeqIF_readInt32(s), static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(TeqIF_readRgb(s), 0x0180FF); // R FF, G 80, B 01 -> 0x00BBGGRR
    EXPECT_EQ(TeqIF_readInt32(s), 0);      // two bytes left
    s = openHex(105, "12 34");
    // An incomplete colour gives -1, which no colour of three bytes can equal.
    EXPECT_EQ(TeqIF_readRgb(s), -1);
}

struct PointCase {
    const char* what;
    int32_t version;
    const char* hex;
    float fx, fy;
    // The number of bytes taken from the stream, which is also what TeqIF_readPoint returns.
    int32_t bytes;
    int16_t x, y;
};

TEST_F(TeqReaderTest, PointsReadEveryCodingAndScale)
{
    // Behind two flag bits the three-byte form holds 11 bits each of x and y: 0A 00 F0 is 320 and
    // 240. Each extension byte adds a sign and seven higher bits: with 82 03, x = -(32 + 2 * 2048)
    // = -4128 and y = 1 + 3 * 2048 = 6145. The long form has 15 bits each. Limits apply to the
    // magnitude before scaling, and the scaled result is truncated towards zero and held within 16
    // bits, as in 6145 * 0.3 = 1843.
    const PointCase cases[] = {
        {"old coding", 104, "0A 00 F0", 1.0f, 1.0f, 3, 320, 240},
        {"old coding ignores the new flags", 104, "C1 00 01", 1.0f, 1.0f, 3, 32, 1},
        {"new short form", 105, "0A 00 F0", 1.0f, 1.0f, 3, 320, 240},
        {"short form with extension", 105, "81 00 01 82 03", 1.0f, 1.0f, 5, -4128, 6145},
        {"extension limited to 0x7FFF", 105, "BF FF FF 7F FF", 1.0f, 1.0f, 5, 0x7FFF, -0x7FFF},
        {"long form", 105, "40 01 80 05", 1.0f, 1.0f, 4, 3, 5},
        {"long form with two ignored bytes", 105, "C0 01 80 05 AB CD", 1.0f, 1.0f, 6, 3, 5},
        {"scaled and truncated", 105, "81 00 01 82 03", 0.5f, 0.3f, 5, -2064, 1843},
        {"scaled negative towards zero", 105, "80 18 05 80 00", 0.5f, 1.0f, 5, -1, 5},
        {"scaled up saturates", 105, "81 00 01 FF 7F", 4.0f, 4.0f, 5, -32768, 32767},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t s = openHex(c.version, c.hex);
        // Set after opening and before reading, because the factors are applied while the point is
        // read.
        VM_view()->displayFactorX = c.fx;
        VM_view()->displayFactorY = c.fy;
        int16_t x = 0;
        int16_t y = 0;
        EXPECT_EQ(TeqIF_readPoint(s, &x, &y), c.bytes);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        // Nothing may be left over: a byte still in the stream would be taken as the start of the
        // next field.
        EXPECT_EQ(TeqIF_readByte(s), -1);
    }
}

TEST_F(TeqReaderTest, IncompletePointsChangeNothing)
{
    // One cut for each form, and an empty stream. In "C0 01 80 05 AB" both coordinates are
    // complete and an ignored byte is missing, yet the point still counts as not read.
    for (const char* hex : {"0A 00", "81 00 01 82", "40 01 80", "C0 01 80 05 AB", ""}) {
        SCOPED_TRACE(hex);
        int32_t s = openHex(105, hex);
        // Start values that no case contains, so that a partial write would show.
        int16_t x = 7;
        int16_t y = 9;
        EXPECT_EQ(TeqIF_readPoint(s, &x, &y), 0);
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, 9);
    }
}

TEST_F(TeqReaderTest, StringsCutToTheBufferStayInStep)
{
    // Marker bytes stand behind the strings that are too long. They are found only if the reader
    // skips the characters that did not fit.
    TW_Buffer b = TW_newPart(105);
    TW_shortString(b, "Hello, world");
    TW_byte(b, 0x55);
    TW_utfString(b, "A long UTF name that does not fit");
    TW_byte(b, 0x66);
    TW_shortString(b, "");
    TW_utfString(b, "abc");
    TW_byte(b, 0x77);
    int32_t s = open(b);

    char small[6];
    // The size given here includes the terminator, so 6 leaves room for five characters.
    EXPECT_EQ(TeqIF_readString(s, small, sizeof small), 5);
    EXPECT_STREQ(small, "Hello");
    EXPECT_EQ(TeqIF_readByte(s), 0x55);
    char name[9];
    // The limit given here does not include the terminator: 8 characters need a buffer of 9 bytes.
    EXPECT_EQ(TeqIF_readUtf(s, 8, name), 8);
    EXPECT_STREQ(name, "A long U");
    EXPECT_EQ(TeqIF_readByte(s), 0x66); // the rest of the long string was consumed
    EXPECT_EQ(TeqIF_readString(s, small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    char* text = TeqIF_allocUtf(s, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(TeqIF_readByte(s), 0x77);
    EXPECT_EQ(TeqIF_state()->teq_errno, 0);
}

TEST_F(TeqReaderTest, StringsEndingEarlyKeepWhatWasRead)
{
    // The length byte promises 5 characters and 2 follow. The caller gets those two, terminated,
    // and the message names the promised length.
    int32_t s = openHex(105, "05 41 42");
    char buffer[16];
    EXPECT_EQ(TeqIF_readString(s, buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "AB");
    EXPECT_NE(std::strstr(ERR_lastMessage(), "EOF in TeqIF.readString() !\n unreached size 5 bytes"), nullptr);

    // A UTF string has a length of two bytes, high byte first: 00 04 announces four bytes, of
    // which two are there.
    s = openHex(105, "00 04 61 62");
    EXPECT_EQ(TeqIF_readUtf(s, 10, buffer), 2);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_NE(std::strstr(ERR_lastMessage(), "Reading UTF string failed;\n \"ab\""), nullptr);

    s = openHex(105, "00 04 61 62");
    // The allocating function hands out no partial text. It returns null when the characters are
    // cut short and, below, when the length itself is.
    EXPECT_EQ(TeqIF_allocUtf(s, 3), nullptr);
    s = openHex(105, "00");
    EXPECT_EQ(TeqIF_allocUtf(s, 3), nullptr);
}

// A block is a count followed by records of id, length and data, with the numbers coded as
// variable-length integers. In "two records" the first has id 7 and the data "ab", the second has
// id 81 2C = 256 + 44 = 300 and no data. An id of 0 or -1, a negative length or missing data ends
// the block with -1.
TEST_F(TeqReaderTest, ExtensionBlocksAndTextItems)
{
    struct Case {
        const char* what;
        int32_t version;
        std::string hex;
        int32_t result;
    } cases[] = {
        {"empty block", 105, "00", 0},
        {"two records", 105, "02 07 02 61 62 81 2C 00", 0},
        {"record id 0", 105, "01 00 00", -1},
        {"record id -1", 105, "01 FF 00", -1},
        {"negative length", 105, "01 05 F0 FF FF FF FE", -1},
        {"data cut short", 105, "01 05 03 61", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TW_Buffer b = TW_newPart(c.version);
        TW_hexBytes(b, c.hex);
        // The marker is added for good blocks only: after a failure the stream position is not
        // checked.
        if (c.result == 0)
            TW_byte(b, 0x55);
        int32_t s = open(b);
        EXPECT_EQ(TeqIF_skipExtBlock(s), c.result);
        if (c.result == 0) {
            EXPECT_EQ(TeqIF_readByte(s), 0x55);
        }
    }

    // Items with a UTF string and with a short string follow one another, the second with a filled
    // extension block. Only exact skipping of both leads to the marker.
    TW_Buffer items = TW_newPart(105);
    TW_TextItem utf = TW_makeTextItem("Hi");
    TW_TextItem shortWithBlock = TW_makeTextItem("Ho");
    shortWithBlock.utf = false;
    shortWithBlock.ext = TW_ExtBlock{{3, "xyz"}};
    TW_textItem(items, utf);
    TW_textItem(items, shortWithBlock);
    TW_byte(items, 0x55);
    int32_t s = open(items);
    EXPECT_EQ(TeqIF_skipTextItem(s), 0);
    EXPECT_EQ(TeqIF_skipTextItem(s), 0);
    EXPECT_EQ(TeqIF_readByte(s), 0x55);

    // A version 104 item ends differently from a new one, and opening this buffer switches the
    // reader to 104, so the same function has to skip it by the old layout.
    TW_Buffer old = TW_newPart(104);
    TW_TextItem oldItem = TW_makeTextItem("Hi");
    oldItem.oldTail = 0x0102;
    TW_textItem(old, oldItem);
    TW_byte(old, 0x55);
    s = open(old);
    EXPECT_EQ(TeqIF_skipTextItem(s), 0);
    EXPECT_EQ(TeqIF_readByte(s), 0x55);
}

// ---- Status rules of the element loop ----

std::string readAll(const std::string& path)
{
    // A file that does not exist gives an empty text. That is wanted here, as a page that loads
    // well may log nothing.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Adds a log file in a temporary directory of its own to the reader fixture, so that a test can
// compare what the parser logs as well as its result and error number.
class TeqStatusTest : public TeqReaderTest {
protected:
    void SetUp() override
    {
        // The base goes first: it loads the default configuration, which would otherwise overwrite
        // the log file name and debug level set below.
        TeqReaderTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/corvane-teq-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        savedAppDir_ = LF_appDir();
        LF_setAppDir(dir_.c_str());
        std::snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", "teq_log.txt");
        g_cfg.debug_level = 1;
        LOG_testReset();
        LOG_setVerbose(0);
        LOG_setEnabled(1);
    }
    void TearDown() override
    {
        // The log is reset and switched off before its directory is deleted.
        LOG_testReset();
        LOG_setEnabled(0);
        LF_setAppDir(savedAppDir_.c_str());
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        TeqReaderTest::TearDown();
    }
    // The log written since the last call.
    std::string takeLog()
    {
        // The log is reset before the file is read, and the file is removed after it. Each call
        // therefore returns just the entries of the case that ran before.
        LOG_testReset();
        std::string path = dir_ + "/teq_log.txt";
        std::string text = readAll(path);
        std::remove(path.c_str());
        return text;
    }

    std::string dir_;
    std::string savedAppDir_;
};

struct StatusCase {
    const char* what;
    const char* hex;
    int32_t result;
    int32_t teqErrno;
    // Null stands for a good load: the log then must not contain "Failed".
    const char* logged; // a text the log holds afterwards, or null
};

TEST_F(TeqStatusTest, StatusRules)
{
    // The first number is the version: 62 is 98, 63 is 99, 68 is 104, 69 is 105, and 81 00 is 256.
    // Versions 99, 104 and 105 are accepted here. The end element is 23 FF. Version 105 requires
    // it and fails without it, while a version 104 page ends with its stream and fails if the end
    // element appears.
    const StatusCase cases[] = {
        {"empty file", "", -1, TEQIF_ERR_EOF, "invalid editor version: 0\n teq_errno: 2\n"},
        {"first byte 0xFF", "FF", -1, 0, "TEQ file is empty, \"page.teq\""},
        {"version 98", "62 23 FF", -1, 0, "invalid editor version: 98\n"},
        {"version 256", "81 00 23 FF", -1, 0, "invalid editor version: 256\n"},
        {"version 105 with end element", "69 15 23 FF", 0, 0, nullptr},
        {"version 105 without end element", "69 15", -1, TEQIF_ERR_NO_END, "Failed to load TEQ file:\n page.teq"},
        {"version 105, bad end element", "69 23 00 15", -1, TEQIF_ERR_BAD_END, "Error -35: Failed to load TEQ file"},
        {"version 104 ends at the end of the stream", "68 15 05", 0, 0, nullptr},
        {"version 104 with end element", "68 15 23 FF", -1, TEQIF_END_SEEN, "Error 255: Failed to load TEQ file"},
        {"version 99", "63 04 15", 0, 0, nullptr},
        {"unknown element", "69 1A 23 FF", -1, TEQIF_ERR_FORMAT, "unknown element: H'1A\n"},
        {"unknown element 0", "69 00", -1, TEQIF_ERR_FORMAT, "unknown element: H'00\n"},
        {"bad extension element", "69 24 01 00 23 FF", -1, TEQIF_ERR_FORMAT, "Error 1: Failed to load TEQ file"},
        {"value cut by the end of the stream", "69 20 81", -1, TEQIF_ERR_EOF, "Error 2: Failed to load TEQ file"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The version belongs to the bytes of each case, so an unfinished part is used and not a
        // page that brings its own header.
        TW_Buffer b = TW_newPart(105);
        TW_hexBytes(b, c.hex);
        EXPECT_EQ(parse(b), c.result);
        EXPECT_EQ(TeqIF_state()->teq_errno, c.teqErrno);
        // The parsing mark must be cleared on the failing paths too, not just after a good page.
        EXPECT_EQ(TeqIF_state()->parsing, 0);
        // Taken for every case, even one that expects no text, because this also removes the file
        // before the next case.
        std::string log = takeLog();
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
        }
    }
}

// ---- Pages end to end ----

TEST_F(TeqReaderTest, PageParsedElementByElement)
{
    // Each numbered painter takes a snapshot of the template at its place in the page, so the test
    // can tell which elements changed the state and which did not. A tag that is missing or out of
    // order means that an element before it was read with the wrong length.
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 320, 240);
    TW_backgroundColor(page, {0xE0, 0xE0, 0xD0});
    TW_painterBytes(page, {1}); // the template as a parse starts it
    TW_lineColor(page, {0, 0, 255});
    TW_fillColor(page, {255, 255, 0});
    TW_lineStyle(page, 2);
    TW_lineWidth(page, 3);
    TW_painterBytes(page, {2});
    // Legacy elements are read and ignored; the state after them is unchanged.
    TW_legacyTwoPoints(page, 7, {1, 2}, {3, 4});
    TW_legacyPointList(page, {{1, 2}, {3, 4}}, 0x10002); // the low 16 bits count
    TW_legacyTextAt(page, 12, {1, 2}, "text");
    TW_legacyTextIn(page, 14, {1, 2}, {3, 4}, "text");
    TW_legacyShape20(page, {1, 2}, {3, 4}, 5, -1, {0, 0}, {0, 1});
    TW_legacyText24(page, {1, 2}, {3, 4}, {5, 6}, "t");
    TW_legacyText25(page, {1, 2}, {3, 4}, 0x1234, "t");
    TW_legacyUtfText(page, {1, 2}, "utf");
    TW_reserved33(page, 0xBEEF);
    TW_noOp(page);
    TW_extension(page, {{5, "xyz"}, {6, ""}});
    TW_layerPageName(page, TW_LAYER_BACKGROUND, "background.teq");
    // The name must be consumed to its end even though it is too long to keep, otherwise painter 3
    // would be read from the middle of it.
    TW_layerPageName(page, 7, std::string(300, 'n')); // longer than a page name
    TW_painterBytes(page, {3});
    TW_lineColor(page, {0, 0, 0});
    TW_fillOff(page);
    TW_frameOff(page);
    TW_font32(page, TW_makeFont("Arial", 1, 16));
    TW_painterBytes(page, {4});
    TW_fillOn(page);
    TW_frameOn(page);
    TW_painterBytes(page, {5});
    TW_end(page);

    // Parsing has to succeed before the snapshots mean anything, hence the assertion that ends the
    // test.
    ASSERT_EQ(parse(page), 0);
    EXPECT_EQ(TeqIF_state()->teq_errno, 0);
    EXPECT_EQ(TeqIF_state()->pageNominalWidth, 320);
    EXPECT_EQ(TeqIF_state()->pageNominalHeight, 240);
    EXPECT_EQ(GW_state()->pageWidth, 320);
    EXPECT_EQ(GW_state()->pageHeight, 240);
    // Stored as R, G, B and kept with blue highest: E0, E0, D0 becomes D0E0E0.
    EXPECT_EQ(static_cast<uint32_t>(GW_state()->backgroundColor), 0xD0E0E0u);

    // The exact count is asserted because fixed positions are indexed below.
    ASSERT_EQ(s_painters.size(), 5u);
    for (size_t i = 0; i < s_painters.size(); i++)
        EXPECT_EQ(s_painters[i].tag, static_cast<int32_t>(i + 1));
    const PageObject& first = s_painters[0].state;
    EXPECT_EQ(first.id, -1);
    EXPECT_EQ(first.fillColour, 0xFFFFFFu);
    EXPECT_EQ(first.lineColour, 0u);
    EXPECT_EQ(first.font, nullptr);
    EXPECT_EQ(first.stationId, 0);
    // 7 is the starting state with fill and frame on. After both are switched off 4 remains, and
    // switching both on again gives 7.
    EXPECT_EQ(first.flags, 7);
    EXPECT_EQ(first.lineStyle, 0);
    EXPECT_EQ(first.lineWidth, 1);
    // The snapshots before and after the legacy elements have to be equal, which shows that those
    // elements left the template alone.
    for (int k : {1, 2}) {
        const PageObject& p = s_painters[k].state;
        EXPECT_EQ(p.lineColour, 0xFF0000u);
        EXPECT_EQ(p.fillColour, 0x00FFFFu);
        EXPECT_EQ(p.lineStyle, 2);
        EXPECT_EQ(p.lineWidth, 3);
        EXPECT_EQ(p.flags, 7);
    }
    const PageObject& text = s_painters[3].state;
    EXPECT_EQ(text.lineColour, 0u);
    EXPECT_EQ(text.flags, 4);
    ASSERT_NE(text.font, nullptr);
    EXPECT_EQ(text.font->size, 16);
    EXPECT_EQ(text.font->style, 1);
    EXPECT_STREQ(text.font->name, "Arial");
    EXPECT_EQ(s_painters[4].state.flags, 7);
    // The font stays selected for later painters until another font element comes, and it is the
    // same table entry and not a second one.
    EXPECT_EQ(s_painters[4].state.font, text.font);

    ASSERT_EQ(OB_table()->count, 5);
    EXPECT_EQ(OB_table()->objects[3]->font, text.font);
    // Identifiers are given in loading order and match the position in the object table.
    EXPECT_EQ(OB_table()->objects[4]->id, 4);
}

TEST_F(TeqReaderTest, FontsReachTheFontTable)
{
    TW_Buffer page = TW_newPage(105);
    // This older font element takes a style and a size, and a style below 4 is kept as it is. The
    // newer element used below also keeps larger styles, such as 8 | 1 = 9.
    TW_font11(page, "Times New Roman", 2, 14);
    TW_painterBytes(page, {1});
    TW_font11(page, "Courier", 4, 10); // styles of 4 and more become 0
    TW_painterBytes(page, {2});
    TW_Font strike = TW_makeFont("Verdana", 8 | 1, 20);
    strike.utfName = false;
    TW_font32(page, strike);
    TW_painterBytes(page, {3});
    // A UTF name longer than the 32 characters kept: cut, and the next element still read.
    TW_Font longName = TW_makeFont(std::string(40, 'F'), 2, 12);
    longName.ext = TW_ExtBlock{{9, "ab"}};
    TW_font32(page, longName);
    // A colour directly behind the long name and its extension block: painter 4 sees it only if
    // both were skipped to their ends.
    TW_fillColor(page, {1, 2, 3});
    TW_painterBytes(page, {4});
    TW_end(page);

    // A background page keeps the display factors of its page: font heights are scaled by y.
    TeqIF_state()->loadMode = TEQIF_LOAD_BACKGROUND;
    // The two factors differ, so using the wrong one shows at once: 14 * 0.5 = 7, while the x
    // factor would give 42. A name is cut to 31 characters and a terminator.
    VM_view()->displayFactorX = 3.0f;
    VM_view()->displayFactorY = 0.5f;
    ASSERT_EQ(parse(page), 0);
    ASSERT_EQ(s_painters.size(), 4u);
    struct Expected {
        int16_t size, style;
        std::string name;
    } expected[] = {{7, 2, "Times New Roman"}, {5, 0, "Courier"}, {10, 9, "Verdana"},
                    {6, 2, std::string(31, 'F')}};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const FontEntry* font = s_painters[i].state.font;
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->size, expected[i].size);
        EXPECT_EQ(font->style, expected[i].style);
        EXPECT_EQ(std::string(font->name), expected[i].name);
    }
    EXPECT_EQ(s_painters[3].state.fillColour, 0x030201u);
}

TEST_F(TeqReaderTest, FontElementsCutShortFail)
{
    // The bytes stop in different places after the one-letter name 41. The result is the format
    // error, not the end-of-stream error that the status test expects for a font element cut
    // inside its first value.
    for (const char* hex : {"69 0B 01 41", "69 0B 01 41 01", "69 20 40 0C 01 41 01 00 00"}) {
        SCOPED_TRACE(hex);
        TW_Buffer b = TW_newPart(105);
        TW_hexBytes(b, hex);
        EXPECT_EQ(parse(b), -1);
        // The element loop stops here, so no painter or end element is looked for after a damaged
        // font.
        EXPECT_EQ(TeqIF_state()->teq_errno, TEQIF_ERR_FORMAT);
    }
}

struct LineWidthCase {
    int32_t width;
    float fx, fy;
    // The width after multiplying by the smaller of fx and fy and truncating. A positive width
    // does not fall below 1, 0 remains 0, and 255 is the upper limit.
    int32_t expected;
};

TEST_F(TeqReaderTest, LineWidthFollowsTheSmallerFactor)
{
    const LineWidthCase cases[] = {
        {2, 0.4f, 0.6f, 1}, // 0.8 truncated to 0, raised to 1
        {5, 0.6f, 0.4f, 2},
        {3, 1.0f, 1.0f, 3},
        {3, 2.0f, 3.0f, 6},
        {0, 0.5f, 0.5f, 0},
        {200, 2.0f, 2.0f, 255},
    };
    for (const LineWidthCase& c : cases) {
        SCOPED_TRACE(c.width);
        // Each round expects exactly one painter, so the snapshot of the previous round is
        // removed.
        s_painters.clear();
        TW_Buffer page = TW_newPage(105);
        TW_lineWidth(page, c.width);
        TW_painterBytes(page, {1});
        TW_end(page);
        // An overlay is drawn with the factors of its page, and this page has no size element, so
        // the factors set below are still in force when the line width is read.
        TeqIF_state()->loadMode = TEQIF_LOAD_OVERLAY;
        VM_view()->displayFactorX = c.fx;
        VM_view()->displayFactorY = c.fy;
        ASSERT_EQ(parse(page), 0);
        ASSERT_EQ(s_painters.size(), 1u);
        EXPECT_EQ(s_painters[0].state.lineWidth, c.expected);
    }
}

struct FitCase {
    const char* what;
    // 1 shows the page unscaled, 0 uses one factor for both axes, and -1 lets each axis fill the
    // view on its own.
    float scaleFactor;
    int32_t pageW, pageH, viewW, viewH;
    float fx, fy;
    int32_t screenW, screenH;
};

TEST_F(TeqReaderTest, PageSizeFitsTheView)
{
    // Best fit takes the smaller ratio: 800 / 320 = 2.5 and 480 / 240 = 2 give 2, so the page
    // becomes 640 by 480. Stretch keeps both ratios, 2.5 and 300 / 240 = 1.25. A page or view
    // without area falls back to factors of 1, as there is no ratio to form.
    const FitCase cases[] = {
        {"unscaled", 1.0f, 320, 240, 800, 600, 1.0f, 1.0f, 320, 240},
        {"best fit", 0.0f, 320, 240, 800, 480, 2.0f, 2.0f, 640, 480},
        {"best fit, narrow view", 0.0f, 400, 200, 200, 480, 0.5f, 0.5f, 200, 100},
        {"stretch", -1.0f, 320, 240, 800, 300, 2.5f, 1.25f, 800, 300},
        {"best fit, page without area", 0.0f, 0, 240, 800, 480, 1.0f, 1.0f, 0, 240},
        {"stretch, view without area", -1.0f, 320, 240, 0, 0, 1.0f, 1.0f, 320, 240},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Factors of an earlier page are reset by the page size element.
        VM_view()->displayFactorX = 0.25f;
        VM_view()->displayFactorY = 0.25f;
        VM_view()->currentScaleFactor = c.scaleFactor;
        // View size and scale mode must be known before parsing, because the page size element
        // computes the factors as it is read.
        PW_setClientSize(c.viewW, c.viewH);
        TW_Buffer b = TW_newPage(105);
        TW_pageSize(b, c.pageW, c.pageH);
        TW_end(b);
        ASSERT_EQ(parse(b), 0);
        EXPECT_FLOAT_EQ(VM_view()->displayFactorX, c.fx);
        EXPECT_FLOAT_EQ(VM_view()->displayFactorY, c.fy);
        // The nominal size stays as stored in the page, while the page size checked below is the
        // scaled one.
        EXPECT_EQ(TeqIF_state()->pageNominalWidth, c.pageW);
        EXPECT_EQ(TeqIF_state()->pageNominalHeight, c.pageH);
        EXPECT_EQ(GW_state()->pageWidth, c.screenW);
        EXPECT_EQ(GW_state()->pageHeight, c.screenH);
    }
}

TEST_F(TeqReaderTest, DialogPagesKeepTheirSizeAndEnlargeThePage)
{
    struct Case {
        const char* what;
        int32_t kind;
        int32_t w, h;
        float fx, fy;
        // The dialog size after scaling: the keypad case gives 300 * 0.5 = 150 and 1000 * 0.6 =
        // 600.
        int16_t dialogW, dialogH;
        // The page size afterwards. It grows in a direction where the dialog is larger and never
        // shrinks in these cases: 150 by 600 on 640 by 480 gives 640 by 600.
        int32_t screenW, screenH;
    } cases[] = {
        {"fits", 104, 320, 100, 1.0f, 1.0f, 320, 100, 640, 480},
        {"wider than the page", 105, 800, 100, 1.0f, 1.0f, 800, 100, 800, 480},
        {"keypad, scaled", TEQIF_DIALOG_KEYPAD, 300, 1000, 0.5f, 0.6f, 150, 600, 640, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again in each round, because a large dialog of the round before has enlarged the
        // page.
        DRAW_setScreenSize(640, 480);
        TeqIF_state()->loadMode = TEQIF_LOAD_DIALOG;
        TeqIF_state()->pageNominalWidth = 640;
        VM_view()->dialogKind = c.kind;
        VM_view()->displayFactorX = c.fx;
        VM_view()->displayFactorY = c.fy;
        TW_Buffer b = TW_newPage(105);
        TW_pageSize(b, c.w, c.h);
        TW_end(b);
        ASSERT_EQ(parse(b), 0);
        const TeqReaderState* teq = TeqIF_state();
        EXPECT_EQ(teq->dialogWidth, c.dialogW);
        EXPECT_EQ(teq->dialogHeight, c.dialogH);
        EXPECT_EQ(teq->dialogOffsetX, 0);
        EXPECT_EQ(teq->dialogOffsetY, 0);
        EXPECT_EQ(teq->pageNominalWidth, 640); // a dialog leaves the page's nominal size alone
        // The keypad has a size of its own in the reader state, filled in addition to the general
        // dialog size.
        if (c.kind == TEQIF_DIALOG_KEYPAD) {
            EXPECT_EQ(teq->keypadWidth, c.dialogW);
            EXPECT_EQ(teq->keypadHeight, c.dialogH);
        }
        EXPECT_FLOAT_EQ(VM_view()->displayFactorX, c.fx); // not reset for a dialog
        EXPECT_EQ(GW_state()->pageWidth, c.screenW);
        EXPECT_EQ(GW_state()->pageHeight, c.screenH);
    }
}

TEST_F(TeqReaderTest, BackgroundColourByLoadMode)
{
    for (int32_t mode : {TEQIF_LOAD_BACKGROUND, TEQIF_LOAD_OVERLAY, TEQIF_LOAD_PAGE}) {
        SCOPED_TRACE(mode);
        // White before every parse, so a background or overlay file that wrongly sets its own
        // colour is noticed. Only a page load turns 10, 20, 30 into 302010.
        DRAW_setBackground(0xFFFFFF);
        TeqIF_state()->loadMode = static_cast<uint8_t>(mode);
        TW_Buffer b = TW_newPage(105);
        TW_backgroundColor(b, {0x10, 0x20, 0x30});
        TW_end(b);
        ASSERT_EQ(parse(b), 0);
        EXPECT_EQ(static_cast<uint32_t>(GW_state()->backgroundColor), mode == TEQIF_LOAD_PAGE ? 0x302010u : 0xFFFFFFu);
    }
}

TEST_F(TeqReaderTest, OldPagesUseTheOldCodings)
{
    // No end element is written: a version 104 page is complete when its stream ends.
    TW_Buffer page = TW_newPage(104);
    TW_pageSize(page, 320, 240);
    TW_layerPageName(page, TW_LAYER_OVERLAY, "overlay.teq");
    TW_fillColor(page, {9, 8, 7});
    TW_painterBytes(page, {1});
    ASSERT_EQ(parse(page), 0);
    EXPECT_EQ(TeqIF_state()->pageNominalWidth, 320);
    EXPECT_EQ(TeqIF_state()->pageNominalHeight, 240);
    ASSERT_EQ(s_painters.size(), 1u);
    // The painter stands behind a page name in the old coding, so the right colour also shows that
    // the name was consumed completely.
    EXPECT_EQ(s_painters[0].state.fillColour, 0x070809u);
}

// ---- Scale and registration helpers ----

TEST_F(TeqReaderTest, ScaleHelpers)
{
    VM_view()->displayFactorX = 0.5f;
    VM_view()->displayFactorY = 3.0f;
    struct Case {
        int32_t which;
        int16_t value, expected;
    } cases[] = {
        {TEQIF_SCALE_X, 101, 50}, {TEQIF_SCALE_Y, 101, 303},   {TEQIF_SCALE_MIN, -101, -50},
        {TEQIF_SCALE_MAX, 101, 303}, {TEQIF_SCALE_Y, 20000, 32767}, {TEQIF_SCALE_Y, -20000, -32768},
        {7, 101, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        int16_t v = c.value;
        TeqIF_scale(c.which, &v);
        EXPECT_EQ(v, c.expected);
    }
    // A selector of 0 asks about both axes together. It turns to 0 below once neither factor
    // differs from 1.
    EXPECT_EQ(TeqIF_isScaled(0), 1);
    EXPECT_EQ(TeqIF_isScaled(TEQIF_SCALE_X), 1);
    VM_view()->displayFactorX = 1.0f;
    EXPECT_EQ(TeqIF_isScaled(TEQIF_SCALE_X), 0);
    EXPECT_EQ(TeqIF_isScaled(TEQIF_SCALE_Y), 1);
    VM_view()->displayFactorY = 1.0f;
    EXPECT_EQ(TeqIF_isScaled(0), 0);
}

TEST_F(TeqReaderTest, PpoNamesLongerThanTheBufferAreRefused)
{
    std::string text = std::string(300, 'P') + ";rest";
    // The second argument counts the characters taken from the text. 255 is the longest accepted
    // name, 256 is refused with -1, and a count of 0 returns 0.
    EXPECT_EQ(TeqIF_registerPpoName(text.c_str(), 256), -1);
    EXPECT_EQ(TeqIF_registerPpoName(text.c_str(), 0), 0);
    EXPECT_NE(TeqIF_registerPpoName(text.c_str(), 255), -1);
    // The name is a part of a longer text: the count of 4 picks Temp out of it without needing a
    // terminator.
    EXPECT_NE(TeqIF_registerPpoName("Temp;x", 4), -1);
}

TEST_F(TeqReaderTest, TemplateStartsEveryParseAfresh)
{
    // The starting values are first checked on a template made directly, then through two parses
    // in a row.
    PageObject* t = OB_NewTemplate();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, -1);
    EXPECT_EQ(t->fillColour, 0xFFFFFFu);
    EXPECT_EQ(t->flags, 7);
    EXPECT_EQ(t->lineWidth, 1);
    EXPECT_EQ(t->notify, nullptr);

    TW_Buffer first = TW_newPage(105);
    // Changes the template and loads no painter, so the single snapshot checked at the end belongs
    // to the second page. Fill off or a width of 4 there would mean that state was carried over
    // between pages.
    TW_fillOff(first);
    TW_lineWidth(first, 4);
    TW_end(first);
    ASSERT_EQ(parse(first), 0);
    TW_Buffer second = TW_newPage(105);
    TW_painterBytes(second, {1});
    TW_end(second);
    ASSERT_EQ(parse(second), 0);
    ASSERT_EQ(s_painters.size(), 1u);
    EXPECT_EQ(s_painters[0].state.flags, 7);
    EXPECT_EQ(s_painters[0].state.lineWidth, 1);
}

} // namespace
