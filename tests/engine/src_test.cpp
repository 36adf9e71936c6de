// Value sources and write targets: every kind as a source and as a target against recording
// services, the URL jump, FILE targets and sources, file text bounds and CGI links.
#include "engine/values/src.h"

#include "comm/cgi.h"
#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/view/load.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/fs.h"
#include "runtime/lf.h"
#include "runtime/mem.h"
#include "runtime/ramdisk.h"
#include "shell/key.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// What the recording services were asked to do, one line per call.
std::vector<std::string> s_calls;
// Returned by fakeConnectionMode. With 0, a bare page name resolves to the local base directory
// and CGI links are refused; with 1, the page name goes through fakeComposePageUrl and links are
// sent.
int32_t s_connectionMode;
// Next answer of fakeProbeUrl. The URL test feeds it negative codes as well as HTTP statuses,
// because the two are mapped to error kinds separately.
int32_t s_probe;
int s_isPage;
// CGI_busyCount as seen from inside the probe. It has to be sampled there, since the count is back
// to 0 by the time SRC_writeTarget returns.
int32_t s_busyDuringProbe;
// Shared by fakeRequestUrl and fakeSendRelayCgi, so a test sets one value whichever way the
// request is routed.
int s_sendResult;
// Backs the pointer returned by fakeComposePageUrl, so that result holds only until the next call.
char s_text[256];

// Only "pv" is known here. Another name gives null, while the copying variant below reports it as
// an empty string and 0.
const char* fakePpoGetValue(const char* name) { return std::strcmp(name, "pv") == 0 ? "11" : nullptr; }
int fakePpoReadValue(const char* name, char* buffer)
{
    std::snprintf(buffer, 256, "%s", std::strcmp(name, "pv") == 0 ? "11" : "");
    return buffer[0] != '\0';
}
int fakePpoWrite(const char* name, const char* value)
{
    s_calls.push_back(std::string("ppo ") + name + "=" + value);
    return 1;
}
// An unknown tag answers with its own name instead of null, unlike the PPO fakes, so the source
// tests use the known "tag" to get a value distinct from the name.
const char* fakeHtmlGetTagText(const char* name) { return std::strcmp(name, "tag") == 0 ? "22" : name; }
int fakeHtmlCopyPpoTagText(const char* name, char* out)
{
    std::snprintf(out, 256, "%s", std::strcmp(name, "tag") == 0 ? "22" : name);
    return 1;
}
void fakeGotoPage(const char*, const char* name) { s_calls.push_back(std::string("goto ") + name); }
void fakeLoadHtmlFile(const char* url) { s_calls.push_back(std::string("load ") + url); }
int32_t fakeConnectionMode() { return s_connectionMode; }
const char* fakeComposePageUrl(const char* name)
{
    std::snprintf(s_text, sizeof s_text, "http://plc/pages/%s", name);
    return s_text;
}
int fakeOpenUrl(const char* url)
{
    s_calls.push_back(std::string("open ") + url);
    return 1;
}
void fakePlaySound(const char* file) { s_calls.push_back(std::string("sound ") + file); }
int32_t fakeProbeUrl(const char* url)
{
    s_busyDuringProbe = CGI_busyCount();
    s_calls.push_back(std::string("probe ") + url);
    return s_probe;
}
int fakeIsPageUrl(const char*) { return s_isPage; }
int32_t fakeRequestUrl(const char* method, const char* url)
{
    s_calls.push_back(std::string("url ") + method + " " + url);
    return s_sendResult;
}
// Besides the path, the log line holds CGI_requestText as it stands during the call. This proves
// the request text was stored before sending, not afterwards.
int fakeSendRelayCgi(const char* method, const char* path)
{
    s_calls.push_back(std::string("relay ") + method + " " + path + " [" + CGI_requestText() + "]");
    return s_sendResult;
}

// The initialisers are positional, so they must follow the member order of SrcServices. Several of
// these functions have the same signature, for example fakePpoWrite and fakeSendRelayCgi, so
// swapping them would still compile and only show up as wrong log lines.
const SrcServices kRecording = {
    fakePpoGetValue, fakePpoReadValue, fakePpoWrite,   fakeHtmlGetTagText, fakeHtmlCopyPpoTagText,
    fakeGotoPage,    fakeLoadHtmlFile, fakeConnectionMode, fakeComposePageUrl, fakeOpenUrl,
    fakePlaySound,   fakeProbeUrl,     fakeIsPageUrl,  fakeRequestUrl,     fakeSendRelayCgi,
};

// A RAM-disk file with the given bytes.
void writeRamFile(const char* name, const std::string& bytes)
{
    int h = RA_open(name, "w");
    // RAM-disk handles are expected from 16 upwards. A failed ASSERT leaves only this helper, so
    // the calling test carries on without the file and fails at its own checks too.
    ASSERT_GE(h, 16) << name;
    if (!bytes.empty()) {
        ASSERT_EQ(static_cast<int32_t>(bytes.size()), RA_write(h, bytes.data(), static_cast<int32_t>(bytes.size())));
    }
    RA_close(h);
}

// A file that cannot be opened yields an empty string, so comparing with non-empty text also
// proves that the file still exists.
std::string readHostFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SrcTest : public ::testing::Test {
protected:
    // Containers, RAM disk, file layer, services and view state are all process-wide, so each test
    // begins by resetting them. s_busyDuringProbe and s_hookCalls are not reset here; the tests
    // that use them set them first.
    void SetUp() override
    {
        CFG_setDefaults();
        MU_clearHeap2();
        CO_testReset();
        CO_resetAll();
        RA_testReset();
        FS_testReset();
        SRC_setServices(&kRecording);
        SRC_setPointerWrite(0);
        KEY_setCtrlDown(0);
        VM_setErrorKind(0);
        VM_view()->wakeRequest = 0;
        s_calls.clear();
        s_connectionMode = 0;
        s_probe = 0;
        s_isPage = 0;
        s_sendResult = 1;
        // The process id keeps test processes running at the same time out of each other's
        // directory, which TearDown deletes as a whole.
        dir_ = std::filesystem::temp_directory_path() / ("corvane_src_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        LF_setLocalBaseDir(dir_.string().c_str());
    }
    void TearDown() override
    {
        SRC_setServices(nullptr);
        SRC_setPointerWrite(0);
        KEY_setCtrlDown(0);
        CO_setUpdateAfterCoWrite(0);
        RA_testReset();
        FS_testReset();
        std::error_code ignored;
        // The overload with an error code is used so that a failed removal does not throw out of
        // TearDown.
        std::filesystem::remove_all(dir_, ignored);
        // The base directory must not stay pointed at the directory just removed, so it falls back
        // to the temp root.
        LF_setLocalBaseDir(std::filesystem::temp_directory_path().string().c_str());
    }

    std::filesystem::path dir_;
};

// Runs one table through the three ways of reading a source: pointer, copy and number. Each
// backing store holds a different value (11, 22, 33, 44), so a kind routed to the wrong store
// shows at once. FILE has text only for the copying read, and the unnamed kind 15 reads like a
// literal while 16 reads as nothing.
TEST_F(SrcTest, KindsAsSources)
{
    ASSERT_EQ(1, CO_writeValue("c1", "33"));
    writeRamFile("f.txt", "44");
    struct Case {
        int32_t kind;
        const char* name;
        const char* text; // SRC_getText, null none
        const char* read; // SRC_read
        // Parsing skips leading blanks and stops at the first non-digit, so " -7x" gives -7. A
        // source without pointer text gives 0, which is why FILE has 0 here although its content
        // is "44".
        int32_t number;   // SRC_getInt
    };
    const Case cases[] = {
        {OB_KIND_UNDEFINED, "x", nullptr, "", 0},
        {OB_KIND_PPO, "pv", "11", "11", 11},
        {OB_KIND_HTMLTAG, "tag", "22", "22", 22},
        {OB_KIND_STRING, "42", "42", "42", 42},
        {OB_KIND_FILE, "f.txt", nullptr, "44", 0},
        {OB_KIND_CO, "c1", "33", "33", 33},
        {OB_KIND_TEQINDEX, "page", nullptr, "", 0},
        {OB_KIND_URL, "u", nullptr, "", 0},
        {OB_KIND_SYMBOL, "s", nullptr, "", 0},
        {OB_KIND_PASSWORDPPO, "pv", "11", "11", 11},
        {OB_KIND_PASSWORDCONTAINER, "c1", "33", "33", 33},
        {OB_KIND_UNNAMED, "n", nullptr, "", 0},
        {OB_KIND_CGI, "cgi", nullptr, "", 0},
        {15, " -7x", " -7x", " -7x", -7},
        {16, "9", nullptr, "", 0},
    };
    for (const Case& c : cases) {
        const char* text = SRC_getText(c.name, c.kind);
        if (c.text) {
            EXPECT_STREQ(c.text, text) << "kind " << c.kind;
        } else {
            EXPECT_EQ(nullptr, text) << "kind " << c.kind;
        }
        // Prefilled so that a kind without text must actively store an empty string; a read that
        // left the buffer alone would fail.
        char buffer[SRC_TEXT_SIZE] = "junk";
        SRC_read(c.name, c.kind, buffer);
        EXPECT_STREQ(c.read, buffer) << "kind " << c.kind;
        VarRef ref{};
        ref.kind = static_cast<uint8_t>(c.kind);
        ref.name = const_cast<char*>(c.name);
        EXPECT_EQ(c.number, SRC_getInt(&ref)) << "kind " << c.kind;
    }
    // A container source is read, not created, by the pointer read; the copy read creates it.
    EXPECT_EQ(nullptr, SRC_getText("c2", OB_KIND_CO));
    char buffer[SRC_TEXT_SIZE];
    SRC_read("c2", OB_KIND_CO, buffer);
    EXPECT_NE(nullptr, CO_find("c2"));
    // Inline colours and fonts have no text behind their name field.
    VarRef colour{};
    colour.kind = OB_KIND_COLOR;
    // A non-zero colour makes the expected 0 meaningful: the number read must not hand back the
    // colour itself.
    colour.colour = 0x00123456;
    EXPECT_EQ(0, SRC_getInt(&colour));
    EXPECT_STREQ("?", SRC_kindName(15));
    EXPECT_STREQ("PASSWORDCONTAINER", SRC_kindName(OB_KIND_PASSWORDCONTAINER));
    EXPECT_STREQ("CGI", SRC_kindName(OB_KIND_CGI));
}

// The limit counts the terminating NUL: 300 bytes go in, 255 are kept and byte 256 ends the
// string.
TEST_F(SrcTest, LiteralIsCutTo255Bytes)
{
    std::string literal(300, 'L');
    char buffer[SRC_TEXT_SIZE];
    SRC_read(literal.c_str(), OB_KIND_STRING, buffer);
    EXPECT_EQ(std::string(255, 'L'), buffer);
}

// Each row gives the expected result and the exact service calls, so a refused kind must return 0
// and also leave no call behind. For TEQINDEX the value is the page to go to and the name plays no
// part.
TEST_F(SrcTest, KindsAsTargets)
{
    // The CGI row needs a connection; with mode 0 the link would be refused and nothing logged.
    s_connectionMode = 1;
    struct Case {
        int32_t kind;
        const char* name;
        const char* value;
        int result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {OB_KIND_UNDEFINED, "n", "v", 0, {}},
        {OB_KIND_PPO, "Motor", "5", 1, {"ppo Motor=5"}},
        {OB_KIND_PASSWORDPPO, "Pwd", "x", 1, {"ppo Pwd=x"}},
        {OB_KIND_HTMLTAG, "tag", "v", 0, {}},
        {OB_KIND_STRING, "s", "v", 0, {}},
        {OB_KIND_CO, "Target", "7", 1, {}},
        {OB_KIND_PASSWORDCONTAINER, "Secret", "p", 1, {}},
        {OB_KIND_TEQINDEX, "ignored", "Page2", 1, {"goto Page2"}},
        {OB_KIND_SYMBOL, "s", "v", 0, {}},
        {OB_KIND_COLOR, "s", "v", 0, {}},
        {OB_KIND_FONT, "s", "v", 0, {}},
        {OB_KIND_UNNAMED, "s", "v", 0, {}},
        {OB_KIND_CGI, "GET", "cgi-bin/x?a=1", 1, {"relay GET cgi-bin/x?a=1 [cgi-bin/x?a=1]"}},
        {15, "s", "v", 0, {}},
    };
    for (const Case& c : cases) {
        s_calls.clear();
        EXPECT_EQ(c.result, SRC_writeTarget(c.kind, c.name, c.value)) << "kind " << c.kind;
        EXPECT_EQ(c.calls, s_calls) << "kind " << c.kind;
    }
    EXPECT_STREQ("7", CO_getValue("Target"));
    EXPECT_STREQ("p", CO_getValue("Secret"));
    // The refused rows use the name "s", so this shows that none of them created a container as a
    // side effect.
    EXPECT_EQ(nullptr, CO_find("s"));
}

// The loop is woken only when the write comes from the pointer and updating after container writes
// is switched on; either one alone leaves wakeRequest at 0.
TEST_F(SrcTest, ContainerWritesFromClicksWakeTheLoop)
{
    struct Case {
        int32_t updateAfterWrite;
        int32_t pointer;
        int32_t wake;
    };
    const Case cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        VM_view()->wakeRequest = 0;
        CO_setUpdateAfterCoWrite(c.updateAfterWrite);
        SRC_setPointerWrite(c.pointer);
        ASSERT_EQ(1, SRC_writeTarget(OB_KIND_CO, "Clicked", "1"));
        EXPECT_EQ(c.wake, VM_view()->wakeRequest.load()) << c.updateAfterWrite << c.pointer;
    }
}

// Each row is one path through the jump. Sounds, mailto and telnet links, and bare page names are
// handled without a probe. An http address is probed first, and the result picks between loading,
// opening outside, or only setting an error kind. Ctrl with "_self" skips the probe, opens outside
// and uses up the key state; with a named frame it changes nothing and stays down.
TEST_F(SrcTest, UrlJumpDecisions)
{
    const std::string base = dir_.string() + "/";
    struct Case {
        const char* name;
        const char* value;
        int32_t ctrl;
        int32_t mode;
        int32_t probe;
        int isPage;
        std::vector<std::string> calls;
        // Expected mapping of the probe: -1 gives 1, -10 gives 10, 401 gives 4, 404 and 503 give
        // 2, -3 and -6 give 5. No page is loaded in those rows. -7 opens the address outside and
        // 1005 loads it, both without an error.
        int32_t errorKind;
        int32_t ctrlAfter;
    };
    const Case cases[] = {
        {"_self", "alarm.WAV", 0, 1, 0, 1, {"sound alarm.WAV"}, 0, 0},
        {"_blank", "horn.wave", 0, 1, 0, 1, {"sound horn.wave"}, 0, 0},
        {"_blank", "page.html", 0, 0, 0, 1, {"open " + base + "page.html"}, 0, 0},
        {"_blank", "page.html", 0, 1, 0, 1, {"open http://plc/pages/page.html"}, 0, 0},
        {"_blank", "prog.exe -x killme", 0, 0, 0, 1, {"open " + base + "prog.exe -x killme"}, 0, 0},
        {"_self", "MAILTO:op@plant", 0, 1, 0, 1, {"open MAILTO:op@plant"}, 0, 0},
        {"frame", "Telnet:plc", 0, 1, 0, 1, {"open Telnet:plc"}, 0, 0},
        {"_self", "http://plc/next.html", 1, 1, 0, 1, {"open http://plc/next.html"}, 0, 0},
        {"frame", "http://plc/next.html", 1, 1, 0, 1, {"probe http://plc/next.html", "load http://plc/next.html"}, 0, 1},
        {"_self", "http://plc/next.html", 0, 1, 0, 0, {"probe http://plc/next.html"}, 0, 0},
        {"_self", "http://plc/a.html", 0, 1, -1, 1, {"probe http://plc/a.html"}, 1, 0},
        {"_self", "http://plc/a.html", 0, 1, -10, 1, {"probe http://plc/a.html"}, 10, 0},
        {"_self", "http://plc/a.html", 0, 1, 401, 1, {"probe http://plc/a.html"}, 4, 0},
        {"_self", "http://plc/a.html", 0, 1, 404, 1, {"probe http://plc/a.html"}, 2, 0},
        {"_self", "http://plc/a.html", 0, 1, 503, 1, {"probe http://plc/a.html"}, 2, 0},
        {"_self", "http://plc/a.html", 0, 1, -3, 1, {"probe http://plc/a.html"}, 5, 0},
        {"_self", "http://plc/a.html", 0, 1, -6, 1, {"probe http://plc/a.html"}, 5, 0},
        {"_self", "http://plc/a.html", 0, 1, -7, 1, {"probe http://plc/a.html", "open http://plc/a.html"}, 0, 0},
        {"_self", "http://plc/a.html", 0, 1, 1005, 1, {"probe http://plc/a.html", "load http://plc/a.html"}, 0, 0},
        {"_self", "", 0, 1, 0, 1, {}, 0, 0},
    };
    for (const Case& c : cases) {
        s_calls.clear();
        VM_setErrorKind(0);
        KEY_setCtrlDown(c.ctrl);
        s_connectionMode = c.mode;
        s_probe = c.probe;
        s_isPage = c.isPage;
        // -1 cannot be mistaken for a count left over from the previous row.
        s_busyDuringProbe = -1;
        SRC_writeTarget(OB_KIND_URL, c.name, c.value);
        EXPECT_EQ(c.calls, s_calls) << c.name << " " << c.value << " probe " << c.probe;
        EXPECT_EQ(c.errorKind, VM_errorKind()) << c.value << " probe " << c.probe;
        EXPECT_EQ(c.ctrlAfter, KEY_isCtrlDown()) << c.name << " " << c.value;
        // rfind with position 0 is a prefix test: the first logged call must be a probe. The busy
        // count is then expected to have been 1 during it.
        if (!s_calls.empty() && s_calls[0].rfind("probe", 0) == 0) {
            EXPECT_EQ(1, s_busyDuringProbe);
        }
        // Checked for every row, so the busy count must also be given back on the error paths,
        // where it would otherwise stay raised.
        EXPECT_EQ(0, CGI_busyCount());
    }
}

// Puts a local file and a RAM-disk file under the same name. Writes go to the RAM disk alone, and
// a later read prefers the RAM-disk copy over the local one.
TEST_F(SrcTest, FileTargetWritesTheRamDiskAndNeverALocalFile)
{
    const std::filesystem::path local = dir_ / "keep.txt";
    {
        // The inner block closes the stream, so the bytes are on disk before the target write
        // runs.
        std::ofstream out(local, std::ios::binary);
        out << "local data";
    }
    EXPECT_EQ(1, SRC_writeTarget(OB_KIND_FILE, "keep.txt", "new text"));
    EXPECT_EQ("local data", readHostFile(local));
    char buffer[SRC_TEXT_SIZE];
    SRC_read("keep.txt", OB_KIND_FILE, buffer);
    EXPECT_STREQ("new text", buffer);

    // An absolute local name neither creates nor truncates a host file.
    const std::filesystem::path absolute = dir_ / "abs.txt";
    {
        std::ofstream out(absolute, std::ios::binary);
        out << "abs";
    }
    // The empty value is the telling case: opening the host file for writing would truncate it
    // even with nothing to write.
    SRC_writeTarget(OB_KIND_FILE, absolute.string().c_str(), "");
    EXPECT_EQ("abs", readHostFile(absolute));
    const std::filesystem::path fresh = dir_ / "fresh.txt";
    SRC_writeTarget(OB_KIND_FILE, fresh.string().c_str(), "x");
    EXPECT_FALSE(std::filesystem::exists(fresh));

    // A rewrite replaces the whole RAM-disk file.
    EXPECT_EQ(1, SRC_writeTarget(OB_KIND_FILE, "keep.txt", "ab"));
    SRC_read("keep.txt", OB_KIND_FILE, buffer);
    EXPECT_STREQ("ab", buffer);
}

// With no RAM-disk file of that name, the read falls back to the local base directory set in
// SetUp.
TEST_F(SrcTest, FileSourceReadsLocalFilesThroughTheStreamLayer)
{
    {
        std::ofstream out(dir_ / "beside.txt", std::ios::binary);
        out << "beside the pages";
    }
    char buffer[SRC_TEXT_SIZE];
    SRC_read("beside.txt", OB_KIND_FILE, buffer);
    EXPECT_STREQ("beside the pages", buffer);
    SRC_read("missing.txt", OB_KIND_FILE, buffer);
    EXPECT_STREQ("", buffer);
    // A missing file is told apart from an empty result here: -1 against 0. SRC_read hides the
    // difference and leaves an empty string in both cases.
    EXPECT_EQ(-1, SRC_readFileText("missing.txt", SRC_TEXT_SIZE, buffer));
}

// A character is stored whole or not at all, and the first one that does not fit ends the read.
// For "ab", a 3-byte character and "c" with size 5, 3 bytes are left after "ab" but 4 are needed,
// so the result is "ab"; the "c" would fit but is not taken.
TEST_F(SrcTest, FileTextStopsWhenTheNextCharacterAndNulNoLongerFit)
{
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* text; // UTF-8 content after the mark
        // Size of the whole buffer including the NUL, so size 1 leaves room for an empty string
        // only.
        int32_t size;
        const char* stored;
    };
    // The literals before "c" are split because a hex escape takes in every hex digit that
    // follows, and "c" is one.
    const Case cases[] = {
        {"a\xF0\x9F\x98\x80", 5, "a"},                        // 4 bytes + NUL need 5, 4 left
        {"a\xF0\x9F\x98\x80", 6, "a\xF0\x9F\x98\x80"},
        {"a\xC3\xA9", 3, "a"},
        {"a\xC3\xA9", 4, "a\xC3\xA9"},
        {"ab\xE2\x82\xAC" "c", 5, "ab"},
        {"ab\xE2\x82\xAC" "c", 6, "ab\xE2\x82\xAC"},
        {"abc", 1, ""},
        {"abc", 3, "ab"},
        {"abc", 4, "abc"},
    };
    for (const Case& c : cases) {
        writeRamFile("t.txt", bom + c.text);
        char buffer[16];
        // The fill makes any write past the stated size visible; the loop below checks each byte
        // from c.size to the end.
        std::memset(buffer, '#', sizeof buffer);
        int32_t n = SRC_readFileText("t.txt", c.size, buffer);
        // The return value counts stored bytes, not characters, and leaves out the NUL.
        EXPECT_EQ(static_cast<int32_t>(std::strlen(c.stored)), n) << c.text << " " << c.size;
        EXPECT_STREQ(c.stored, buffer) << c.text << " " << c.size;
        for (size_t i = static_cast<size_t>(c.size); i < sizeof buffer; i++) {
            ASSERT_EQ('#', buffer[i]) << "byte " << i << " written for size " << c.size;
        }
    }
    // An 8-bit file without a mark: each byte is a character, stored as UTF-8.
    writeRamFile("latin.txt", "\xE9t\xE9");
    char buffer[SRC_TEXT_SIZE];
    // Three bytes in the file become five: each 0xE9 takes two bytes in UTF-8 and the "t" one.
    EXPECT_EQ(5, SRC_readFileText("latin.txt", sizeof buffer, buffer));
    EXPECT_STREQ("\xC3\xA9t\xC3\xA9", buffer);
}

// The number in a "$BS" name counts only once the container exists. "$BS50_notyet" still reports
// the default 256, and asking must not create it. Files and literals report 0.
TEST_F(SrcTest, Capacities)
{
    ASSERT_EQ(1, CO_writeValue("$BS1000_log", ""));
    EXPECT_EQ(1000u, SRC_capacity(OB_KIND_CO, "$BS1000_log"));
    EXPECT_EQ(1000u, SRC_capacity(OB_KIND_PASSWORDCONTAINER, "$BS1000_log"));
    EXPECT_EQ(256u, SRC_capacity(OB_KIND_CO, "$BS50_notyet"));
    EXPECT_EQ(nullptr, CO_find("$BS50_notyet"));
    EXPECT_EQ(10u, SRC_capacity(OB_KIND_CO, "CV_ERRORTYPE"));
    EXPECT_EQ(256u, SRC_capacity(OB_KIND_PPO, "Motor"));
    EXPECT_EQ(256u, SRC_capacity(OB_KIND_PASSWORDPPO, "Motor"));
    EXPECT_EQ(0u, SRC_capacity(OB_KIND_FILE, "f.txt"));
    EXPECT_EQ(0u, SRC_capacity(OB_KIND_STRING, "s"));
}

int s_hookCalls;
// Counts calls only, to show whether a container write went through its hook.
void countingHook(ContainerRecord*, const char*) { s_hookCalls++; }

// The file text is cut to the target's capacity less the NUL: 20 gives 19 characters, and a
// container created by the load gets 255 from the default 256. Loading into a container bypasses
// its write hook, while a PPO target goes through the normal write service.
TEST_F(SrcTest, FileLoadedIntoTargets)
{
    writeRamFile("long.txt", std::string(300, 'q'));
    ASSERT_EQ(1, CO_writeValue("$BS20_small", "old"));
    ASSERT_EQ(1, CO_setWriteHook("$BS20_small", countingHook));
    // Cleared after the hook is registered, so that only calls made by the load are counted.
    s_hookCalls = 0;
    SRC_loadFileInto("$BS20_small", OB_KIND_CO, "long.txt");
    EXPECT_EQ(std::string(19, 'q'), CO_getValue("$BS20_small"));
    EXPECT_EQ(0, s_hookCalls);

    SRC_loadFileInto("Created", OB_KIND_PASSWORDCONTAINER, "long.txt");
    EXPECT_EQ(std::string(255, 'q'), CO_getValue("Created"));

    writeRamFile("v.txt", "12");
    SRC_loadFileInto("Motor", OB_KIND_PPO, "v.txt");
    EXPECT_EQ(std::vector<std::string>{"ppo Motor=12"}, s_calls);

    s_calls.clear();
    SRC_loadFileInto("page", OB_KIND_TEQINDEX, "v.txt");
    // A page index takes no file text, although SRC_writeTarget with the same kind would jump to a
    // page.
    EXPECT_TRUE(s_calls.empty());
}

TEST_F(SrcTest, CgiLinks)
{
    struct Case {
        int32_t mode;
        const char* method;
        const char* path;
        int sendResult;
        int result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, "GET", "cgi-bin/x?a=1", 1, 0, {}},
        {1, "POST", "cgi-bin/x?a=1", 1, 1, {"relay POST cgi-bin/x?a=1 [cgi-bin/x?a=1]"}},
        {2, "GET", "http://other/y", 1, 1, {"url GET http://other/y"}},
        {1, "HEAD", "https://other/z", 1, 1, {"url HEAD https://other/z"}},
        {1, "GET", "HTTP://other/y", 1, 1, {"relay GET HTTP://other/y [HTTP://other/y]"}},
        {1, "GET", "cgi-bin/fail", 0, 0, {"relay GET cgi-bin/fail [cgi-bin/fail]"}},
    };
    for (const Case& c : cases) {
        s_calls.clear();
        s_connectionMode = c.mode;
        s_sendResult = c.sendResult;
        EXPECT_EQ(c.result, SRC_sendCgi(c.method, c.path)) << c.path;
        EXPECT_EQ(c.calls, s_calls) << c.path;
        // The request text is stored even for the refused link of the first row and for the failed
        // send.
        EXPECT_STREQ(c.path, CGI_requestText()) << c.path;
    }
    // The path is kept cut to 255 bytes.
    std::string longPath(300, 'p');
    s_connectionMode = 1;
    s_calls.clear();
    SRC_sendCgi("GET", longPath.c_str());
    EXPECT_EQ(std::string(255, 'p'), CGI_requestText());
}

} // namespace
