// Local files and paths, the confinement rule, the case-insensitive open, wide texts and escapes.
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/lf.h"
#include "runtime/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every test gets its own temporary folder as application folder and its "project" subfolder as
// local folder. Both folders, g_cfg, the slots and the error state are global, so SetUp saves or
// resets them and TearDown puts them back. Otherwise one test's paths would leak into the next.
class LfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/corvane-lf-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = std::string(pattern) + "/";
        // Both folders are copied into strings before the setters below replace them.
        savedAppDir_ = LF_appDir();
        savedBaseDir_ = LF_localBaseDir();
        saved_ = g_cfg;
        LF_setAppDir(dir_.c_str());
        LF_setLocalBaseDir((dir_ + "project").c_str());
        mkdir((dir_ + "project").c_str(), 0700);
        ERR_testReset();
        ERR_setMessageBoxAvailable(1);
    }
    void TearDown() override
    {
        // Slot numbers start at 1. Tests may leave slots open, and a later test that expects the
        // numbers 1 to 15 in order needs them all free.
        for (int i = 1; i < LF_SLOT_COUNT; ++i)
            LF_closeSlot(i);
        ERR_testReset();
        g_cfg = saved_;
        LF_setAppDir(savedAppDir_.c_str());
        LF_setLocalBaseDir(savedBaseDir_.c_str());
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // The name is relative to the temporary folder, so a file meant for the local folder needs the
    // "project/" prefix. Leaving the method closes the stream, so the content is on disk before
    // the caller opens it.
    void writeFile(const std::string& relative, const std::string& content)
    {
        std::ofstream out(dir_ + relative, std::ios::binary);
        out << content;
    }
    // Takes over the file and closes it. A null file gives an empty text, so a failed open shows
    // up as a wrong text and not as a crash.
    static std::string readOpen(FILE* file)
    {
        std::string text;
        // The int keeps EOF apart from a byte 0xFF.
        for (int c; file && (c = fgetc(file)) != EOF;)
            text += static_cast<char>(c);
        if (file)
            fclose(file);
        return text;
    }

    std::string dir_;
    std::string savedAppDir_;
    std::string savedBaseDir_;
    ConfigBlock saved_;
};

TEST_F(LfTest, SetAppDirAddsOneSeparator)
{
    struct Case {
        std::string dir;
        std::string stored;
    } cases[] = {
        {"/opt/corvane", "/opt/corvane/"},
        {"/opt/corvane/", "/opt/corvane/"},
        {"C:\\Corvane\\", "C:\\Corvane\\"},
        {std::string(300, 'd'), std::string(258, 'd') + "/"},
    };
    for (const Case& c : cases) {
        // The result is the stored length with its separator: 13 for the 12 characters of
        // "/opt/corvane". The 300-character row is cut to 258 plus the separator, 259 in all.
        EXPECT_EQ(LF_setAppDir(c.dir.c_str()), static_cast<int>(c.stored.size()));
        EXPECT_EQ(LF_appDir(), c.stored);
    }
    // An empty folder is refused, and the value of the last table row stays in place.
    EXPECT_EQ(LF_setAppDir(""), 0);
    EXPECT_EQ(LF_appDir(), std::string(258, 'd') + "/"); // nothing stored
}

// Relative names get the application folder in front, rooted names stand alone, and backslashes
// become slashes. A drive letter or an empty name gives 0 and an empty buffer.
TEST_F(LfTest, AppPathsAndTheirLimits)
{
    char buffer[LF_PATH_SIZE];
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"DVK_Corvane.xml", dir_ + "DVK_Corvane.xml"},
        {"sub\\cv_config.ini", dir_ + "sub/cv_config.ini"},
        {"/etc/corvane.xml", "/etc/corvane.xml"},
        {"\\srv\\x.txt", "/srv/x.txt"},
        {"C:\\Corvane\\log.txt", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LF_makeAppPath(c.name, buffer, sizeof buffer), static_cast<int>(c.expected.size())) << c.name;
        EXPECT_EQ(buffer, c.expected);
    }
    // 260 characters or more do not fit; neither does a result longer than the buffer.
    std::string name(LF_PATH_SIZE - dir_.size(), 'n');
    // Folder and name together make exactly 260 characters, for example 23 + 237, which leaves no
    // room for the terminator.
    EXPECT_EQ(LF_makeAppPath(name.c_str(), buffer, sizeof buffer), 0);
    EXPECT_EQ(LF_makeAppPath("DVK_Corvane.xml", buffer, 8), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(LfTest, OpenAppFileRelativeAbsoluteAndRefused)
{
    mkdir((dir_ + "sub").c_str(), 0700);
    FILE* f = LF_openAppFile("sub\\settings.ini", "w");
    ASSERT_NE(f, nullptr);
    fputs("k=v\n", f);
    fclose(f);
    EXPECT_EQ(readOpen(LF_openAppFile("sub/settings.ini", "r")), "k=v\n");
    // This name already starts with a slash, so it must be opened without the application folder
    // in front.
    EXPECT_EQ(readOpen(LF_openAppFile((dir_ + "sub/settings.ini").c_str(), "r")), "k=v\n");

    // A drive letter ignores the application folder and names no file: nothing is created.
    char cwd[4096];
    // A name such as "C:\log.txt" is a legal relative file name here. Working inside the temporary
    // folder means a wrongly created file would land where the stat calls below look for it.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    EXPECT_EQ(LF_openAppFile("C:\\log.txt", "w"), nullptr);
    EXPECT_EQ(LF_openAppFile("c:log.txt", "a"), nullptr);
    struct stat info;
    EXPECT_NE(stat("C:\\log.txt", &info), 0);
    EXPECT_NE(stat("c:log.txt", &info), 0);
    // Goes back before TearDown deletes the folder the process is standing in.
    ASSERT_EQ(chdir(cwd), 0);

    // appDir of 250 characters and a name of 10: refused.
    std::string longDir = dir_ + std::string(249 - dir_.size(), 'd');
    // 249 characters plus the added separator make 250. Ten more give 260, one over the longest
    // path that fits.
    EXPECT_EQ(LF_setAppDir(longDir.c_str()), 250);
    EXPECT_EQ(LF_openAppFile("0123456789", "w"), nullptr);
    EXPECT_EQ(LF_openAppFile("", "r"), nullptr);
}

TEST_F(LfTest, LocalPathsAndSizes)
{
    std::string base = dir_ + "project/";
    char buffer[LF_PATH_SIZE];
    // Size 0 with a null buffer only measures. "pages\main.teq" adds 14 characters to the base.
    EXPECT_EQ(LF_makeLocalPath(0, nullptr, "pages\\main.teq"), static_cast<int>(base.size() + 14));
    EXPECT_EQ(LF_makeLocalPath(sizeof buffer, buffer, "pages\\main.teq"), static_cast<int>(base.size() + 14));
    EXPECT_EQ(buffer, base + "pages/main.teq");
    // A buffer of exactly the path's length is refused, because the terminator needs one more
    // byte.
    EXPECT_EQ(LF_makeLocalPath(static_cast<int>(base.size() + 14), buffer, "pages\\main.teq"), 0);
    EXPECT_EQ(LF_makeLocalPath(sizeof buffer, buffer, "\\abs\\x.teq"), 10);
    EXPECT_STREQ(buffer, "/abs/x.teq");
    EXPECT_EQ(LF_makeLocalPath(sizeof buffer, buffer, "D:\\x.teq"), 0);
    EXPECT_STREQ(buffer, "");
}

// Whole components are compared, split at either separator: "..a" and "..." pass, while a
// component that is exactly "." or ".." fails. Rooted names, drive letters, empty and null names
// fail too.
TEST_F(LfTest, ConfinedNames)
{
    struct Case {
        const char* name;
        int confined;
    } cases[] = {
        {"main.teq", 1},     {"pages/main.teq", 1}, {"pages\\main.teq", 1}, {"..a", 1},
        {"a..b/c", 1},       {"...", 1},            {"../secret", 0},       {"..\\secret", 0},
        {"a/../b", 0},       {"a\\..\\b", 0},       {"a/..", 0},            {"./a", 0},
        {"a\\.\\b", 0},      {"a/.", 0},            {"/etc/passwd", 0},     {"\\etc\\passwd", 0},
        {"C:secret", 0},     {"c:\\secret", 0},     {"", 0},                {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LF_isConfinedName(c.name), c.confined) << (c.name ? c.name : "(null)");
}

// A name that ends in a separator, or whose last component is "." or "..", gives null, since it
// leaves no file name to copy to.
TEST_F(LfTest, LastComponentForExportCopies)
{
    struct Case {
        const char* name;
        const char* last;
    } cases[] = {
        {"img/logo.gif", "logo.gif"}, {"img\\logo.gif", "logo.gif"}, {"logo.gif", "logo.gif"},
        {"a/..", nullptr},            {"a\\.", nullptr},             {"a/", nullptr},
        {"..", nullptr},              {"", nullptr},
    };
    for (const Case& c : cases) {
        const char* last = LF_lastComponent(c.name);
        if (c.last)
            EXPECT_STREQ(last, c.last) << c.name;
        else
            EXPECT_EQ(last, nullptr) << c.name;
    }
}

TEST_F(LfTest, PageNamesStayUnderTheLocalFolder)
{
    writeFile("secret.txt", "secret");
    writeFile("project/main.teq", "page");
    int slot = LF_open("../secret.txt", LF_FROM_PAGE);
    EXPECT_EQ(slot, -1);
    // The file exists, so the -1 comes from the confinement rule and not from a failed search.
    slot = LF_open((dir_ + "secret.txt").c_str(), LF_FROM_PAGE);
    EXPECT_EQ(slot, -1);
    slot = LF_open("main.teq", LF_FROM_PAGE);
    EXPECT_GT(slot, 0);
    // A local project opens its names as they stand.
    int local = LF_open("../secret.txt");
    ASSERT_GT(local, 0);
    // The 's' is the first byte of "secret": without the page flag the name does reach outside the
    // project folder.
    EXPECT_EQ(LF_getc(local), 's');
}

// Folder and file names both match without regard to case, but only as whole names: "logo.gi" and
// "imagesx" find nothing. The bare "logo.gif" shows that subfolders are not searched.
TEST_F(LfTest, CaseInsensitiveOpenComponentByComponent)
{
    mkdir((dir_ + "project/Images").c_str(), 0700);
    writeFile("project/Images/Logo.GIF", "gif");
    writeFile("project/exact.txt", "exact");
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {
        {"Images/Logo.GIF", "gif"}, {"images/logo.gif", "gif"}, {"IMAGES\\LOGO.gif", "gif"},
        {"Exact.TXT", "exact"},     {"images/logo.gi", nullptr}, {"imagesx/logo.gif", nullptr},
        {"logo.gif", nullptr},
    };
    for (const Case& c : cases) {
        FILE* f = LF_openLocalFile(c.name);
        if (c.content)
            EXPECT_EQ(readOpen(f), c.content) << c.name;
        else
            EXPECT_EQ(f, nullptr) << c.name;
    }
}

TEST_F(LfTest, FifteenSlotsThenTheCriticalError)
{
    writeFile("project/f.txt", "x");
    for (int i = 1; i <= 15; ++i)
        EXPECT_EQ(LF_open("f.txt"), i);
    // Only the sixteenth open is captured, so the output must be the error line alone.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LF_open("f.txt"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Critical error: No more free file handle!\n");
    // With the other fourteen slots in use, the next open can only get number 7.
    LF_closeSlot(7);
    EXPECT_EQ(LF_open("f.txt"), 7);
    EXPECT_EQ(LF_open("missing.txt"), -1);
}

TEST_F(LfTest, BufferedReadsAcrossBlocks)
{
    std::string content;
    for (int i = 0; i < 600; ++i)
        content += static_cast<char>('A' + i % 26);
    writeFile("project/data.bin", content);
    int slot = LF_open("data.bin");
    ASSERT_GT(slot, 0);
    LocalFileSlot* s = LF_slot(slot);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, 600);
    // LF_getc and LF_read share one position. This takes byte 0, the next read bytes 1 to 300, the
    // skip bytes 301 to 500, and the last read the remaining 99.
    EXPECT_EQ(LF_getc(slot), 'A');
    char part[300];
    EXPECT_EQ(LF_read(&s->reader, part, 300), 300);
    EXPECT_EQ(std::string(part, 300), content.substr(1, 300));
    // A null target skips bytes but still returns how many were passed.
    EXPECT_EQ(LF_read(&s->reader, nullptr, 200), 200);
    char rest[200];
    EXPECT_EQ(LF_read(&s->reader, rest, 200), 99);
    EXPECT_EQ(std::string(rest, 99), content.substr(501));
    EXPECT_EQ(LF_getc(slot), -1);
    EXPECT_EQ(LF_read(&s->reader, rest, 10), 0);
    // Slot 0 answers just as the end of a file does.
    EXPECT_EQ(LF_getc(0), -1);
    EXPECT_EQ(LF_getc(9), -1); // not in use
}

TEST_F(LfTest, ReadLineAndFileSize)
{
    writeFile("lines.txt", "one\r\ntwo\n" + std::string(20, 'l') + "\nlast");
    FILE* f = LF_openAppFile("lines.txt", "rb");
    ASSERT_NE(f, nullptr);
    // The lines take 5 + 4 + 21 + 4 = 34 bytes. Asking for the size must leave the position at the
    // start, as the first step below reads "one".
    EXPECT_EQ(LF_fileSize(f), 34);
    // Eight bytes hold seven characters and the terminator. Of the 20 letters, 13 are therefore
    // dropped, and the next call starts at the following line.
    char buffer[8];
    int32_t end = 0;
    struct Step {
        int32_t length;
        const char* text;
        int32_t end;
    } steps[] = {{3, "one", 0}, {3, "two", 0}, {7, "lllllll", 0}, {4, "last", 1}};
    for (const Step& s : steps) {
        EXPECT_EQ(LF_readLine(f, buffer, sizeof buffer, &end), s.length);
        EXPECT_STREQ(buffer, s.text);
        // The end flag comes together with the last line, which has no line feed, so a caller must
        // use the text before it stops.
        EXPECT_EQ(end, s.end);
    }
    fclose(f);
}

TEST_F(LfTest, WideConversions)
{
    const char* utf8 = "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9D\x84\x9E"; // Grüße € and a G clef
    char16_t wide[32];
    // The count is in 16-bit units without the terminator: eight characters of one unit and the
    // clef as a pair of two.
    EXPECT_EQ(STR_utf8ToWide(wide, 32, utf8), 10);
    EXPECT_EQ(std::u16string(wide), u"Gr\u00FC\u00DFe \u20AC \U0001D11E");
    char back[32];
    EXPECT_EQ(STR_wideToUtf8(back, wide, sizeof back), static_cast<int32_t>(strlen(utf8)));
    EXPECT_STREQ(back, utf8);
    EXPECT_STREQ(STR_wideToUtf8Shared(wide), utf8);

    // Cut before a character that does not fit: never half a character.
    EXPECT_EQ(STR_utf8ToWide(wide, 10, utf8), 8); // the surrogate pair does not fit
    // Five bytes leave four for text. The first character takes two and the euro sign needs three,
    // so only the first is kept.
    EXPECT_EQ(STR_wideToUtf8(back, u"\u00E9\u20AC", 5), 2);
    EXPECT_STREQ(back, "\xC3\xA9");

    // Failures: empty result and an error report.
    EXPECT_EQ(STR_utf8ToWide(wide, 32, "bad \xC3 text"), 0);
    EXPECT_EQ(wide[0], u'\0');
    EXPECT_STREQ(ERR_lastMessage(), "Error while parsing string!\n bad \xC3 text\n");
    // 0xD800 is the first half of a pair and 'b' cannot complete it. The whole conversion fails,
    // and even the valid 'a' is not kept.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(STR_wideToUtf8(back, lone, sizeof back), 0);
    EXPECT_STREQ(back, "");
    EXPECT_STREQ(ERR_lastMessage(), "Error while parsing CString!\n");

    char ansi[8];
    // In code page 1252 the euro sign is 0x80 and the a-umlaut 0xE4. The Chinese character has no
    // place there and becomes '?'.
    EXPECT_EQ(STR_wideToAnsi(ansi, u"\u20AC\u00E4\u4E2Dx", sizeof ansi), 4);
    EXPECT_STREQ(ansi, "\x80\xE4?x");

    // The line end of the message is replaced by a single line feed.
    STR_logWideError(u"Access denied\r\n");
    EXPECT_STREQ(ERR_lastMessage(), "Error: Access denied\n");
}

TEST_F(LfTest, SharedWideResultIsPerThread)
{
    const char* mine = STR_wideToUtf8Shared(u"main");
    const char* other = nullptr;
    std::thread t([&] { other = STR_wideToUtf8Shared(u"other"); });
    t.join();
    // Only the addresses are compared. The other thread has ended, so its text must not be read
    // any more.
    EXPECT_NE(mine, other);
    EXPECT_STREQ(mine, "main");
}

// A std::string keeps its length, so zero bytes can be part of the input.
struct ByteSource {
    std::string bytes;
    size_t at = 0;
};

// The cast to unsigned char keeps bytes from 0x80 up positive, so that none can be mistaken for
// the -1 at the end.
int nextByte(void* context)
{
    ByteSource* s = static_cast<ByteSource*>(context);
    return s->at < s->bytes.size() ? static_cast<unsigned char>(s->bytes[s->at++]) : -1;
}

// The reader looks one byte ahead after a backslash or 0xC2 and keeps an unused byte in pushBack.
// Even a zero byte held back this way must be delivered. C2 A2 stands for a line feed and C2 A7
// for a tab.
TEST_F(LfTest, EscapedReader)
{
    using namespace std::string_literals;
    struct Case {
        std::string input;
        std::vector<int> output;
    } cases[] = {
        {"a\\nb", {'a', '\n', 'b'}},
        {"\\r\\t", {'\r', '\t'}},
        {"\\0", {0}},
        {"\\q", {'\\', 'q'}},
        {"\\\\n", {'\\', '\\', 'n'}}, // the pushed-back character is not an escape again
        {"\\\0x"s, {'\\', 0, 'x'}},
        {"\xC2\xA2\xC2\xA7"s, {'\n', '\t'}},
        {"\xC2\xA9"s, {0xC2, 0xA9}},
        {"\xC2\0"s, {0xC2, 0}},
        {"x\\", {'x', '\\'}},
    };
    for (const Case& c : cases) {
        ByteSource source{c.input};
        // Starts at 0 for each input, so no byte is carried over from the row before.
        int32_t pushBack = 0;
        std::vector<int> got;
        for (int ch; (ch = TXT_getcEscaped(&pushBack, nextByte, &source)) != -1;)
            got.push_back(ch);
        EXPECT_EQ(got, c.output) << c.input;
    }
}

// Two rules differ from the reader above: a double backslash shrinks to one, and "\0" stays as two
// characters.
TEST_F(LfTest, UnescapeInPlace)
{
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {"a\\q", "a\\q"},           {"\\\\n", "\\n"},          {"x\\ny\\rz\\t", "x\ny\rz\t"},
        {"\xC2\xA2|\xC2\xA7", "\n|\t"}, {"\xC2\xA9", "\xC2\xA9"}, {"\\0", "\\0"},
        {"end\\", "end\\"},         {"", ""},
    };
    for (const Case& c : cases) {
        char text[32];
        // The text is changed in place, so the literal is first copied into a writable buffer.
        snprintf(text, sizeof text, "%s", c.input);
        char* end = TXT_unescape(text);
        EXPECT_STREQ(text, c.output) << c.input;
        // The returned pointer is the new terminator, which gives the caller the length without
        // another scan.
        EXPECT_EQ(end, text + strlen(c.output));
    }
}

} // namespace
