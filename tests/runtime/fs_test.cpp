// Stream layer: byte-order marks, decoding per handle, readln, memory streams, range dispatch with
// fake back ends, the open fallbacks and the download writers.
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/ramdisk.h"
#include "engine/view/url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Drives the stream layer through its public calls and checks what comes back: decoded characters,
// lines, handle numbers, close results and the last error text. The fixture gives each test a new
// temporary folder that serves as both application and local base folder, and resets the RAM disk,
// stream and error state around it, because all of these are process-wide. Test input enters
// either through a RAM-disk helper or as a real file in that folder. A derived fixture adds
// recording fake back ends, so tests can see which handle range a call was routed to and with
// which arguments. Those fakes are plain functions that share one state object, which exists only
// while such a test runs.
class FsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/corvane-fs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = std::string(tmpl) + "/";
        // The configuration and both folders are process-wide, so their old values are kept here
        // and put back in TearDown. They must be read before the lines below overwrite them.
        saved_ = g_cfg;
        savedAppDir_ = LF_appDir();
        savedBaseDir_ = LF_localBaseDir();
        LF_setAppDir(dir_.c_str());
        LF_setLocalBaseDir(dir_.c_str());
        g_cfg.debug_level = 0;
        g_cfg.mem_ramdisk_kb = 64;
        LOG_setEnabled(0);
        ERR_testReset();
        FS_testReset();
        RA_testReset();
        // Undone again in TearDown, because a test may load its own code page and that would
        // change how later tests decode 8-bit text.
        CP_initCp1252Table();
    }
    void TearDown() override
    {
        RA_testReset();
        FS_testReset();
        CP_initCp1252Table();
        // Starts at 1 because valid local handles do. Slots that a failed test left open are
        // closed here, before the folder holding their files is removed.
        for (int i = 1; i < LF_SLOT_COUNT; ++i)
            LF_closeSlot(i);
        ERR_testReset();
        g_cfg = saved_;
        LF_setAppDir(savedAppDir_.c_str());
        LF_setLocalBaseDir(savedBaseDir_.c_str());
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Creates or replaces a RAM-disk file. The handle is closed at the end, since a file still
    // open for writing cannot be opened for reading.
    static void put(const char* name, const std::string& content)
    {
        int h = RA_open(name, "w");
        ASSERT_GE(h, RA_HANDLE_BASE);
        ASSERT_EQ(RA_write(h, content.data(), static_cast<int32_t>(content.size())),
                  static_cast<int32_t>(content.size()));
        RA_close(h);
    }
    void writeLocal(const std::string& name, const std::string& content)
    {
        std::ofstream out(dir_ + name, std::ios::binary);
        out << content;
    }
    // Collects decoded characters up to and including the first negative one, so an expected list
    // for a stream read to its end finishes with -1. The limit of 8 stops a decoder that never
    // reports the end; the longest rows need 7 entries.
    static std::vector<int32_t> chars(int32_t h, int max = 8)
    {
        std::vector<int32_t> out;
        for (int k = 0; k < max; ++k) {
            int32_t c = FS_readChar(h);
            out.push_back(c);
            if (c < 0)
                break;
        }
        return out;
    }
    static int overflowReported() { return std::strstr(ERR_lastMessage(), "buffer OVF in readln()!") != nullptr; }

    std::string dir_;
    ConfigBlock saved_;
    std::string savedAppDir_;
    std::string savedBaseDir_;
};

TEST_F(FsTest, ByteOrderMarksInTextAndByteModes)
{
    struct Row {
        std::string bytes;
        const char* mode;
        int encoding;
        std::vector<int32_t> expected;
    };
    // The literal is split after the mark because a hex escape takes as many hex digits as follow,
    // and 'A' is one of them.
    const std::string utf8 = "\xEF\xBB\xBF" "A\xC3\xA4";
    // The length is given explicitly because the text contains zero bytes, which would otherwise
    // end it early: 2 bytes of mark and two 2-byte units make 6.
    const std::string le("\xFF\xFE" "A\0\n\0", 6);
    const std::string be("\xFE\xFF\0A\0\n", 6);
    // The same bytes appear with "rt" and "rb" to show that only text mode consumes the mark. In
    // the surrogate row the units are D83D, DE00 and 20AC; each half of the pair becomes its own
    // '?', and the third unit is read normally. A broken UTF-8 sequence ends the stream, so even
    // the 'a' after a stray continuation byte is not delivered.
    const Row rows[] = {
        {utf8, "rt", FS_ENC_UTF8, {'A', 0xE4, -1}},
        {utf8, "rb", FS_ENC_8BIT, {0xEF, 0xBB, 0xBF, 'A', 0xC3, 0xA4, -1}},
        {le, "rt", FS_ENC_UTF16LE, {'A', '\n', -1}},
        {le, "rb", FS_ENC_8BIT, {0xFF, 0xFE, 'A', 0, '\n', 0, -1}},
        {be, "rt", FS_ENC_UTF16BE, {'A', '\n', -1}},
        {"AB", "rt", FS_ENC_8BIT, {'A', 'B', -1}},
        {"\xEF\xBB" "A", "rt", FS_ENC_8BIT, {0xEF, 0xBB, 'A', -1}}, // no whole mark: from the first byte
        {"\xFF", "rt", FS_ENC_8BIT, {0xFF, -1}},
        {std::string("\xFF\xFE" "A\0B", 5), "rt", FS_ENC_UTF16LE, {'A', -1}}, // odd trailing byte
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE\xAC\x20", 8), "rt", FS_ENC_UTF16LE, {'?', '?', 0x20AC, -1}},
        {"\xEF\xBB\xBF\xE2\x82", "rt", FS_ENC_UTF8, {-1}}, // the end inside a sequence
        {"\xEF\xBB\xBF\x80" "a", "rt", FS_ENC_UTF8, {-1}}, // a continuation byte as lead
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " row of " + std::to_string(row.bytes.size()) + " bytes");
        put("t.txt", row.bytes);
        int32_t h = FS_open("t.txt", row.mode);
        ASSERT_GE(h, FS_RAM_FIRST);
        EXPECT_EQ(FS_encoding(h), row.encoding);
        EXPECT_EQ(chars(h), row.expected);
        FS_close(h);
        // Closing puts the handle's encoding back to 8-bit, so the next stream given the same
        // number does not inherit it.
        EXPECT_EQ(FS_encoding(h), FS_ENC_8BIT);
        // Each row rewrites the same file name, so entry 0 is the one to check; mode 0 means that
        // it is no longer open.
        EXPECT_EQ(RA_entry(0)->mode, 0);
    }

    // A local file is detected the same way.
    writeLocal("local.txt", utf8);
    // The name is not in the RAM disk, so the open falls through to the local folder and yields a
    // handle below the RAM-disk range.
    int32_t h = FS_open("local.txt", "rt");
    ASSERT_GE(h, 1);
    ASSERT_LT(h, FS_RAM_FIRST);
    EXPECT_EQ(chars(h), (std::vector<int32_t>{'A', 0xE4, -1}));
    FS_close(h);
    EXPECT_EQ(LF_slot(h), nullptr);
}

TEST_F(FsTest, EncodingIsKeptPerHandle)
{
    put("wide.txt", std::string("\xFF\xFE" "a\0b\0c\0", 8));
    put("plain.txt", "xyz");
    // Reads one character, then disturbs the layer with an 8-bit text stream and a memory stream.
    // If the encoding were one shared setting, the next read here would deliver single bytes
    // instead of 'b'.
    int32_t wide = FS_open("wide.txt", "rt");
    EXPECT_EQ(FS_readChar(wide), 'a');
    // Opening and closing other streams leaves the first one's decoding alone.
    int32_t plain = FS_open("plain.txt", "rt");
    EXPECT_EQ(FS_readChar(plain), 'x');
    FS_close(plain);
    int32_t mem = FS_memOpen("m");
    FS_memClose(mem);
    EXPECT_EQ(FS_readChar(wide), 'b');
    EXPECT_EQ(FS_readChar(wide), 'c');
    EXPECT_EQ(FS_readChar(wide), -1);
    FS_close(wide);
}

TEST_F(FsTest, ReadlnTable)
{
    // The code page maps 0x81 to no character (entry 0).
    writeLocal("cp.txt", "# test page\n81;0\n");
    ASSERT_EQ(CP_loadCodepageFile("cp.txt"), 0);

    struct Row {
        std::string bytes;
        int32_t size;
        std::vector<std::string> lines; // lines read one after the other
        // Set only when a line was ended by the end of the stream. "abc\n" therefore leaves it 0
        // although nothing follows, while the unfinished "def" sets it to 1.
        int32_t endAfter;               // the end flag after the last line
        int overflow;                   // the first line reported an overflow
    };
    const std::string bom = "\xEF\xBB\xBF";
    // With size 8 an 8-bit stream can store 7 bytes plus the terminator, while a UTF-8 stream
    // stops at 5. "abcdefg" fills exactly 7 bytes and is reported although no character is lost;
    // "abcdef" stays below the limit and is not. In the row with E4, six bytes are stored, the
    // 2-byte form does not fit in the one left, and the 'g' after it is dropped too. A 4-byte
    // UTF-8 sequence gives a single '?'.
    const Row rows[] = {
        {"abc\r\ndef", 16, {"abc", "def"}, 1, 0},
        {"abc\n", 16, {"abc"}, 0, 0},
        {"one\n\ntwo\r\n", 16, {"one", "", "two"}, 0, 0},
        {"abcdefghij\nk\n", 8, {"abcdefg", "k"}, 0, 1},         // 8-bit: 7 stored, rest consumed
        {bom + "abcdefghij\nk\n", 8, {"abcde", "k"}, 0, 1},     // UTF-8: 8 - 1 - 2
        {"abcdefg\n", 8, {"abcdefg"}, 0, 1},                    // reaching the usable length reports
        {"abcdef\r\n", 8, {"abcdef"}, 0, 0},
        {"\x80\xE4x\x81y", 32, {"\xE2\x82\xAC\xC3\xA4x?y"}, 1, 0}, // through the code page
        {std::string("a\0b\n", 4), 32, {"a?b"}, 0, 0},
        {"abcdef\xE4g\n", 8, {"abcdef"}, 0, 1},                 // no room for a 2-byte form: cut there
        {bom + "\xE2\x82\xAC\xF0\x9F\x98\x80!\n", 32, {"\xE2\x82\xAC?!"}, 0, 0},
        {std::string("\xFF\xFE" "A\0\xE4\0\r\0\n\0B\0", 12), 32, {"A\xC3\xA4", "B"}, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines[0]);
        put("l.txt", row.bytes);
        int32_t h = FS_open("l.txt", "rt");
        ASSERT_GE(h, 0);
        int32_t endFlag = 0;
        for (size_t k = 0; k < row.lines.size(); ++k) {
            // Clears the last message so that an overflow reported for an earlier line or row is
            // not counted for this one.
            ERR_testReset();
            char buffer[64];
            // Filled with a non-zero byte so that the check of buffer[n] proves that readln wrote
            // the terminator itself.
            std::memset(buffer, 'Z', sizeof buffer);
            int32_t n = readln(h, buffer, row.size, &endFlag);
            EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), row.lines[k]);
            EXPECT_EQ(buffer[n], '\0');
            if (k == 0) {
                EXPECT_EQ(overflowReported(), row.overflow);
            }
        }
        EXPECT_EQ(endFlag, row.endAfter);
        FS_close(h);
    }
}

TEST_F(FsTest, ReadlnMeasuresWithoutABuffer)
{
    put("m.txt", "\xEF\xBB\xBF\xC3\xA4" "bc\nxy");
    int32_t h = FS_open("m.txt", "rt");
    int32_t endFlag = 0;
    // Characters are counted, not bytes: the first one takes two bytes in the file but adds 1.
    // Unlike a read into a buffer, the count includes the line end, so the last line, which has
    // none, gives just 2.
    EXPECT_EQ(readln(h, nullptr, 0, &endFlag), 4); // three characters and the '\n'
    EXPECT_EQ(endFlag, 0);
    EXPECT_EQ(readln(h, nullptr, 0, &endFlag), 2);
    EXPECT_EQ(endFlag, 1);
    FS_close(h);
}

// Allocator whose calls fail once a budget is used up.
int g_allocBudget = 0;
int g_frees = 0;
void* budgetAlloc(size_t size)
{
    if (g_allocBudget <= 0)
        return nullptr;
    --g_allocBudget;
    return std::malloc(size);
}
void countingFree(void* p)
{
    ++g_frees;
    std::free(p);
}

TEST_F(FsTest, MemoryStreamsReadTheirChunksInOrder)
{
    // There is room for two memory streams; the third open returns 0, which is the failure value
    // here and not a handle. Closing a handle from another range is refused with -1.
    EXPECT_EQ(FS_memOpen(nullptr), FS_MEM_FIRST);
    EXPECT_EQ(FS_memOpen("t"), FS_MEM_FIRST + 1);
    EXPECT_EQ(FS_memOpen("u"), 0);
    EXPECT_EQ(FS_memClose(FS_MEM_FIRST + 1), 0);
    EXPECT_EQ(FS_memClose(FS_RAM_FIRST), -1);

    MemStream* m = FS_memStream(FS_MEM_FIRST);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(FS_memAppendChunk(m, "ab", 2), nullptr); // no allocator yet
    g_allocBudget = 100;
    g_frees = 0;
    m->alloc = budgetAlloc;
    m->free = countingFree;
    EXPECT_NE(FS_memAppendChunk(m, "ab", 2), nullptr);
    EXPECT_NE(FS_memAppendChunk(m, "cde", 3), nullptr);
    // An empty chunk is refused and adds nothing, so the total stays 2 + 3 = 5.
    EXPECT_EQ(FS_memAppendChunk(m, "x", 0), nullptr);
    EXPECT_EQ(m->total, 5);

    char buffer[16];
    // A read never crosses a chunk boundary: 10 bytes are asked for, but the first call gives 2
    // and the second 3. Callers have to loop until -1, which is what marks the end here, not 0.
    EXPECT_EQ(FS_read(FS_MEM_FIRST, buffer, 10), 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    EXPECT_EQ(FS_read(FS_MEM_FIRST, buffer, 10), 3);
    EXPECT_EQ(std::string(buffer, 3), "cde");
    EXPECT_EQ(FS_read(FS_MEM_FIRST, buffer, 10), -1);
    EXPECT_EQ(FS_readByte(FS_MEM_FIRST), -1);

    // A chunk appended after the end is read next.
    EXPECT_NE(FS_memAppendChunk(m, "fg", 2), nullptr);
    // Reaching the end is not final. The read position has to stay linked to the chunk list, so
    // that data appended later is found.
    EXPECT_EQ(FS_readByte(FS_MEM_FIRST), 'f');
    EXPECT_EQ(FS_readByte(FS_MEM_FIRST), 'g');
    EXPECT_EQ(FS_readByte(FS_MEM_FIRST), -1);

    EXPECT_EQ(FS_close(FS_MEM_FIRST), 0);
    EXPECT_EQ(g_frees, 6); // three copies and three nodes
    EXPECT_EQ(FS_memStream(FS_MEM_FIRST), nullptr);
}

TEST_F(FsTest, MemoryStreamTextThenChunksAndAllocationFailure)
{
    // The text given at opening is delivered before the appended chunks, as the first readln below
    // shows.
    int32_t h = FS_memOpen("hi\n");
    MemStream* m = FS_memStream(h);
    g_allocBudget = 3; // one chunk (two allocations), then the node of the next one
    g_frees = 0;
    m->alloc = budgetAlloc;
    m->free = countingFree;
    EXPECT_NE(FS_memAppendChunk(m, "there\n", 6), nullptr);
    EXPECT_EQ(FS_memAppendChunk(m, "lost", 4), nullptr);
    // The failure is remembered in the stream. The later append is refused although the budget is
    // 10 again, because accepting it would leave a gap where the lost chunk belonged. What was
    // stored before stays readable.
    EXPECT_EQ(m->error, -2);
    EXPECT_EQ(g_frees, 1); // the node of the failed chunk
    g_allocBudget = 10;
    EXPECT_EQ(FS_memAppendChunk(m, "more", 4), nullptr); // refused after a failure

    int32_t endFlag = 0;
    char line[16];
    EXPECT_EQ(readln(h, line, sizeof line, &endFlag), 2);
    EXPECT_STREQ(line, "hi");
    EXPECT_EQ(readln(h, line, sizeof line, &endFlag), 5);
    EXPECT_STREQ(line, "there");
    EXPECT_EQ(endFlag, 0);
    EXPECT_EQ(readln(h, line, sizeof line, &endFlag), 0);
    EXPECT_EQ(endFlag, 1);
    FS_memClose(h);
}

// Fake back ends: every call is recorded.
struct FakeBackEnds {
    int serverMode = 1;
    int statusOk = 1;
    int prefetchResult = 1;
    std::vector<int32_t> openResults; // handed out in order, then -1
    size_t opened = 0;
    std::string lastName;
    std::string lastMode;
    // One entry per close call, as handle, keep, discard.
    std::vector<std::vector<int32_t>> closes;
    std::string bytes = "relay";
    size_t position = 0;
};
// The back-end table holds plain function pointers without a context argument, so the fakes reach
// the current fixture's state through this pointer.
FakeBackEnds* g_fake = nullptr;

int32_t fakeServerMode() { return g_fake->serverMode; }
// Counts every attempt, including those beyond the prepared results, so tests can tell how often
// an open was tried. For "rt" it sets the encoding of the handle itself, as the stream layer
// expects from the back end that opened it.
int32_t fakeOpen(const char* name, const char* mode)
{
    g_fake->lastName = name;
    g_fake->lastMode = mode;
    int32_t h = g_fake->opened < g_fake->openResults.size() ? g_fake->openResults[g_fake->opened] : -1;
    ++g_fake->opened;
    if (h >= FS_RELAY_FIRST && std::strcmp(mode, "rt") == 0)
        FS_setEncoding(h, FS_ENC_UTF16BE);
    return h;
}
int32_t fakeStatusOk() { return g_fake->statusOk; }
int32_t fakePrefetch(const char*) { return g_fake->prefetchResult; }
int32_t fakeReadByte(int32_t)
{
    // The cast to an unsigned byte keeps values from 0x80 up, such as 0xAC, from turning negative
    // and looking like the end.
    return g_fake->position < g_fake->bytes.size() ? static_cast<uint8_t>(g_fake->bytes[g_fake->position++]) : -1;
}
// With a null buffer the bytes are consumed but not stored. At the end it returns 0, not -1.
int32_t fakeRead(int32_t h, void* buffer, int32_t n)
{
    int32_t k = 0;
    for (int32_t c; k < n && (c = fakeReadByte(h)) >= 0; ++k)
        if (buffer)
            static_cast<char*>(buffer)[k] = static_cast<char>(c);
    return k;
}
int32_t fakeClose(int32_t h, int32_t keep, int32_t discard)
{
    g_fake->closes.push_back({h, keep, discard});
    // An unusual value, so that a test can tell whether FS_close passes on the back end's result
    // or replaces it.
    return 7;
}

class FsBackEndTest : public FsTest {
protected:
    void SetUp() override
    {
        // The base fixture resets the stream layer, so the fakes are registered only after it has
        // run.
        FsTest::SetUp();
        g_fake = &fake_;
        FS_BackEnd relay{};
        relay.readByte = fakeReadByte;
        relay.read = fakeRead;
        relay.close = fakeClose;
        relay.serverFileMode = fakeServerMode;
        relay.open = fakeOpen;
        relay.lastStatusOk = fakeStatusOk;
        relay.prefetch = fakePrefetch;
        ASSERT_EQ(FS_registerBackEnd(FS_BACKEND_RELAY, &relay), 1);
        // Value-initialised, so the entries a body stream does not need stay null.
        FS_BackEnd body{};
        body.readByte = fakeReadByte;
        body.read = fakeRead;
        body.close = fakeClose;
        ASSERT_EQ(FS_registerBackEnd(FS_BACKEND_BODY, &body), 1);
        // A back-end number outside the known ones is refused with 0.
        EXPECT_EQ(FS_registerBackEnd(7, &body), 0);
    }
    void TearDown() override
    {
        g_fake = nullptr;
        FsTest::TearDown();
    }
    FakeBackEnds fake_;
};

TEST_F(FsBackEndTest, HandlesAreDispatchedByRange)
{
    fake_.openResults = {FS_RELAY_FIRST + 3};
    int32_t h = FS_open("page.teq", "rb");
    EXPECT_EQ(h, FS_RELAY_FIRST + 3);
    EXPECT_EQ(fake_.lastName, "page.teq");
    EXPECT_EQ(FS_readByte(h), 'r');
    char buffer[8];
    // Continues where the single byte stopped: after 'r' the next two bytes of "relay" are "el".
    EXPECT_EQ(FS_read(h, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "el");
    // Both closes reach the same function and differ only in the discard argument. The result is 0
    // although the fake returned 7, so a relay close hides the back end's value, while the body
    // close below passes the 7 on.
    EXPECT_EQ(FS_closeDiscard(h), 0);
    EXPECT_EQ(FS_close(h), 0);
    EXPECT_EQ(fake_.closes, (std::vector<std::vector<int32_t>>{{h, 0, 1}, {h, 0, 0}}));

    // Body streams above 4095; an unregistered range reads nothing.
    fake_.position = 0;
    fake_.closes.clear();
    EXPECT_EQ(FS_readByte(FS_BODY_FIRST + 1), 'r');
    EXPECT_EQ(FS_read(FS_BODY_FIRST, nullptr, 2), 2);
    EXPECT_EQ(FS_close(FS_BODY_FIRST), 7);
    EXPECT_EQ(fake_.closes, (std::vector<std::vector<int32_t>>{{FS_BODY_FIRST, 0, 0}}));
    // The handle one past the body range belongs to no back end and reads as ended. Closing a
    // negative handle does nothing and returns 0, so callers may close the result of a failed
    // open.
    EXPECT_EQ(FS_readByte(FS_BODY_FIRST + FS_BODY_COUNT), -1);
    EXPECT_EQ(FS_close(-3), 0);

    // In server-file mode RAM-disk handles still read the RAM disk: the mode word routes nothing.
    fake_.serverMode = 0;
    put("r.txt", "RAM");
    int32_t ram = FS_open("r.txt", "rb");
    fake_.serverMode = 1;
    EXPECT_EQ(FS_readByte(ram), 'R');
    FS_close(ram);
    EXPECT_EQ(RA_entry(0)->mode, 0);
    EXPECT_EQ(fake_.closes.size(), 1u);

    FS_registerBackEnd(FS_BACKEND_BODY, nullptr);
    EXPECT_EQ(FS_readByte(FS_BODY_FIRST), -1);
    EXPECT_EQ(FS_close(FS_BODY_FIRST), -1);
}

TEST_F(FsBackEndTest, TheServerFileBackEndSetsTheEncodingOfItsHandle)
{
    fake_.openResults = {FS_RELAY_FIRST};
    // Big-endian units 0041 and 20AC with no mark in front: the decoding can come only from the
    // encoding that the fake's open set.
    fake_.bytes = std::string("\0A\x20\xAC", 4);
    int32_t h = FS_open("text.txt", "rt");
    EXPECT_EQ(FS_encoding(h), FS_ENC_UTF16BE);
    EXPECT_EQ(FS_readChar(h), 'A');
    EXPECT_EQ(FS_readChar(h), 0x20AC);
    EXPECT_EQ(FS_readChar(h), -1);
    FS_close(h);
    EXPECT_EQ(FS_encoding(h), FS_ENC_8BIT);
}

TEST_F(FsBackEndTest, AFailedOpenIsRetriedOnceUnderItsConditions)
{
    struct Row {
        int statusOk;
        int purge;
        std::vector<int32_t> results;
        int32_t expected;
        size_t attempts;
    };
    // A second attempt needs a negative result, a good last status and no pending purge request.
    // Each of the last three rows breaks one of these conditions and stops after one attempt.
    const Row rows[] = {
        {1, 0, {-1, FS_RELAY_FIRST + 1}, FS_RELAY_FIRST + 1, 2},
        {1, 0, {-1, -1, FS_RELAY_FIRST}, -1, 2}, // at most one retry
        {0, 0, {-1, FS_RELAY_FIRST}, -1, 1},
        {1, 1, {-1, FS_RELAY_FIRST}, -1, 1},
        {1, 0, {0}, 0, 1}, // no free relay handle is no failure to retry
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attempts);
        fake_.statusOk = row.statusOk;
        fake_.openResults = row.results;
        fake_.opened = 0;
        // A request left over from an earlier row would suppress the retry and spoil this one.
        RA_clearPurgeRequest();
        // Creating five files in a RAM disk of 1 KB is what raises the request. It is asserted
        // because without it the row would not test the purge condition.
        if (row.purge) {
            g_cfg.mem_ramdisk_kb = 1;
            RA_testReset();
            RA_init();
            for (int k = 0; k < 5; ++k)
                RA_close(RA_open(("f" + std::to_string(k)).c_str(), "w"));
            ASSERT_TRUE(RA_purgeRequested());
        }
        EXPECT_EQ(FS_open("x.teq", "rb"), row.expected);
        EXPECT_EQ(fake_.opened, row.attempts);
    }
    RA_clearPurgeRequest();

    // The name handed to the back end is cut to 259 characters; an empty name never gets there.
    fake_.opened = 0;
    std::string longName(400, 'q');
    FS_open(longName.c_str(), "rb");
    EXPECT_EQ(fake_.lastName.size(), 259u);
    // Taken after the long-name open, so the comparison shows that neither the empty nor the null
    // name caused another attempt.
    size_t before = fake_.opened;
    EXPECT_EQ(FS_open("", "rb"), -1);
    EXPECT_EQ(FS_open(nullptr, "rb"), -1);
    EXPECT_EQ(fake_.opened, before);
}

TEST_F(FsBackEndTest, PrefetchFailsOnlyInServerFileMode)
{
    // The same prefetch failure is reported in server mode and ignored once the mode is 0. With no
    // relay registered the mode itself reads as 0, so a prefetch then succeeds as well.
    fake_.prefetchResult = 0;
    EXPECT_EQ(FS_prefetch("MsgBox2.teq"), 0);
    fake_.prefetchResult = 1;
    EXPECT_EQ(FS_prefetch("MsgBox2.teq"), 1);
    fake_.serverMode = 0;
    fake_.prefetchResult = 0;
    EXPECT_EQ(FS_prefetch("MsgBox2.teq"), 1);
    FS_registerBackEnd(FS_BACKEND_RELAY, nullptr);
    EXPECT_EQ(FS_serverFileMode(), 0);
    EXPECT_EQ(FS_prefetch("MsgBox2.teq"), 1);
}

TEST_F(FsTest, OpenCreatesAppendsAndFindsLocalFiles)
{
    EXPECT_EQ(FS_open("", "r"), -1);
    EXPECT_EQ(FS_open("missing.txt", "r"), -1);
    int32_t h = FS_open("new.txt", "w");
    ASSERT_GE(h, FS_RAM_FIRST);
    // One file cannot be read while a writer holds it; the same open succeeds further down, after
    // the closes.
    EXPECT_EQ(FS_open("new.txt", "r"), -1); // open for writing
    RA_write(h, "ab", 2);
    FS_close(h);
    h = FS_open("new.txt", "a");
    RA_write(h, "c", 1);
    FS_close(h);
    h = FS_open("new.txt", "r");
    // Zeroed because FS_read adds no terminator, and the comparison below needs one after the 3
    // bytes.
    char buffer[8] = {};
    EXPECT_EQ(FS_read(h, buffer, 8), 3);
    EXPECT_STREQ(buffer, "abc");
    FS_close(h);

    writeLocal("disk.txt", "D");
    h = FS_open("disk.txt", "rb");
    EXPECT_EQ(FS_readByte(h), 'D');
    EXPECT_EQ(FS_readByte(h), -1);
    FS_close(h);
}

TEST_F(FsTest, DownloadWritersCountAndReport)
{
    int32_t h = RA_open("dl.bin", "w");
    FS_RamFileSink sink{h};
    // The counter is shared by all downloads and is not tied to a sink, so it has to be set to 0
    // before a new one.
    FS_setDownloadCount(0);
    EXPECT_EQ(FS_writeToRamFile(&sink, "abc", 3), 3);
    EXPECT_EQ(FS_writeToRamFile(&sink, "", 0), 0);
    EXPECT_EQ(FS_downloadCount(), 3);
    EXPECT_STREQ(ERR_lastMessage(), "");
    RA_close(h);
    // The file can be opened for reading only because the writing handle was closed just before.
    EXPECT_EQ(RA_open("dl.bin", "r") >= FS_RAM_FIRST, true);

    // 3 lies below the RAM-disk range, so nothing is written and 0 is returned. The counter still
    // grows by the 2 bytes offered, from 3 to 5: it tracks received data, not stored data.
    FS_RamFileSink local{3};
    EXPECT_EQ(FS_writeToRamFile(&local, "xy", 2), 0);
    EXPECT_EQ(FS_downloadCount(), 5);
    EXPECT_STREQ(ERR_lastMessage(), "RA_fileWrite() failed!\n ret: 0\n");

    std::string path = dir_ + "host.bin";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FS_writeToLocalFile(file, "hello", 5), 5);
    EXPECT_EQ(FS_writeToLocalFile(file, "x", 0), 0);
    // Closing flushes the buffered bytes; reading the file back earlier could miss them.
    std::fclose(file);
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "hello");
}

// Names that came from a page stay inside the local folder through every entry point of the stream
// layer; the program's own names (no mark) are opened as they are. The fixture puts a file at each
// place a name could reach, so a refused open is the mark's doing.
TEST_F(FsTest, PageNamesStayInsideTheLocalFolderThroughEveryEntryPoint)
{
    // The base lies one level below the temporary folder, so that a name can climb out and still
    // hit a real file: "a/../../x" goes into a, back to base, up to the temporary folder and finds
    // x there.
    const std::string base = dir_ + "base/";
    ASSERT_EQ(0, mkdir(base.c_str(), 0700));
    ASSERT_EQ(0, mkdir((base + "a").c_str(), 0700));
    writeLocal("x", "outside\n");
    writeLocal("base/inside.txt", "inside\n");
    LF_setLocalBaseDir(base.c_str());
    VM_setBasePath("");
    put("RA://x", "ram\n");
    // If this file were not readable, the refused open of its path would prove nothing about the
    // mark.
    ASSERT_EQ(0, access("/etc/passwd", R_OK));

    struct Entry {
        const char* name;
        // Each function closes whatever it got, also after a failed open. LF_open reports success
        // with a value above 0, the others with 0 or more; the copy counts as opened when it
        // produced bytes, which works because the files it can reach are not empty.
        int (*opens)(const char* file, int flags); // 1 when the file was opened (and closed again)
        int ramDisk;                               // it looks in the RAM disk too
    };
    const Entry entries[] = {
        {"LF_open", [](const char* f, int flags) { int h = LF_open(f, flags); LF_closeSlot(h); return h > 0 ? 1 : 0; }, 0},
        {"RA_open", [](const char* f, int flags) { int h = RA_open(f, "rb", flags); RA_close(h); return h >= 0 ? 1 : 0; }, 1},
        {"FS_openOnce", [](const char* f, int flags) { int32_t h = FS_openOnce(f, "rb", flags); FS_close(h); return h >= 0 ? 1 : 0; }, 1},
        {"FS_open rb", [](const char* f, int flags) { int32_t h = FS_open(f, "rb", flags); FS_close(h); return h >= 0 ? 1 : 0; }, 1},
        {"FS_open rt", [](const char* f, int flags) { int32_t h = FS_open(f, "rt", flags); FS_close(h); return h >= 0 ? 1 : 0; }, 1},
        {"RA_copyTextAsUtf8", [](const char* f, int flags) {
             int h = RA_open("copy.txt", "w");
             int32_t n = RA_copyTextAsUtf8(f, h, flags);
             RA_close(h);
             return n > 0 ? 1 : 0;
         }, 1},
    };
    const struct {
        const char* name;
        int unmarked; // the program's own name: opened
        int marked;   // a page's name
        int ram;      // found in the RAM disk only (a RAM-disk name is no path)
    } names[] = {
        {"/etc/passwd", 1, 0, 0}, {"..\\x", 1, 0, 0}, {"a/../../x", 1, 0, 0}, {"C:\\x", 0, 0, 0},
        {"RA://x", 0, 0, 1},      {"inside.txt", 1, 1, 0},
    };
    for (const Entry& e : entries) {
        for (const auto& n : names) {
            const int ram = n.ram && e.ramDisk;
            EXPECT_EQ(n.unmarked || ram, e.opens(n.name, 0)) << e.name << " \"" << n.name << "\" without the mark";
            EXPECT_EQ(n.marked || ram, e.opens(n.name, LF_FROM_PAGE)) << e.name << " \"" << n.name << "\" from a page";
        }
    }
    // Checks that no combination above, refused ones included, kept a local slot.
    for (int i = 1; i < LF_SLOT_COUNT; ++i)
        EXPECT_EQ(nullptr, LF_slot(i)) << "slot " << i << " left open";
}

} // namespace
