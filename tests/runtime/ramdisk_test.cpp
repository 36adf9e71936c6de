// RAM disk: block boundaries, open conflicts with the handle count, the full area and the wrapping
// cursor, deletion, the area size, the low-handle dispatch, local caching and the UTF-8 copy.
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Repeatable test data in which neighbouring bytes and blocks differ: byte 0 is 'a', byte 1 is
// 'h', and byte 253, the first of a second block, is 'a' + (1771 + 1) % 26 = 'e'. A skipped or
// repeated block thus shows up in a comparison.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t k = 0; k < n; ++k)
        s[k] = static_cast<char>('a' + (k * 7 + k / 253) % 26);
    return s;
}

// Counts matches that do not overlap, since the search goes on behind each one. The part must not
// be empty, or the search would never advance.
int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Gives each test an empty RAM disk of 64 KB, its own temporary directory for local files and the
// log, and fresh log, error and file state. The static helpers work through the public calls and
// the read-only views of the entry and block tables.
class RamDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
        char tmpl[] = "/tmp/corvane-ra-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // File names are appended directly to dir_, which is why it ends in a slash.
        dir_ = std::string(tmpl) + "/";
        saved_ = g_cfg;
        savedAppDir_ = LF_appDir();
        savedBaseDir_ = LF_localBaseDir();
        LF_setAppDir(dir_.c_str());
        LF_setLocalBaseDir(dir_.c_str());
        snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", "ra_log.txt");
        g_cfg.debug_level = 1;
        // 64 * 1024 / 256 = 256 blocks. The key is read when the area is set up, so a test that
        // changes it calls RA_testReset() afterwards.
        g_cfg.mem_ramdisk_kb = 64; // 256 blocks
        LOG_testReset();
        LOG_setVerbose(0);
        LOG_setEnabled(1);
        ERR_testReset();
        FS_testReset();
        RA_testReset();
    }
    void TearDown() override
    {
        // RAM disk and local slots are closed while the directory and settings of the test are
        // still in force; the saved values come back after that, and the directory is removed
        // last.
        RA_testReset();
        FS_testReset();
        for (int i = 1; i < LF_SLOT_COUNT; ++i)
            LF_closeSlot(i);
        LOG_testReset();
        LOG_setEnabled(0);
        ERR_testReset();
        g_cfg = saved_;
        LF_setAppDir(savedAppDir_.c_str());
        LF_setLocalBaseDir(savedBaseDir_.c_str());
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    std::string logText()
    {
        // Without the flush, lines still held in memory would be missing from the text. If no log
        // file exists, the result is an empty string.
        LOG_flush();
        std::ifstream in(dir_ + "ra_log.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void writeLocal(const std::string& name, const std::string& content)
    {
        std::ofstream out(dir_ + name, std::ios::binary);
        out << content;
    }
    // Creates a closed RAM-disk file.
    static void put(const char* name, const std::string& content)
    {
        int h = RA_open(name, "w");
        // A failed assertion leaves just this helper, not the calling test, which then goes on
        // without the file.
        ASSERT_GE(h, RA_HANDLE_BASE);
        ASSERT_EQ(RA_write(h, content.data(), static_cast<int32_t>(content.size())),
                  static_cast<int32_t>(content.size()));
        // The file has to be closed here, because an open writer would make the later opens and
        // deletes of the test fail.
        RA_close(h);
    }
    static std::string readAll(int h)
    {
        std::string s;
        // RA_getc returns a negative value at the end of the file, so zero bytes in the content do
        // not stop the loop.
        for (int c; (c = RA_getc(h)) >= 0;)
            s += static_cast<char>(c);
        return s;
    }
    static std::string get(const char* name)
    {
        int h = RA_open(name, "r");
        // A text no test stores, so a missing file can be told from an empty one.
        if (h < RA_HANDLE_BASE)
            return "<missing>";
        std::string s = readAll(h);
        RA_close(h);
        return s;
    }
    // Finds a file in the entry table by exact, case-sensitive name and returns null if there is
    // none. The pointer leads into the live table, so callers ask again after each operation
    // rather than keep it.
    static const RamDiskFile* entryOf(const char* name)
    {
        for (int k = 0; k < RA_FILE_COUNT; ++k) {
            const RamDiskFile* f = RA_entry(k);
            // A negative size marks a free entry; without this test an empty name would match one.
            if (f->size >= 0 && std::strcmp(f->name, name) == 0)
                return f;
        }
        return nullptr;
    }
    // The states of a file's blocks, first to last.
    static std::vector<int> chainStates(const char* name)
    {
        std::vector<int> states;
        const RamDiskFile* f = entryOf(name);
        if (!f)
            return states;
        // The last block of a chain names itself as its successor, which ends the walk. The limit
        // of 100 keeps a damaged chain from looping forever.
        for (int32_t b = f->firstBlock;; b = RA_nextBlock(b)) {
            // The first byte of a block holds the number of data bytes in it plus one: 1 for an
            // empty block in use, 254 for a full one.
            states.push_back(RA_block(b)[0]);
            if (RA_nextBlock(b) == b || states.size() > 100)
                break;
        }
        return states;
    }

    std::string dir_;
    ConfigBlock saved_;
    std::string savedAppDir_;
    std::string savedBaseDir_;
};

// Of the 256 bytes in a block, 253 hold data. The rows sit on both sides of that limit for one and
// two blocks: 253 bytes fill a single block, 254 need a second with one byte in it, and 507 need a
// third.
TEST_F(RamDiskTest, BlockBoundariesWriteAndReadBack)
{
    struct Row {
        size_t size;
        std::vector<int> states;
    };
    const Row rows[] = {
        {0, {1}},
        {1, {2}},
        {252, {253}},
        {253, {254}},
        {254, {254, 2}},
        {506, {254, 254}},
        {507, {254, 254, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        RA_testReset();
        const std::string data = pattern(row.size);
        put("f.bin", data);
        EXPECT_EQ(chainStates("f.bin"), row.states);
        EXPECT_EQ(entryOf("f.bin")->size, static_cast<int32_t>(row.size));
        EXPECT_EQ(get("f.bin"), data);

        // Block reads in uneven pieces deliver the same bytes and then 0; a null buffer skips.
        int h = RA_open("f.bin", "r");
        EXPECT_EQ(RA_getSize(h), static_cast<int32_t>(row.size));
        std::string pieces;
        char buffer[300];
        // The largest step equals the buffer size. Twenty reads ask for 4 * 661 = 2644 bytes, far
        // more than the longest row, so the loop ends by reading 0.
        const int32_t steps[] = {7, 253, 1, 100, 300};
        for (int k = 0; k < 20; ++k) {
            int32_t got = RA_read(h, buffer, steps[k % 5]);
            if (got == 0)
                break;
            pieces.append(buffer, static_cast<size_t>(got));
        }
        EXPECT_EQ(pieces, data);
        EXPECT_EQ(RA_getc(h), -1);
        RA_close(h);

        h = RA_open("f.bin", "r");
        // The result is the number of bytes actually skipped, so a file shorter than five bytes
        // answers its whole size.
        EXPECT_EQ(RA_read(h, nullptr, 5), static_cast<int32_t>(std::min<size_t>(5, row.size)));
        EXPECT_EQ(readAll(h), row.size > 5 ? data.substr(5) : "");
        RA_close(h);
    }
}

// The file ends exactly at a block's end, so the first appended byte has no room there and must
// bring a new block into the chain.
TEST_F(RamDiskTest, AppendToAFullLastBlockChainsANewBlock)
{
    const std::string first = pattern(253);
    put("log.txt", first);
    int h = RA_open("log.txt", "a");
    ASSERT_GE(h, RA_HANDLE_BASE);
    EXPECT_EQ(RA_getSize(h), 253);
    // RA_filePutc takes the index of the handle, counted from 0, while RA_write and the other
    // general calls take the handle with RA_HANDLE_BASE added.
    EXPECT_EQ(RA_filePutc(h - RA_HANDLE_BASE, 'Z'), 'Z');
    EXPECT_EQ(RA_write(h, "yx", 2), 2);
    RA_close(h);
    // 253 + 3 = 256 bytes: the full block reads 254, and the new one holds three bytes and reads
    // 4.
    EXPECT_EQ(chainStates("log.txt"), (std::vector<int>{254, 4}));
    EXPECT_EQ(entryOf("log.txt")->size, 256);
    EXPECT_EQ(get("log.txt"), first + "Zyx");

    // Appending to a missing file creates it; "w" truncates.
    h = RA_open("new.txt", "a");
    EXPECT_EQ(RA_write(h, "abc", 3), 3);
    RA_close(h);
    EXPECT_EQ(get("new.txt"), "abc");
    put("log.txt", "short");
    EXPECT_EQ(get("log.txt"), "short");
    // Five bytes read 6, and the second block of the former 256-byte content is no longer in the
    // chain.
    EXPECT_EQ(chainStates("log.txt"), (std::vector<int>{6}));
}

// An entry keeps one mode and a count of its open handles. Any open handle blocks creating and
// deleting; a writer also blocks new readers and further appends, while readers that are already
// open go on.
TEST_F(RamDiskTest, OpenConflictsFollowTheHandleCount)
{
    put("a.txt", "hello");

    // Two readers: the file stays open until the last one closes.
    int r1 = RA_open("a.txt", "r");
    int r2 = RA_open("a.txt", "r");
    ASSERT_GE(r1, RA_HANDLE_BASE);
    ASSERT_GE(r2, RA_HANDLE_BASE);
    EXPECT_NE(r1, r2);
    EXPECT_EQ(entryOf("a.txt")->mode, 'r');
    EXPECT_EQ(entryOf("a.txt")->openCount, 2);
    RA_close(r1);
    EXPECT_EQ(entryOf("a.txt")->mode, 'r');
    EXPECT_EQ(RA_fileCreate("a.txt"), -2);
    EXPECT_EQ(RA_fileDelete("a.txt"), -1);
    // An open file is passed over without an error, so the count of deleted files is 0.
    EXPECT_EQ(RA_deleteAll(nullptr), 0);
    EXPECT_EQ(readAll(r2), "hello");
    RA_close(r2);
    EXPECT_EQ(entryOf("a.txt")->mode, 0);

    // A reader and an append: the append writes; no further reader while it does.
    r1 = RA_open("a.txt", "r");
    int w = RA_open("a.txt", "a");
    ASSERT_GE(w, RA_HANDLE_BASE);
    EXPECT_EQ(entryOf("a.txt")->mode, 'w');
    EXPECT_EQ(entryOf("a.txt")->openCount, 2);
    // A refused read comes back as -1 from RA_open but as -2 from RA_fileOpenRead, so only the
    // latter tells a conflict from a missing file. A refused \"w\" keeps its -2 in both.
    EXPECT_EQ(RA_open("a.txt", "r"), -1);
    EXPECT_EQ(RA_fileOpenRead("a.txt"), -2);
    EXPECT_EQ(RA_fileOpenAppend("a.txt"), -2);
    EXPECT_EQ(RA_open("a.txt", "w"), -2);
    EXPECT_EQ(readAll(r1), "hello");
    EXPECT_EQ(RA_write(w, " world", 6), 6);
    EXPECT_EQ(readAll(r1), " world"); // the reader goes on where it ended, no byte skipped
    RA_close(w);
    // With the writer gone and one reader left, the mode falls back from 'w' to 'r', which would
    // allow new readers again.
    EXPECT_EQ(entryOf("a.txt")->mode, 'r');
    EXPECT_EQ(entryOf("a.txt")->openCount, 1);
    EXPECT_EQ(RA_fileDelete("a.txt"), -1);
    RA_close(r1);
    EXPECT_EQ(get("a.txt"), "hello world");

    // A discard under a reader closes only its own handle.
    r1 = RA_open("a.txt", "r");
    r2 = RA_open("a.txt", "r");
    RA_closeDiscard(r2);
    ASSERT_NE(entryOf("a.txt"), nullptr);
    EXPECT_EQ(entryOf("a.txt")->openCount, 1);
    EXPECT_EQ(readAll(r1), "hello world");
    // This was the last handle, so now the discard removes the file itself.
    RA_closeDiscard(r1);
    EXPECT_EQ(entryOf("a.txt"), nullptr);
    EXPECT_EQ(RA_open("a.txt", "r"), -1);
}

// An open that fails for want of a handle must not leave its file counted as open; no close would
// ever follow, and the file could then never be deleted.
TEST_F(RamDiskTest, FailedOpenLeavesTheCountAsItWas)
{
    put("a.txt", "x");
    put("b.txt", "y");
    int reader = RA_open("a.txt", "r");
    std::vector<int> others;
    // Together with the reader on a.txt these take every handle, so the next open has none left.
    for (int k = 1; k < RA_HANDLE_COUNT; ++k)
        others.push_back(RA_open("b.txt", "r"));
    EXPECT_GE(others.back(), RA_HANDLE_BASE);
    EXPECT_EQ(RA_fileOpenRead("a.txt"), -1); // no free handle
    EXPECT_EQ(entryOf("a.txt")->openCount, 1);
    EXPECT_EQ(entryOf("a.txt")->mode, 'r');
    RA_close(reader);
    others.push_back(RA_open("b.txt", "r")); // takes the freed handle
    // The same failure on a file that nobody has open: mode and count must both stay 0.
    EXPECT_EQ(RA_fileOpenRead("a.txt"), -1);
    EXPECT_EQ(entryOf("a.txt")->mode, 0);
    EXPECT_EQ(entryOf("a.txt")->openCount, 0);
    EXPECT_EQ(RA_fileCreate("c.txt"), -1);
    // The refused creation must not leave an entry without a writer behind.
    EXPECT_EQ(entryOf("c.txt"), nullptr);
    for (int h : others)
        RA_close(h);
    EXPECT_EQ(entryOf("b.txt")->mode, 0);
}

// a.txt fills its block exactly, so a write let through would have to chain another block; both
// files are compared afterwards to show that no byte went astray.
TEST_F(RamDiskTest, AReadHandleCannotWrite)
{
    put("a.txt", pattern(253));
    put("b.txt", "zz");
    int r = RA_open("a.txt", "r");
    EXPECT_EQ(RA_write(r, "q", 1), -1);
    EXPECT_EQ(RA_filePutc(r - RA_HANDLE_BASE, 'q'), -1);
    RA_close(r);
    EXPECT_EQ(get("a.txt"), pattern(253));
    EXPECT_EQ(get("b.txt"), "zz");
    EXPECT_EQ(RA_write(3, "q", 1), 0);       // a local slot
    // A null source writes nothing and answers 0, even for a number in the RAM-disk range.
    EXPECT_EQ(RA_write(RA_HANDLE_BASE, nullptr, 1), 0);
}

// Three one-byte files take a block each, which leaves a single free block. Every allocation that
// fails logs a line and asks for a purge, but what was stored before the failure stays readable.
TEST_F(RamDiskTest, FullAreaFailsLogsRequestsAPurgeAndTheCursorWraps)
{
    g_cfg.mem_ramdisk_kb = 1; // 4 blocks
    RA_testReset();
    put("a", "1");
    put("b", "2");
    put("c", "3");
    EXPECT_EQ(RA_blockCount(), 4);
    EXPECT_FALSE(RA_purgeRequested());

    // The last free block takes 253 bytes; the rest of the write fails, the stored part counts.
    int h = RA_open("d", "w");
    // 253 of the 300 bytes fit. The result is -1 and not the stored part, so a caller has to ask
    // RA_getSize for that.
    EXPECT_EQ(RA_write(h, pattern(300).data(), 300), -1);
    EXPECT_EQ(RA_getSize(h), 253);
    EXPECT_EQ(RA_filePutc(h - RA_HANDLE_BASE, 'x'), -1);
    RA_close(h);
    EXPECT_EQ(entryOf("d")->size, 253);
    EXPECT_EQ(get("d"), pattern(253));
    EXPECT_TRUE(RA_purgeRequested());
    EXPECT_STREQ(ERR_lastMessage(), "Out of memory in Ramdisk!\n");
    // One line from the write and one from the single byte after it; the failed open below adds
    // the third.
    EXPECT_EQ(countOf(logText(), "Error: Out of memory in Ramdisk\n"), 2);
    EXPECT_EQ(RA_open("e", "w"), -1);
    EXPECT_EQ(entryOf("e"), nullptr);
    EXPECT_EQ(countOf(logText(), "Error: Out of memory in Ramdisk\n"), 3);

    // After a delete the next allocation continues from the cursor and wraps to block 0.
    RA_clearPurgeRequest();
    // The cursor stands on the block given out last. Block 3 is the end of the area, so the search
    // has to wrap to reach block 0, which the delete sets free.
    EXPECT_EQ(RA_cursor(), 3);
    EXPECT_EQ(RA_fileDelete("a"), 0);
    h = RA_open("e", "w");
    ASSERT_GE(h, RA_HANDLE_BASE);
    EXPECT_EQ(RA_handle(h - RA_HANDLE_BASE)->block, 0);
    EXPECT_EQ(RA_cursor(), 0);
    RA_close(h);
    EXPECT_FALSE(RA_purgeRequested());
}

// The ending is matched without regard to case, as PAGE2.TEQ shows, but the protected names are
// compared exactly: MsgBox.teq stays while msgbox.teq goes. The name teq has no dot and so does
// not match.
TEST_F(RamDiskTest, DeleteAllKeepsProtectedAndOpenFiles)
{
    g_cfg.debug_level = 3;
    const char* names[] = {"page1.teq", "PAGE2.TEQ", "keypad.teq", "alphapad.teq", "MsgBox.teq",
                           "msgbox.teq", "open.teq", "img.gif", "teq"};
    for (const char* n : names)
        put(n, n);
    int open = RA_open("open.teq", "r");
    EXPECT_EQ(RA_deleteAll(".teq"), 3); // page1.teq, PAGE2.TEQ, msgbox.teq
    for (const char* gone : {"page1.teq", "PAGE2.TEQ", "msgbox.teq"})
        EXPECT_EQ(entryOf(gone), nullptr) << gone;
    for (const char* kept : {"keypad.teq", "alphapad.teq", "MsgBox.teq", "open.teq", "img.gif", "teq"})
        EXPECT_NE(entryOf(kept), nullptr) << kept;
    std::string log = logText();
    EXPECT_EQ(countOf(log, "RA: Del. File: "), 3);
    EXPECT_EQ(countOf(log, "RA: Del. File: open.teq"), 0);

    // Null drops the filter on the ending, but protected and open files still stay.
    EXPECT_EQ(RA_deleteAll(nullptr), 2); // img.gif, teq
    EXPECT_NE(entryOf("open.teq"), nullptr);
    RA_close(open);
    // Once closed, open.teq is an ordinary file and the only one left to delete.
    EXPECT_EQ(RA_deleteAll(nullptr), 1);
    EXPECT_NE(entryOf("keypad.teq"), nullptr);
}

// Names are compared with case. A successful delete may answer 0 or 1, as here, so just a negative
// result means that the file was not found.
TEST_F(RamDiskTest, DeleteAndLookupsByExactName)
{
    EXPECT_EQ(RA_fileDelete(nullptr), 0);
    EXPECT_EQ(RA_fileDelete(""), 0);
    put("one", "1");
    put("two", "2");
    EXPECT_EQ(RA_fileDelete("ONE"), -1);
    EXPECT_EQ(RA_fileDelete("one"), 0);
    EXPECT_EQ(RA_fileDelete("one"), -1);
    EXPECT_EQ(RA_fileDelete("two"), 1);
    // Free entries have empty names: an empty name never finds one.
    EXPECT_EQ(RA_fileOpenRead(""), -1);
    EXPECT_EQ(RA_open("", "r"), -1);
    EXPECT_EQ(RA_openChecked(nullptr, "r"), -1);

    // A long name is stored cut to 259 characters and found only under that name.
    std::string longName(300, 'n');
    // The name is cut when stored but not when looked up, so the full 300 characters find nothing
    // and the first 259 do.
    put(longName.c_str(), "L");
    EXPECT_EQ(RA_fileOpenRead(longName.c_str()), -1);
    int h = RA_open(longName.substr(0, 259).c_str(), "r");
    ASSERT_GE(h, RA_HANDLE_BASE);
    EXPECT_EQ(std::strlen(RA_getName(h)), 259u);
    RA_close(h);
}

// A key of 0 gives the default of 4 MB. Above 16384 KB the size is limited to 16 MB, the key
// itself is overwritten with the limit, and a line with the refused value is logged.
TEST_F(RamDiskTest, AreaSizeComesFromTheKey)
{
    struct Row {
        uint32_t kb;
        int32_t bytes;
        uint32_t keyAfter;
        int logged;
    };
    const Row rows[] = {
        {0, 0x400000, 0, 0}, {1, 1024, 1, 0}, {16384, 0x1000000, 16384, 0}, {20000, 0x1000000, 16384, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kb);
        RA_testReset();
        LOG_testReset();
        // Each row must count its own lines alone, so the log file of the row before is removed.
        unlink((dir_ + "ra_log.txt").c_str());
        g_cfg.mem_ramdisk_kb = row.kb;
        RA_init();
        EXPECT_EQ(RA_areaSize(), row.bytes);
        EXPECT_EQ(RA_blockCount(), row.bytes / 256);
        EXPECT_EQ(g_cfg.mem_ramdisk_kb, row.keyAfter);
        EXPECT_EQ(countOf(logText(), "mem_ramdisk_kb [20000] is greater than 16 MB!\n"), row.logged);
    }
}

// Invalidating just marks the area. Until the next open sets it up again, deleting finds nothing
// to do; that open then wipes the old files and so does not find \"a\".
TEST_F(RamDiskTest, InvalidateWipesOnTheNextOpen)
{
    put("a", "1");
    RA_invalidate();
    EXPECT_FALSE(RA_isInitialised());
    EXPECT_EQ(RA_deleteAll(nullptr), 0);
    EXPECT_EQ(RA_open("a", "r"), -1);
    EXPECT_TRUE(RA_isInitialised());
    EXPECT_EQ(entryOf("a"), nullptr);
}

// Handles below RA_HANDLE_BASE belong to local files and the others to the RAM disk; the same
// calls serve both. A name that is not on the RAM disk is opened as a local file when reading.
TEST_F(RamDiskTest, LowHandlesReachLocalFilesAndRamFiles)
{
    writeLocal("local.txt", "LOCAL");
    put("ram.txt", "RAM");
    int local = RA_open("local.txt", "r");
    ASSERT_GE(local, 1);
    ASSERT_LT(local, RA_HANDLE_BASE);
    EXPECT_EQ(RA_getSize(local), 5);
    EXPECT_EQ(RA_getName(local), nullptr);
    char buffer[8] = {};
    EXPECT_EQ(RA_read(local, buffer, 2), 2);
    // RA_read and RA_getc share one position, so the characters follow the two bytes already read.
    EXPECT_EQ(readAll(local), "CAL");
    RA_close(local);
    EXPECT_EQ(LF_slot(local), nullptr);

    int ram = RA_open("ram.txt", "rb");
    EXPECT_STREQ(RA_getName(ram), "ram.txt");
    EXPECT_EQ(RA_getSize(ram), 3);
    RA_close(ram);
    // After the close the handle answers as unused: no name and size 0.
    EXPECT_EQ(RA_getName(ram), nullptr);
    EXPECT_EQ(RA_getSize(ram), 0);
    EXPECT_EQ(RA_getSize(40), 0);

    EXPECT_EQ(RA_open("nothing.txt", "r"), -1);
    EXPECT_EQ(RA_open("ram.txt", "x"), -1);
    EXPECT_EQ(countOf(logText(), "Error: Failed to open file in Ramdisk, due to invalid mode x\n"), 1);
}

// On success the caller's handle is replaced by one for the copy and the local slot is closed. On
// failure the caller still gets a usable local handle, so reading can go on either way.
TEST_F(RamDiskTest, CacheLocalFileCopiesAndReopens)
{
    RA_init();
    const std::string page = pattern(700);
    writeLocal("page.teq", page);
    int h = LF_open("page.teq");
    ASSERT_GE(h, 1);
    // Keeps the old number, because the call below overwrites h.
    int local = h;
    EXPECT_EQ(RA_cacheLocalFile("page.teq", "rb", &h), 1);
    EXPECT_GE(h, RA_HANDLE_BASE);
    EXPECT_EQ(LF_slot(local), nullptr);
    EXPECT_EQ(readAll(h), page);
    RA_close(h);
    EXPECT_EQ(entryOf("page.teq")->size, 700);

    // Too big for the area: the partial copy goes, the local file is open again from its start.
    g_cfg.mem_ramdisk_kb = 1;
    RA_testReset();
    RA_init();
    put("other", "o");
    const std::string big = pattern(2000);
    writeLocal("big.teq", big);
    h = LF_open("big.teq");
    EXPECT_EQ(RA_cacheLocalFile("big.teq", "rb", &h), 0);
    ASSERT_GE(h, 1);
    ASSERT_LT(h, RA_HANDLE_BASE);
    // The failed copy has already read part of the local file; reading the whole text here shows
    // that the handle starts at the beginning again.
    EXPECT_EQ(readAll(h), big);
    RA_close(h);
    EXPECT_EQ(entryOf("big.teq"), nullptr);
    EXPECT_EQ(get("other"), "o");
}

// The encoding is taken from the mark at the start of the file, and text without a mark counts as
// 8-bit. The result is the number of UTF-8 bytes, for the first row 1 + 2 + 3 + 2 = 8.
TEST_F(RamDiskTest, CopyTextAsUtf8DecodesEveryEncoding)
{
    struct Row {
        std::string source;
        std::string utf8;
    };
    // The UTF-16 text contains zero bytes, so its length of 12 is given explicitly. The literals
    // are split after the mark because a following 'A' or 'a' would be read as part of the hex
    // escape.
    const Row rows[] = {
        // UTF-16LE: 'A', U+00E4, U+20AC, a surrogate pair (two units: '?' each).
        {std::string("\xFF\xFE" "A\0\xE4\0\xAC\x20\x3D\xD8\x00\xDE", 12), "A\xC3\xA4\xE2\x82\xAC??"},
        // UTF-8 with a mark: the mark goes, the characters stay.
        {"\xEF\xBB\xBF" "a\xC3\xA4", "a\xC3\xA4"},
        // 8-bit: each byte is the code point of the same value.
        {"x\xE4\x80", "x\xC3\xA4\xC2\x80"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.utf8);
        // The last row stays in src.txt after the loop. Its three characters take 1 + 2 + 2 = 5
        // bytes, the count expected below for a call without a RAM-disk handle.
        put("src.txt", row.source);
        int h = RA_open("out.txt", "w");
        EXPECT_EQ(RA_copyTextAsUtf8("src.txt", h), static_cast<int32_t>(row.utf8.size()));
        RA_close(h);
        EXPECT_EQ(get("out.txt"), row.utf8);
        EXPECT_EQ(entryOf("src.txt")->mode, 0); // the source was closed
    }
    // Only RAM-disk handles receive bytes; the count is the same.
    EXPECT_EQ(RA_copyTextAsUtf8("src.txt", 0), 5);
    // A missing source counts as 0 bytes and leaves a line in the log.
    EXPECT_EQ(RA_copyTextAsUtf8("missing.txt", 0), 0);
    EXPECT_EQ(countOf(logText(), "File not found: \"missing.txt\"\n"), 1);
}

// 600 bytes take 253 + 253 + 94, so three blocks, and the figure counts whole blocks of 256 bytes.
// Deleting the file and closing a smaller one must not lower it.
TEST_F(RamDiskTest, PeakUseIsMeasuredWhenWrittenFilesClose)
{
    g_cfg.debug_level = 2;
    put("a", pattern(600)); // 3 blocks
    EXPECT_EQ(RA_peakUse(), 3u * 256u);
    RA_fileDelete("a");
    put("b", "x");
    EXPECT_EQ(RA_peakUse(), 3u * 256u);
}

} // namespace

#if MU_REDZONES
// Built with AddressSanitizer: a write one byte past a RAM-disk block is reported.
TEST_F(RamDiskTest, AWritePastABlockIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RA_init();
    // The first two blocks and the last of the 256.
    for (int32_t b : {0, 1, 255}) {
        SCOPED_TRACE(b);
        // RA_block gives read-only access, so the cast is needed to write; volatile keeps the
        // compiler from dropping the writes.
        auto* block = const_cast<volatile uint8_t*>(RA_block(b));
        ASSERT_NE(block, nullptr);
        block[RA_BLOCK_SIZE - 1] = block[RA_BLOCK_SIZE - 1]; // its own last byte is fine
        // The write happens in a child process, so the block after it is unharmed when the loop
        // reaches it.
        EXPECT_DEATH(block[RA_BLOCK_SIZE] = 1, "AddressSanitizer: use-after-poison");
    }
}
#endif
