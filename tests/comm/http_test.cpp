// The own HTTP client: request lines, escapes, headers, answer heads, chunked bodies, cookies and
// credentials, and connections with their keep-alive policy against the fake controller.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/html.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "engine/view/load.h"
#include "platform/os.h"
#include "platform/sockets.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "tests/support/fake_controller.h"

namespace {

// Encodes three bytes as four digits of six bits each. "abcde" splits into "abc", which gives
// "YWJj", and the rest "de", which gives "ZGU=".
std::string base64(const std::string& in)
{
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size, not i < size - 2, because the unsigned subtraction would wrap for
    // inputs shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // The casts matter where char is signed: a byte from 0x80 up would otherwise be
        // sign-extended and spoil the higher bits. With them v stays within 24 bits, so v >> 18 is
        // at most 63 and stays inside the table.
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += t[v & 63];
    }
    // One byte left over gives two digits and "==", two bytes give three digits and "=". With
    // nothing left neither branch runs, which also covers an input of length zero.
    if (i + 1 == in.size()) {
        uint32_t v = uint8_t(in[i]) << 16;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Fixture for tests of client state that is global to the process: settings, slots, cookies,
// credentials, time-outs and clock. Without a common start, a test could pass or fail depending on
// which one ran before it.
class HttpTest : public ::testing::Test {
protected:
    // Restores settings that tests below overwrite, among them keep_alive, http_version,
    // remote_mode and the cookie text, then resets the connection module. Tests that need other
    // values set them afterwards.
    void SetUp() override
    {
        g_cfg.debug_level = 0;
        g_cfg.keep_alive = 1;
        g_cfg.http_version = 1;
        g_cfg.remote_mode = 0;
        g_cfg.cookie[0] = '\0';
        SOCK_setTimeouts(3000, 3000, 3000);
        CP_initCp1252Table();
        SRVT_setFromAppletName("Other");
        SRVR_testReset();
    }
    // Turns off the test clock that the idle-limit test switches on. Time-outs of 0 select the
    // built-in defaults, so the short values of one test do not outlive it.
    void TearDown() override
    {
        SRVR_testReset();
        POS_setTestClock(0, 0);
        SOCK_setTimeouts(0, 0, 0);
    }

    // Result of fetch(). Status and slot keep their 0 when no connection was opened; a slot with
    // status 0 means that the request could not be written or no answer head arrived.
    struct Answer {
        int32_t status = 0;
        std::string body;
        int32_t slot = 0;
    };

    // One request through the download connection policy; the body is read unless told not to.
    static Answer fetch(const std::string& host, const char* path, const char* method = "GET", bool readBody = true,
                        const char* prefix = nullptr)
    {
        Answer a;
        // Slot 0 means that no connection could be had, so there is nothing to release on this
        // path.
        a.slot = SRVR_OpenSocket(host.c_str());
        if (!a.slot)
            return a;
        char head[2048];
        // A head that was not written leaves the connection unusable for another request, so it is
        // released with 1, unlike the normal end below, which passes 0 and lets the policy decide
        // about keeping it.
        if (SRVR_WriteGetHeader(0, prefix, head, a.slot, method, path, nullptr, sizeof head) <= 0) {
            SRVR_ReleaseConnection(a.slot, 1);
            return a;
        }
        char buf[2048];
        char* body = nullptr;
        int32_t n = 0;
        // One read may bring body bytes along with the head. ReadHeader points body at them inside
        // buf and gives their number in n; they have to be taken before the blocks of
        // SRVR_ReadBody or the text would lose its start.
        SRVR_ReadHeader(a.slot, buf, sizeof buf, &body, &n, &a.status);
        if (readBody && a.status > 0) {
            a.body.assign(body, static_cast<size_t>(n));
            char block[4096];
            int32_t k;
            while ((k = SRVR_ReadBody(a.slot, block, sizeof block)) > 0)
                a.body.append(block, static_cast<size_t>(k));
        }
        // With readBody false the body is still on the connection here. The drain tests rely on
        // this: the release must either remove those bytes or close the connection.
        SRVR_ReleaseConnection(a.slot, 0);
        return a;
    }

    // A slot whose socket is one end of a socket pair; the test writes the answer into the other.
    static int32_t cannedSlot(const std::string& bytes, int* peer, HttpResponse* response = nullptr)
    {
        int fds[2];
        // Both ends are non-blocking, so a read on an empty pair returns at once and the waiting
        // is left to the client's own time-out.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0)
            return 0;
        // Fills a slot by hand in place of a real connect. With no response given, the parsed
        // fields are found in SRVR_SharedResponse(). The caller closes the slot and, separately,
        // the peer socket.
        int32_t slot = SRVR_FindFreeSlot();
        HttpConnection* c = SRVR_Connection(slot);
        c->socket = fds[0];
        c->response = response;
        makeHost(c, "canned:80");
        *peer = fds[1];
        // The whole answer is written before the client reads, in one thread, so it has to fit in
        // the socket buffer; a short write gives slot 0.
        if (!bytes.empty() && write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            return 0;
        return slot;
    }
    static void makeHost(HttpConnection* c, const char* host) { std::strcpy(c->host, host); }
};

// ---------------------------------------------------------------------------------------------
// Request lines and escapes

TEST_F(HttpTest, RequestLineTable)
{
    // Prefix and path are joined before the dot steps are resolved: "dir/sub/" with "../x.teq"
    // becomes "dir/sub/../x.teq" and then "dir/x.teq". Steps that would climb above the root are
    // dropped.
    struct Case {
        int32_t special;
        const char* prefix;
        const char* path;
        const char* expected;
    } cases[] = {
        {0, "proj/", "page 1.teq", "GET /proj/page+1.teq HTTP/1.1\r\n"},
        {1, "proj/", "page 1.teq", "GET /proj/page%201.teq HTTP/1.1\r\n"},
        // A leading slash drops the prefix.
        {0, "proj/", "/top/a b.teq", "GET /top/a+b.teq HTTP/1.1\r\n"},
        {1, "proj/", "/top/a b.teq", "GET /top/a%20b.teq HTTP/1.1\r\n"},
        // "../" steps are removed; blanks-only keeps query characters.
        {1, "dir/sub/", "../x.teq?a=1&b=2", "GET /dir/x.teq?a=1&b=2 HTTP/1.1\r\n"},
        {0, nullptr, "../../secret", "GET /secret HTTP/1.1\r\n"},
        // UTF-8 goes out in the server code page: escaped with the special-character switch, raw without.
        {1, nullptr, "\xC3\xA4.teq", "GET /%e4.teq HTTP/1.1\r\n"},
        {0, nullptr, "\xC3\xA4.teq", "GET /\xE4.teq HTTP/1.1\r\n"},
        // CGI paths keep '+' for blanks even with the switch on.
        {1, nullptr, "cgi-bin/readVal.exe?A B", "GET /cgi-bin/readVal.exe?A+B HTTP/1.1\r\n"},
        // Control characters never reach the wire as such, in either branch.
        {0, nullptr, "a\r\nX-Evil: 1.teq", "GET /a%0d%0aX-Evil:+1.teq HTTP/1.1\r\n"},
        {1, nullptr, "a\r\nb\x7F.teq", "GET /a%0d%0ab%7f.teq HTTP/1.1\r\n"},
        {0, nullptr, "cgi-bin/x.exe?\t", "GET /cgi-bin/x.exe?%09 HTTP/1.1\r\n"},
    };
    for (const Case& c : cases) {
        // The switch is global to the module, so it is set anew before each case rather than
        // passed with the call.
        SRVR_SetEncodeSpecialChar(c.special);
        char out[256];
        int32_t n = SRVR_WriteRequestLine("GET", c.prefix, c.path, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.path;
        // The returned count leaves out the terminating zero, so it is the number of bytes to
        // send.
        EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.expected)));
    }
}

// The agent text depends on http_version alone, while the protocol also depends on the applet
// name: with 0, two of the three names still get HTTP/1.1. A value of 2 gives the agent text of 1
// but the protocol HTTP/1.0.
TEST_F(HttpTest, ProtocolVersionAndUserAgent)
{
    struct Case {
        int32_t httpVersion;
        const char* applet;
        const char* line;
        const char* agent;
    } cases[] = {
        {1, "Other", " HTTP/1.1\r\n", "User-Agent: Corvane/1.5\r\n"},
        {0, "Other", " HTTP/1.0\r\n", "User-Agent: Arbelion/1.0\r\n"},
        {0, "VeskPanel", " HTTP/1.1\r\n", "User-Agent: Arbelion/1.0\r\n"},
        {0, "ZR9_x", " HTTP/1.1\r\n", "User-Agent: Arbelion/1.0\r\n"},
        {2, "Other", " HTTP/1.0\r\n", "User-Agent: Corvane/1.5\r\n"},
    };
    for (const Case& c : cases) {
        g_cfg.http_version = c.httpVersion;
        SRVT_setFromAppletName(c.applet);
        char out[128];
        SRVR_WriteRequestLine("GET", nullptr, "a", out, sizeof out);
        EXPECT_EQ(std::string(out), std::string("GET /a") + c.line) << c.applet;
        out[0] = '\0';
        SRVR_AddUserAgent(out, sizeof out);
        EXPECT_STREQ(out, c.agent);
    }
}

TEST_F(HttpTest, RequestThatDoesNotFitIsRefusedNotCut)
{
    SRVR_SetEncodeSpecialChar(1);
    std::string path(40, ' '); // 40 blanks grow to 120 bytes
    char out[100];
    // A refused line leaves an empty text behind, not the part that fitted, so a caller that
    // misses the -1 has no shortened request to send.
    EXPECT_EQ(SRVR_WriteRequestLine("GET", nullptr, path.c_str(), out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    char small[8];
    // "a b" grows to "a%20b", five characters and a terminating zero. A size of 5 is therefore
    // refused, and 6 is the smallest that works; the result is 5 because the zero is not counted.
    EXPECT_EQ(SRVR_EscapeUrl("a b", 0, 0, small, 5), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(SRVR_EscapeUrl("a b", 0, 0, small, 6), 5);
    EXPECT_STREQ(small, "a%20b");
}

TEST_F(HttpTest, EscapeTable)
{
    // With the switch on, keepPlus spares '+' and blanksOnly spares separators such as '/', '?'
    // and '=', while blanks and bytes above 0x7F are still escaped. With the switch off, a blank
    // becomes '+' and a '+' already there stays as it is.
    struct Case {
        int32_t special, keepPlus, blanksOnly;
        const char* in;
        const char* out;
    } cases[] = {
        {1, 0, 0, "a%/\\=?&;+ b", "a%25%2f%5c%3d%3f%26%3b%2b%20b"},
        {1, 1, 0, "a+b", "a+b"},
        {1, 0, 1, "a/b?c=d e\xE9", "a/b?c=d%20e%e9"},
        {0, 0, 0, "a/b c+d", "a/b+c+d"},
    };
    for (const Case& c : cases) {
        SRVR_SetEncodeSpecialChar(c.special);
        char out[128];
        SRVR_EscapeUrl(c.in, c.keepPlus, c.blanksOnly, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char form[128];
    // The last case left the switch at 0, yet separators, control characters and high bytes are
    // escaped here: form escaping does not follow the switch. Blanks become '+', so a real '+' has
    // to go out as %2b.
    SRVR_EscapeForm("p w+%/=?&\\\x01\xFC", form, sizeof form);
    EXPECT_STREQ(form, "p+w%2b%25%2f%3d%3f%26%5c%01%fc");
}

TEST_F(HttpTest, RemoveDotDotTable)
{
    // In "a/b/c/../../d" the first step removes "c" and the second "b", leaving "a/d". Two dots
    // inside a name are no step, and text after '?' is left alone because it belongs to the query.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"dir/sub/../page.html", "dir/page.html"},
        {"../a", "a"},
        {"a/../../b", "b"},
        {"a/b/c/../../d", "a/d"},
        {"a..b/c", "a..b/c"},
        {"x/y?q=../z", "x/y?q=../z"},
    };
    for (const Case& c : cases) {
        char text[64];
        // The function edits its argument in place, so it gets a writable copy instead of the
        // literal.
        std::strcpy(text, c.in);
        VM_removeDotDot(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST_F(HttpTest, LogMaskTable)
{
    // A masked value runs to the next '&' in a query, to the '@' in a URL and to the end of the
    // line in a header. The text around it stays, so a log line still shows which request was
    // made.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"GET: http://1.2.3.4/servlet/ktplogin?user=op&password=Secret1",
         "GET: http://1.2.3.4/servlet/ktplogin?user=op&password=***"},
        {"http://op:pw@host/x", "http://***@host/x"},
        {"user=a&pwd=X&x=1", "user=a&pwd=***&x=1"},
        {"Authorization: Basic dTpw\r\nHost: h", "Authorization: ***\r\nHost: h"},
        {"/cgi-bin/readVal.exe?A+B", "/cgi-bin/readVal.exe?A+B"},
    };
    for (const Case& c : cases) {
        char out[256];
        SRVR_MaskForLog(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out);
    }
}

TEST_F(HttpTest, WildcardTable)
{
    // The result follows strcmp: 0 is a match, 1 is none. '*' stands for a run of characters, '-'
    // for exactly one, letter case is ignored and a double quote ends the value. A '*' directly
    // after another '*' is compared as a plain character, so "a**" accepts "a*b" but not "ab".
    struct Case {
        const char* value;
        const char* pattern;
        int32_t result;
    } cases[] = {
        {"chunked", "*chunked*", 0},      {"Chunked", "*chunked*", 0},  {"gzip, chunked\r\n", "*chunked*", 0},
        {"identity", "*chunked*", 1},     {"abc", "a-c", 0},            {"abcd", "a-c", 1},
        {"bytes\"tail", "bytes", 0},      {"", "*", 0},
        {"abcabd", "*abd", 0},            {"abcab", "*abd", 1},         {"xAbYcD", "*a*c-", 0},
        {"a*b", "a**", 0},                {"ab", "a**", 1},             {"a*b*c", "**c", 0},
        {"abc", "-*-", 0},                {"a", "-*-", 1},              {"abc", "", 1},
        {"", "", 0},                      {"x\"y", "*y", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SRVR_MatchWildcard(c.value, c.pattern), c.result) << c.value << " ~ " << c.pattern;

    // Many '*' against many '*' used to backtrack through every way of splitting the value.
    const std::string stars87(87, '*');
    const std::string longPatterns[] = {std::string(59, '*') + "x", std::string(59, '*'),
                                        [] { std::string p; for (int i = 0; i < 30; ++i) p += "*-"; return p + "x"; }()};
    // No clock is read here: a matcher that tried every split would show up as a test that does
    // not finish. The 'x' closing two of the patterns occurs in neither value, so those matches
    // can fail only after a full search.
    EXPECT_EQ(SRVR_MatchWildcard(stars87.c_str(), longPatterns[0].c_str()), 1);
    EXPECT_EQ(SRVR_MatchWildcard(stars87.c_str(), longPatterns[1].c_str()), 0);
    EXPECT_EQ(SRVR_MatchWildcard(std::string(200, 'a').c_str(), longPatterns[2].c_str()), 1);
}

// The matcher as it was (recursive, exponential at worst): the answers of the linear one must agree.
int32_t referenceMatch(const char* v, const char* p)
{
    // Lowers the letters A to Z only, independent of the locale.
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (; *p; ++p, ++v) {
        // A '*' at the end accepts whatever is left, even nothing, so there is no need to look at
        // the rest of the value.
        if (*p == '*') {
            ++p;
            if (!*p)
                return 0;
            // Tries the rest of the pattern at each position where its first character fits. The
            // end of the value is not tried, so "*-" needs at least one character. A second '*'
            // reaches this comparison as an ordinary character, which gives "**" its special
            // meaning.
            for (; *v && *v != '"'; ++v)
                if ((*p == '-' || low(*v) == low(*p)) && referenceMatch(v, p) == 0)
                    return 0;
            return 1;
        }
        if (!*v || *v == '"')
            return 1;
        if (*p != '-' && low(*v) != low(*p))
            return 1;
    }
    // The pattern is used up; it matches only if the value ends here too, at its zero or at a
    // double quote. "abcd" against "a-c" fails at this point because 'd' is left.
    return (!*v || *v == '"') ? 0 : 1;
}

TEST_F(HttpTest, WildcardAgreesWithTheRecursiveMatcher)
{
    const char alphabet[] = "aAb*-\"";
    // A fixed seed makes the rounds the same on each run, so a reported mismatch can be repeated.
    uint32_t seed = 12345;
    // The low bits of this kind of generator repeat in short cycles; the shift drops them before
    // the remainder is taken.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 40000; ++round) {
        // Lengths go up to 8 for the value and 7 for the pattern, so both arrays have room for the
        // closing zero. The short alphabet makes matches and wildcard characters frequent, where
        // random text would hardly ever match.
        char value[10], pattern[9];
        size_t vn = next() % 9, pn = next() % 8;
        for (size_t i = 0; i < vn; ++i)
            value[i] = alphabet[next() % 6];
        for (size_t i = 0; i < pn; ++i)
            pattern[i] = alphabet[next() % 5]; // no '"' in patterns
        value[vn] = pattern[pn] = '\0';
        ASSERT_EQ(SRVR_MatchWildcard(value, pattern), referenceMatch(value, pattern))
            << '"' << value << "\" ~ \"" << pattern << '"';
    }
}

// ---------------------------------------------------------------------------------------------
// Headers

TEST_F(HttpTest, RangeLineForms)
{
    // A -1 leaves one side open: as the last position it asks for the rest from first on, as the
    // first position it asks for that many bytes from the end.
    struct Case {
        int32_t first, last;
        const char* line;
    } cases[] = {
        {0, 99, "Range: bytes=0-99\r\n"},
        {100, -1, "Range: bytes=100-\r\n"},
        {-1, 500, "Range: bytes=-500\r\n"},
    };
    for (const Case& c : cases) {
        HttpRange range{c.first, c.last, 0, 0};
        HttpResponse response{};
        response.range = &range;
        int32_t slot = SRVR_FindFreeSlot();
        // The range reaches the header writer through the slot's own response here, not through
        // the shared one. No socket is needed, because the lines are only written to a buffer.
        SRVR_Connection(slot)->response = &response;
        char out[512] = "";
        ASSERT_GT(SRVR_AddHeaders(slot, out, sizeof out, 0), 0);
        EXPECT_NE(std::strstr(out, c.line), nullptr) << out;
        // Frees the slot before the local response it points to goes away. It also keeps the loop
        // from using up the slots, of which there are three.
        SRVR_CloseConnection(slot);
    }
}

TEST_F(HttpTest, HeaderLinesComeInTheirOrder)
{
    FC_Controller fc;
    ASSERT_EQ(fc.start(), 1);
    const std::string host = fc.hostPort();
    // Comes before SRVR_SetCookie, which names no host and so relies on the current server.
    ASSERT_EQ(SRVR_SetServer(host.c_str()), 1);
    fc.writeFile("f.bin", std::string(300, 'x'));
    SRVR_SetCookie("s", "1");
    // Kind 0 is sent as Authorization and kind 1 as Proxy-Authorization, as the expected names
    // below show.
    SRVR_SetCredentialFor(0, host.c_str(), "Basic dTpw");
    SRVR_SetCredentialFor(1, host.c_str(), "Basic cDpx");
    // Positions 10 to 19 with both ends included are ten bytes. The total of 300 is the size of
    // the whole file and is written into this object while the answer is read.
    HttpRange range{10, 19, 0, 0};
    SRVR_SharedResponse()->range = &range;
    Answer a = fetch(host, "f.bin");
    // The shared response outlives this local range, so the pointer must not stay behind.
    SRVR_SharedResponse()->range = nullptr;
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.body, std::string(10, 'x'));
    EXPECT_EQ(range.total, 300);
    ASSERT_EQ(fc.requests().size(), 1u);
    // A copy, so that it stays valid whatever the lifetime of the list that requests() hands out.
    const FC_Request r = fc.requests()[0];
    std::vector<std::string> names;
    for (const auto& h : r.headers)
        names.push_back(h.first);
    EXPECT_EQ(names, (std::vector<std::string>{"User-Agent", "Host", "Range", "Cookie", "Authorization",
                                               "Proxy-Authorization", "Connection"}));
    EXPECT_EQ(r.header("Host"), host);
    EXPECT_EQ(r.header("Cookie"), "s=1;");
    EXPECT_EQ(r.header("Connection"), "keep-alive");
}

// ---------------------------------------------------------------------------------------------
// Answer heads

TEST_F(HttpTest, StatusLineAndEndOfHead)
{
    // Offsets count from the start of the data: in the first case 17 bytes of status line, 6 of
    // header and 2 of empty line give 25. The head may end in CR LF pairs, two LFs or two CRs.
    // After an interim 100 the start points at the next head, and the result stays incomplete.
    struct Case {
        const char* data;
        int32_t complete, status, bodyOffset; // bodyOffset -1: no body start
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nBODY", 1, 200, 25},
        {"HTTP/1.0 200 OK\n\nBODY", 1, 200, 17},
        {"HTTP/1.1 204 No\r\rX", 1, 204, 17},
        {"HTTP/1.1 200 OK\r\nA: b\r\n", 0, 200, -1},
        {"HTTP/1.1 404 Not Found\r\nA", 1, 404, 25}, // complete at once: body start at the data end
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 0, 100, 25},
        {"HTTP/1.1 100 Continue\r\n\r\n", 0, 100, -1},
        {"short", 0, 0, -1},
    };
    for (const Case& c : cases) {
        std::string data(c.data);
        char* start = nullptr;
        int32_t status = 0;
        EXPECT_EQ(SRVR_ParseStatusLine(&start, &status, data.data(), static_cast<int32_t>(data.size())), c.complete)
            << c.data;
        EXPECT_EQ(status, c.status) << c.data;
        // No body start is reported as a null pointer, so an unfinished head can be told from one
        // with an empty body, where the pointer is set.
        char* expected = c.bodyOffset < 0 ? nullptr : data.data() + c.bodyOffset;
        EXPECT_EQ(start, expected) << c.data;
    }
}

TEST_F(HttpTest, AnswerHeadFields)
{
    // With 1 an answer is kept only if it says so in a Connection line; the cases without such a
    // line expect 0 even for HTTP/1.1. The next test covers the value 2.
    g_cfg.keep_alive = 1;
    struct Case {
        const char* head;
        int32_t status, keepAlive, chunked, hasLength, contentLength, retryAfter, refresh;
        const char* location;
        const char* authenticate;
        const char* body;
    } cases[] = {
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 3\r\n\r\nabc",
         200, 1, 0, 1, 3, 0, 0, nullptr, nullptr, "abc"},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200, 0, 1,
         0, 0, 0, 0, nullptr, nullptr, "hello"},
        {"HTTP/1.1 200 OK\r\nRefresh: 5; url=next.html\r\nContent-Length: 0\r\n\r\n", 200, 0, 0, 1, 0, 0, 5,
         "next.html", nullptr, ""},
        {"HTTP/1.0 301 Moved\r\nLocation: http://h/x\r\n\r\n", 301, 0, 0, 0, 0, 0, 0, "http://h/x", nullptr, ""},
        {"HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"C\"\r\nContent-Length: 2\r\n\r\nno", 401, 0, 0, 1, 2, 0,
         0, nullptr, "WWW-Authenticate: Basic", "no"},
        {"HTTP/1.1 503 Busy\r\nRetry-After: 2\r\nContent-Length: 0\r\n\r\n", 503, 0, 0, 1, 0, 2, 0, nullptr, nullptr,
         ""},
    };
    for (const Case& c : cases) {
        int peer = -1;
        // Head and body arrive together, so the first read already holds the complete answer. For
        // the chunked case this means ReadHeader has to decode what follows the head: the body
        // comes out as "hello", without sizes.
        int32_t slot = cannedSlot(c.head, &peer);
        ASSERT_GT(slot, 0);
        char buf[2048];
        char* body = nullptr;
        int32_t n = 0, status = 0;
        ASSERT_GT(SRVR_ReadHeader(slot, buf, sizeof buf, &body, &n, &status), 0);
        HttpConnection* conn = SRVR_Connection(slot);
        HttpResponse* r = SRVR_SharedResponse();
        EXPECT_EQ(status, c.status) << c.head;
        EXPECT_EQ(r->keepAlive, c.keepAlive) << c.head;
        EXPECT_EQ(conn->chunked, c.chunked) << c.head;
        EXPECT_EQ(conn->hasLength, c.hasLength) << c.head;
        EXPECT_EQ(conn->contentLength, c.contentLength) << c.head;
        EXPECT_EQ(r->retryAfter, c.retryAfter) << c.head;
        EXPECT_EQ(r->refreshSeconds, c.refresh) << c.head;
        if (c.location) {
            ASSERT_NE(r->location, nullptr) << c.head;
            // Compares just as many characters as are expected, since the pointer may lead into
            // longer header text.
            EXPECT_EQ(std::string(r->location, std::strlen(c.location)), c.location);
        } else {
            EXPECT_EQ(r->location, nullptr) << c.head;
        }
        if (c.authenticate) {
            ASSERT_NE(r->authenticate, nullptr) << c.head;
            EXPECT_EQ(std::string(r->authenticate, std::strlen(c.authenticate)), c.authenticate);
        }
        EXPECT_EQ(std::string(body, static_cast<size_t>(n)), c.body) << c.head;
        // In this table the call reports 1 just for the chunked answer, whose last chunk was
        // decoded. Answers with a Content-Length give 0 even when their bytes are complete, so it
        // cannot serve as a general end test.
        EXPECT_EQ(SRVR_IsBodyComplete(slot), c.chunked) << c.head;
        SRVR_CloseConnection(slot);
        close(peer);
    }
}

TEST_F(HttpTest, HttpElevenKeepsAliveFromKeepAliveTwo)
{
    // From 2 on a successful HTTP/1.1 answer is kept without a Connection line. The other two
    // heads differ in one point each, the version and the status, and both are enough to refuse
    // keeping.
    g_cfg.keep_alive = 2;
    for (const char* head : {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n",
                             "HTTP/1.1 400 Bad\r\nContent-Length: 0\r\n\r\n"}) {
        int peer = -1;
        int32_t slot = cannedSlot(head, &peer);
        char buf[512];
        char* body;
        int32_t n, status;
        SRVR_ReadHeader(slot, buf, sizeof buf, &body, &n, &status);
        // Twelve characters cover the version and the status code, so only the first head expects
        // 1.
        EXPECT_EQ(SRVR_SharedResponse()->keepAlive, std::strncmp(head, "HTTP/1.1 200", 12) == 0 ? 1 : 0) << head;
        SRVR_CloseConnection(slot);
        close(peer);
    }
}

TEST_F(HttpTest, ReceiveTimeOutOnASilentPeer)
{
    // The values are for connect, receive and send, in milliseconds. Just the receive time-out is
    // short, so it is the one that can end this test quickly.
    SOCK_setTimeouts(1000, 50, 1000);
    int peer = -1;
    int32_t slot = cannedSlot("", &peer);
    char buf[256];
    char* body;
    // Starts at a value no answer has, which proves that ReadHeader itself sets the status to 0 on
    // failure.
    int32_t n, status = -5;
    EXPECT_EQ(SRVR_ReadHeader(slot, buf, sizeof buf, &body, &n, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(SOCK_lastError(), SOCK_ERROR_TIMEOUT);
    SRVR_CloseConnection(slot);
    close(peer);
}

// ---------------------------------------------------------------------------------------------
// Chunked bodies

TEST_F(HttpTest, ChunkedBodySurvivesEverySplit)
{
    // Sizes are hexadecimal: E is 14 bytes, whose content holds line breaks that must not be taken
    // for the end of the chunk, and 10 is 16 bytes. Extensions after a semicolon and the trailer
    // lines must leave no trace in the output.
    const std::string wire = "4;ext=\"a b\"\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n10\r\n0123456789abcdef\r\n"
                             "0;last\r\nX-Trailer: yes\r\nX-Two: 2\r\n\r\n";
    const std::string expected = "Wikipedia in\r\n\r\nchunks.0123456789abcdef";
    // The slot has no socket; it is there because SRVR_IsBodyComplete asks for a slot. The decoder
    // is fed directly.
    int32_t slot = SRVR_FindFreeSlot();
    HttpConnection* c = SRVR_Connection(slot);
    c->chunked = 1;
    // Feeds the wire text in pieces cut at the given offsets, with one reset at the start, so a
    // size, line break or trailer split between two pieces has to be carried over in the decoder's
    // state.
    auto decode = [&](const std::vector<size_t>& cuts) {
        SRVR_ResetChunkDecoder(&c->chunk);
        std::string out;
        size_t from = 0;
        std::vector<size_t> all = cuts;
        all.push_back(wire.size());
        for (size_t to : all) {
            std::string piece = wire.substr(from, to - from);
            c->chunk.data = piece.data();
            c->chunk.size = static_cast<int32_t>(piece.size());
            c->chunk.position = 0;
            // Decoding works in place: the content moves to the front of the piece and n is its
            // length. It must be copied out at once, because the piece dies with this round.
            int32_t n = SRVR_DecodeChunks(&c->chunk);
            out.append(piece.data(), static_cast<size_t>(n));
            from = to;
        }
        return out;
    };
    // The first cut visits every offset and the second moves on in steps of three. Where both are
    // equal the middle piece is empty, which must change nothing.
    for (size_t i = 0; i <= wire.size(); ++i) {
        for (size_t j = i; j <= wire.size(); j += 3) {
            SCOPED_TRACE(testing::Message() << "cuts " << i << "," << j);
            ASSERT_EQ(decode({i, j}), expected);
            ASSERT_TRUE(SRVR_IsBodyComplete(slot));
        }
    }
    // Byte by byte; and without the final empty line the body is not complete.
    std::vector<size_t> every;
    for (size_t i = 1; i < wire.size(); ++i)
        every.push_back(i);
    EXPECT_EQ(decode(every), expected);
    EXPECT_TRUE(SRVR_IsBodyComplete(slot));
    // Splits off the last line break behind an empty piece: the body is done only when those two
    // bytes have come.
    EXPECT_EQ(decode({wire.size() - 2, wire.size() - 2}), expected);
    SRVR_ResetChunkDecoder(&c->chunk);
    // Without the last two bytes the text ends after the second trailer line. The zero-size chunk
    // has been seen, but the empty line that closes the trailer has not.
    std::string cut = wire.substr(0, wire.size() - 2);
    c->chunk.data = cut.data();
    c->chunk.size = static_cast<int32_t>(cut.size());
    SRVR_DecodeChunks(&c->chunk);
    EXPECT_FALSE(SRVR_IsBodyComplete(slot));
    SRVR_CloseConnection(slot);
}

TEST_F(HttpTest, MalformedChunkSizeEndsDecoding)
{
    struct Case {
        const char* wire;
        const char* decoded;
    } cases[] = {
        {"3\r\nabcZ\r\nxyz", "abc"},      // no size where one must stand
        {"123456789\r\nabc", ""},           // a size of more than seven hex digits
        {"3\r\nab", "ab"},                  // the data ends inside the chunk: what came is kept
    };
    for (const Case& c : cases) {
        ChunkDecoder d;
        // The decoder is a plain local without initial values, so the reset has to come before the
        // first use and before data and size are filled in.
        SRVR_ResetChunkDecoder(&d);
        std::string data(c.wire);
        d.data = data.data();
        d.size = static_cast<int32_t>(data.size());
        int32_t n = SRVR_DecodeChunks(&d);
        EXPECT_EQ(std::string(data.data(), static_cast<size_t>(n)), c.decoded) << c.wire;
        // Once decoding has ended, a further read gives -1. lastChunk stays 0, so a broken or cut
        // body is not mistaken for a finished one.
        EXPECT_EQ(SRVR_ChunkGetc(&d), -1);
        EXPECT_EQ(d.lastChunk, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Cookies and credentials

TEST_F(HttpTest, CookieStoreRules)
{
    // Blanks around names and values are trimmed, and "rest" is dropped because it has no '='.
    // These pairs then count as cookies of the server that becomes current next.
    std::strcpy(g_cfg.cookie, " lang=de; unit = m;rest");
    SRVR_SetServer("127.0.0.1:8080");
    const std::string host = SRVR_CurrentHost();
    EXPECT_EQ(host, "127.0.0.1:8080");
    char text[128];
    SRVR_CookieText(host.c_str(), text, sizeof text);
    EXPECT_STREQ(text, "lang=de; unit=m;");
    // Pairs up to the first attribute; a later line replaces; every line counts.
    const char* head = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/; b=2\r\nX: y\r\nset-cookie: lang=fr\r\n"
                       "Set-Cookie: c=3; Max-Age=10\r\n";
    // The result is the number of Set-Cookie lines taken, 3, with the header name matched in
    // either case. "b=2" stands after the Path attribute and is not a cookie. The new lang value
    // keeps its old place in the order.
    EXPECT_EQ(SRVR_ParseSetCookie(head, host.c_str()), 3);
    EXPECT_EQ(SRVR_FindCookie(host.c_str(), "b"), nullptr);
    SRVR_CookieText(host.c_str(), text, sizeof text);
    EXPECT_STREQ(text, "lang=fr; unit=m; a=1; c=3;");
    // The header stays within 127 characters; what does not fit stays in the store.
    std::string longValue(100, 'v');
    // The four short pairs take 26 characters and this one would add 106, making 132. The text
    // ends at the first pair that does not fit: z would fit by itself but is left out too.
    SRVR_SetCookie("big", longValue.c_str());
    SRVR_SetCookie("z", "9");
    EXPECT_EQ(SRVR_ParseSetCookie("HTTP/1.1 200 OK\r\nSet-Cookie: a=2\r\n", host.c_str()), 1);
    SRVR_CookieText(host.c_str(), text, sizeof text);
    EXPECT_STREQ(text, "lang=fr; unit=m; a=2; c=3;");
    EXPECT_STREQ(SRVR_FindCookie(host.c_str(), "z"), "9");
    // A set cookie text is sent as it stands until the next answer merges it.
    SRVR_SetCookieText("tok=7;");
    SRVR_CookieText(host.c_str(), text, sizeof text);
    EXPECT_STREQ(text, "tok=7;");
    // This answer merges the text set above into the store, which is why tok can now be found by
    // its name.
    SRVR_ParseSetCookie("HTTP/1.1 200 OK\r\nSet-Cookie: a=3\r\n", host.c_str());
    EXPECT_STREQ(SRVR_FindCookie(host.c_str(), "tok"), "7");
    // Texts that would break the header apart are not stored.
    SRVR_SetCookie("evil", "x\r\nHost: other");
    EXPECT_EQ(SRVR_FindCookie(host.c_str(), "evil"), nullptr);
}

TEST_F(HttpTest, CookiesAndCredentialsGoOnlyToTheirHost)
{
    FC_Controller a, b;
    ASSERT_EQ(a.start(), 1);
    ASSERT_EQ(b.start(), 1);
    a.setBasicAuth("op", "pw");
    // The cookie arrives while the other server is current, so the client has to file it under the
    // host that answered.
    a.setRoute("/login", FC_Answer{200, "text/plain", {"Set-Cookie: sess=A1; Path=/"}, "ok"});
    a.writeFile("p.teq", "page");
    b.writeFile("p.teq", "page");
    ASSERT_EQ(SRVR_SetServer(a.hostPort().c_str()), 1);
    // The 401 names the host the credential will belong to.
    Answer first = fetch(a.hostPort(), "p.teq");
    EXPECT_EQ(first.status, 401);
    ASSERT_EQ(SRVR_SetServer(b.hostPort().c_str()), 1); // meanwhile another server became current
    // The call names no host. The credential goes to the host of the last 401, not to the current
    // server, as the next two checks show. Taking the current one would send the password to the
    // wrong server.
    SRVR_SetCredential(0, ("Basic " + base64("op:pw")).c_str());
    EXPECT_STREQ(SRVR_Credential(0, SRVR_ChallengeHost(0)), ("Basic " + base64("op:pw")).c_str());
    EXPECT_STREQ(SRVR_Credential(0, SRVR_CurrentHost()), "");
    EXPECT_EQ(fetch(a.hostPort(), "login").status, 200);
    EXPECT_EQ(fetch(a.hostPort(), "p.teq").status, 200);
    EXPECT_EQ(fetch(b.hostPort(), "p.teq").status, 200);
    auto ra = a.requests();
    auto rb = b.requests();
    // Server a sees the refused page, the login and the page again. The last one is checked
    // because it is the first request after both the cookie and the credential are known.
    ASSERT_EQ(ra.size(), 3u);
    ASSERT_EQ(rb.size(), 1u);
    EXPECT_EQ(ra[2].header("Cookie"), "sess=A1;");
    EXPECT_EQ(ra[2].header("Authorization"), "Basic " + base64("op:pw"));
    // This server is the current one and still receives neither: what is sent depends on the host
    // of the request.
    EXPECT_FALSE(rb[0].hasHeader("Cookie"));
    EXPECT_FALSE(rb[0].hasHeader("Authorization"));
}

// ---------------------------------------------------------------------------------------------
// Host texts and the current server

TEST_F(HttpTest, HostPortTable)
{
    // A missing port and port 0 both mean 80, and the text form leaves 80 out, so several
    // spellings of one server end in the same text. The port is read even if the name cannot be
    // resolved.
    struct Case {
        const char* host;
        int32_t resolved;
        uint16_t port;
        const char* text;
    } cases[] = {
        {"127.0.0.1", 1, 80, "127.0.0.1"},
        {"127.0.0.1:0", 1, 80, "127.0.0.1"},
        {"127.0.0.1:8080", 1, 8080, "127.0.0.1:8080"},
        {"localhost:81", 1, 81, "127.0.0.1:81"},
        {":8080", 0, 8080, ""}, // no name: nothing to resolve
    };
    for (const Case& c : cases) {
        uint32_t address = 0;
        uint16_t port = 0;
        EXPECT_EQ(SRVR_ParseHostPort(c.host, &address, &port), c.resolved) << c.host;
        EXPECT_EQ(port, c.port) << c.host;
        char text[32];
        SRVR_ResolveHost(c.host, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(SRVR_SetServer(":8080"), 0);
    EXPECT_EQ(SOCK_lastError(), SOCK_ERROR_UNRESOLVED);
    EXPECT_EQ(SRVR_SetServer("127.0.0.1:0"), 1);
    EXPECT_STREQ(SRVR_ServerAddressText(), "127.0.0.1");
    EXPECT_EQ(SRVR_ServerPort(), 80);
}

TEST_F(HttpTest, TimeOutsBelowOneTakeTheirDefaults)
{
    int32_t c, r, s;
    // The third value shows the limit: 1 is accepted as it stands, while 0 and negative values are
    // replaced.
    SOCK_setTimeouts(0, -5, 1);
    SOCK_getTimeouts(&c, &r, &s);
    EXPECT_EQ(c, 10000);
    EXPECT_EQ(r, 60000);
    EXPECT_EQ(s, 1);
}

TEST_F(HttpTest, ConnectionModeAndRemoteMode)
{
    // With remote_mode 2 a requested mode 1 reads back as 2. Server files are on just for mode 1
    // with remote_mode 0; switching the connection off gives 0 in both columns.
    struct Case {
        int32_t remoteMode, mode, expectMode, expectFiles;
    } cases[] = {{0, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 0}, {2, 1, 2, 0}, {2, 0, 0, 0}};
    for (const Case& c : cases) {
        g_cfg.remote_mode = c.remoteMode;
        EXPECT_EQ(SRVR_SetConnectionMode(c.mode), 1);
        EXPECT_EQ(SRVR_GetConnectionMode(), c.expectMode);
        EXPECT_EQ(SRVR_ServerFilesOn(), c.expectFiles);
    }
    // An unknown mode is refused and the mode in force stays, here the 0 of the last case.
    EXPECT_EQ(SRVR_SetConnectionMode(3), 0);
    EXPECT_EQ(SRVR_GetConnectionMode(), 0);
    SRVR_SetConnectionMode(1);
    EXPECT_EQ(SRVR_SetServer(""), 0);
    EXPECT_EQ(SRVR_GetConnectionMode(), 0);
}

// ---------------------------------------------------------------------------------------------
// Connections against the fake controller

TEST_F(HttpTest, ConnectTimeOutOnAListenerThatNeverAccepts)
{
    FC_Options options;
    options.neverAccept = true;
    FC_Controller fc(options);
    ASSERT_EQ(fc.start(), 1);
    g_cfg.soc_contimeo_ms = 200;
    // The first value limits the connect. The listener does not accept, so nothing but this limit
    // ends the call.
    SOCK_setTimeouts(200, 1000, 1000);
    EXPECT_EQ(SRVR_OpenConnection(fc.hostPort().c_str(), nullptr), 0);
    EXPECT_EQ(SOCK_lastError(), SOCK_ERROR_TIMEOUT);
    EXPECT_EQ(SRVR_FindFreeSlot(), 1); // the failed open freed its slot
}

TEST_F(HttpTest, AbortEndsAConnectAtOnce)
{
    FC_Options options;
    options.neverAccept = true;
    FC_Controller fc(options);
    ASSERT_EQ(fc.start(), 1);
    // The connect limit is far longer than the delay before the abort, and the error code checked
    // below tells the two ends apart.
    SOCK_setTimeouts(20000, 1000, 1000);
    // The pause gives the main thread time to be inside the connect when the abort arrives from
    // this thread.
    std::thread window([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SRVR_AbortNetwork();
    });
    EXPECT_EQ(SRVR_OpenConnection(fc.hostPort().c_str(), nullptr), 0);
    // A std::thread that is still joinable when destroyed ends the program, so the join must come
    // before any assertion that could leave the test.
    window.join();
    EXPECT_EQ(SOCK_lastError(), SOCK_ERROR_ABORTED);
    // A new run clears the abort.
    SRVR_Init();
    EXPECT_EQ(PS_aborted(), 0);
}

TEST_F(HttpTest, KeepAliveReuseAndIdleLimit)
{
    FC_Controller fc;
    ASSERT_EQ(fc.start(), 1);
    fc.writeFile("a.teq", "AAAA");
    fc.writeFile("b.teq", std::string(5000, 'b'));
    // With the test clock on, idle time is stepped by hand in milliseconds, so the limit can be
    // checked without waiting.
    POS_setTestClock(1, 1000);
    const std::string host = fc.hostPort();
    Answer a1 = fetch(host, "a.teq");
    // One millisecond below the limit the connection is reused; after a pause of exactly 30000 it
    // is replaced, although the server still has it open. The replacement takes the same slot.
    POS_advanceTestClock(29999);
    Answer a2 = fetch(host, "b.teq");
    EXPECT_EQ(a1.body, "AAAA");
    EXPECT_EQ(a2.body, std::string(5000, 'b'));
    EXPECT_EQ(a1.slot, a2.slot);
    EXPECT_EQ(fc.connectionCount(), 1);
    POS_advanceTestClock(30000);
    EXPECT_EQ(fetch(host, "a.teq").body, "AAAA");
    EXPECT_EQ(fc.connectionCount(), 2);
    EXPECT_EQ(SRVR_KeptConnection(), a1.slot);
    // Without keep-alive no download connection survives its request.
    g_cfg.keep_alive = 0;
    fetch(host, "a.teq");
    fetch(host, "a.teq");
    EXPECT_EQ(fc.connectionCount(), 4);
    EXPECT_EQ(SRVR_KeptConnection(), 0);
    EXPECT_EQ(SRVR_Connection(a1.slot), nullptr);
    auto log = fc.requests();
    EXPECT_FALSE(log.back().hasHeader("Connection"));
}

TEST_F(HttpTest, ServerThatClosesMakesANewConnection)
{
    FC_Controller fc;
    ASSERT_EQ(fc.start(), 1);
    fc.writeFile("a.teq", "AAAA");
    FC_Fault close;
    close.forceClose = true;
    // The fault applies to the first answer only. The second request opens a new connection and
    // the third shares it, which makes two in all.
    close.count = 1;
    fc.addFault(close);
    EXPECT_EQ(fetch(fc.hostPort(), "a.teq").body, "AAAA");
    EXPECT_EQ(SRVR_KeptConnection(), 0);
    EXPECT_EQ(fetch(fc.hostPort(), "a.teq").body, "AAAA");
    EXPECT_EQ(fetch(fc.hostPort(), "a.teq").body, "AAAA");
    EXPECT_EQ(fc.connectionCount(), 2);
}

TEST_F(HttpTest, ErrorBodyIsDrainedBeforeTheNextRequest)
{
    FC_Controller fc;
    ASSERT_EQ(fc.start(), 1);
    fc.writeFile("ok.teq", "fine");
    // The body contains a text that looks like an answer head. If it stayed on the connection, the
    // next read could take it for the answer with status 200; the check for "fine" is what would
    // reveal that.
    fc.setRoute("/gone.teq", FC_Answer{404, "text/html", {}, "<html>HTTP/1.1 200 OK\r\n\r\nfake</html>"});
    Answer missing = fetch(fc.hostPort(), "gone.teq", "GET", false);
    EXPECT_EQ(missing.status, 404);
    Answer next = fetch(fc.hostPort(), "ok.teq");
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "fine");
    EXPECT_EQ(fc.connectionCount(), 1);
    // The same for a chunked error body.
    FC_Fault chunked;
    chunked.framing = FC_FRAME_CHUNKED;
    // Small chunks spread the body over many size lines, so draining has to run through the chunk
    // decoder to the end and not just skip a byte count.
    chunked.chunkSize = 5;
    chunked.pattern = "/gone.teq";
    fc.addFault(chunked);
    EXPECT_EQ(fetch(fc.hostPort(), "gone.teq", "GET", false).status, 404);
    EXPECT_EQ(fetch(fc.hostPort(), "ok.teq").body, "fine");
    EXPECT_EQ(fc.connectionCount(), 1);
    // A close-delimited error body cannot be drained: the connection is closed instead.
    fc.clearFaults();
    FC_Fault closeDelimited;
    // Such a body has no mark for its end other than the close, so there is no point at which the
    // connection could be used again. The next request therefore raises the count to 2.
    closeDelimited.framing = FC_FRAME_CLOSE;
    closeDelimited.pattern = "/gone.teq";
    fc.addFault(closeDelimited);
    EXPECT_EQ(fetch(fc.hostPort(), "gone.teq", "GET", false).status, 404);
    EXPECT_EQ(fetch(fc.hostPort(), "ok.teq").body, "fine");
    EXPECT_EQ(fc.connectionCount(), 2);
}

TEST_F(HttpTest, HeadAnswerHasNoBody)
{
    FC_Controller fc;
    ASSERT_EQ(fc.start(), 1);
    fc.writeFile("a.teq", "AAAA");
    // The client has to remember the method: a HEAD answer can carry the headers of a body that
    // does not follow. Waiting for one would run into the time-out or swallow the next answer, and
    // the connection could not be shared.
    Answer head = fetch(fc.hostPort(), "a.teq", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(fetch(fc.hostPort(), "a.teq").body, "AAAA");
    EXPECT_EQ(fc.connectionCount(), 1);
}

TEST_F(HttpTest, SplitChunkLinesAndTrailerOverTheWire)
{
    FC_Controller fc;
    ASSERT_EQ(fc.start(), 1);
    std::string content;
    for (int i = 0; i < 300; ++i)
        content += static_cast<char>('a' + i % 26);
    fc.writeFile("c.teq", content);
    FC_Fault f;
    f.framing = FC_FRAME_CHUNKED;
    // 300 bytes in chunks of 26 give eleven full chunks and a last one of 14. The extension, the
    // trailer and the split lines make the decoder resume inside a size line as well as inside
    // data.
    f.chunkSize = 26;
    f.chunkExtension = ";n=v";
    f.trailer = "X-Sum: 1\r\n";
    f.splitChunkLines = true;
    fc.addFault(f);
    Answer a = fetch(fc.hostPort(), "c.teq");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, content);
    // A second request over the same connection shows that the trailer was read to its end; bytes
    // left over would stand before the next head.
    Answer b = fetch(fc.hostPort(), "c.teq");
    EXPECT_EQ(b.body, content);
    EXPECT_EQ(fc.connectionCount(), 1);
}

TEST_F(HttpTest, EarlyCloseEndsTheBodyAtOnce)
{
    FC_Controller fc;
    ASSERT_EQ(fc.start(), 1);
    fc.writeFile("a.teq", std::string(1000, 'a'));
    FC_Fault f;
    // Holds back 400 of the 1000 bytes and then closes. The body ends at 600 with the status still
    // 200, so a caller learns of the loss only from the length.
    f.shortBody = 400;
    f.closeAfterShort = true;
    f.count = 1;
    fc.addFault(f);
    Answer a = fetch(fc.hostPort(), "a.teq");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body.size(), 600u);
    // The closed connection must not be kept, or the next request would be written into a dead
    // socket.
    EXPECT_EQ(SRVR_KeptConnection(), 0);
    EXPECT_EQ(fetch(fc.hostPort(), "a.teq").body.size(), 1000u);
    EXPECT_EQ(fc.connectionCount(), 2);
}

TEST_F(HttpTest, InterimContinueIsDropped)
{
    FC_Controller fc;
    ASSERT_EQ(fc.start(), 1);
    fc.writeFile("a.teq", "AAAA");
    FC_Fault f;
    // An interim head comes before the real one; the caller must see just the final status and
    // body.
    f.interim100 = true;
    fc.addFault(f);
    Answer a = fetch(fc.hostPort(), "a.teq");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "AAAA");
}

TEST_F(HttpTest, PageNameWithLineBreakGivesOneRequestLine)
{
    FC_Controller fc;
    ASSERT_EQ(fc.start(), 1);
    // Runs the name through both escaping branches, since each has to turn the line breaks into
    // %0d%0a itself.
    for (int special : {0, 1}) {
        // Emptied for each round, so that the count of one request below applies to this round
        // alone.
        fc.clearLog();
        SRVR_SetEncodeSpecialChar(special);
        // Sent raw, this name would end the request line, add a header and start a second request.
        // Escaped, it is one long name that the server does not have, hence the 404.
        Answer a = fetch(fc.hostPort(), "x\r\nX-Evil: 1\r\n\r\nGET /y.teq");
        EXPECT_EQ(a.status, 404);
        auto log = fc.requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_FALSE(log[0].hasHeader("X-Evil"));
        EXPECT_NE(log[0].target.find("%0d%0a"), std::string::npos) << log[0].target;
    }
}

TEST_F(HttpTest, FourthConnectionIsRefused)
{
    FC_Controller fc;
    ASSERT_EQ(fc.start(), 1);
    // Slots are handed out from the lowest free number and there are three. A further open gives 0
    // without touching the others, and a closed slot's number is used again.
    int32_t s1 = SRVR_OpenConnection(fc.hostPort().c_str(), nullptr);
    int32_t s2 = SRVR_OpenConnection(fc.hostPort().c_str(), nullptr);
    int32_t s3 = SRVR_OpenConnection(fc.hostPort().c_str(), nullptr);
    EXPECT_EQ((std::vector<int32_t>{s1, s2, s3}), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(SRVR_OpenConnection(fc.hostPort().c_str(), nullptr), 0);
    SRVR_CloseConnection(s2);
    EXPECT_EQ(SRVR_OpenConnection(fc.hostPort().c_str(), nullptr), 2);
}

TEST_F(HttpTest, PostHeadAndBody)
{
    FC_Controller fc;
    ASSERT_EQ(fc.start(), 1);
    fc.setRoute("/cgi-bin/up.exe", FC_Answer{200, "text/plain", {}, "Done."});
    int32_t slot = SRVR_OpenConnection(fc.hostPort().c_str(), nullptr);
    ASSERT_GT(slot, 0);
    const std::string body = "a=1&b=2";
    // The body length is announced here, before the body is written, so both must agree. The extra
    // header text is passed with its length, 10, which includes its line break.
    EXPECT_GT(SRVR_WritePostHeader(slot, nullptr, "cgi-bin/up.exe", "application/x-www-form-urlencoded",
                                   static_cast<int32_t>(body.size()), "X-One: 1\r\n", 10),
              0);
    // The body goes through a buffer, and the flush sends what is left in it. Reading the answer
    // before that would leave the server waiting for the announced 7 bytes.
    EXPECT_EQ(SRVR_WriteBuffer(slot, body.data(), static_cast<int32_t>(body.size())), 7);
    EXPECT_EQ(SRVR_FlushBuffer(slot), 1);
    char buf[1024];
    char* start;
    int32_t n, status;
    SRVR_ReadHeader(slot, buf, sizeof buf, &start, &n, &status);
    EXPECT_EQ(status, 200);
    // As in fetch(), the start of the body may have come with the head; the loop adds the rest.
    std::string answer(start, static_cast<size_t>(n));
    char block[64];
    while ((n = SRVR_ReadBody(slot, block, sizeof block)) > 0)
        answer.append(block, static_cast<size_t>(n));
    EXPECT_EQ(answer, "Done.");
    SRVR_CloseConnection(slot);
    auto log = fc.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].body, body);
    EXPECT_EQ(log[0].header("Content-Length"), "7");
    EXPECT_EQ(log[0].header("X-One"), "1");
}

TEST_F(HttpTest, AbsoluteUrlRequests)
{
    FC_Controller fc;
    ASSERT_EQ(fc.start(), 1);
    fc.writeFile("link", "x");
    // A cookie is configured on purpose of the header count below: a request by absolute URL goes
    // out without it.
    std::strcpy(g_cfg.cookie, "c=1");
    EXPECT_EQ(SRVR_RequestUrl("GET", ("http://" + fc.hostPort() + "/link").c_str()), 1);
    EXPECT_EQ(SRVR_RequestUrl("HEAD", ("http://" + fc.hostPort() + "/link").c_str()), 1);
    // This call and the two after it fail for the scheme, the method and the missing path. The log
    // size of 2 shows that none of them reached the server.
    EXPECT_EQ(SRVR_RequestUrl("GET", ("https://" + fc.hostPort() + "/link").c_str()), 0);
    EXPECT_EQ(SRVR_RequestUrl("POST", ("http://" + fc.hostPort() + "/link").c_str()), 0);
    EXPECT_EQ(SRVR_RequestUrl("GET", ("http://" + fc.hostPort()).c_str()), 0);
    auto log = fc.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[1].method, "HEAD");
    EXPECT_EQ(log[0].headers.size(), 2u); // User-Agent and Host only
    EXPECT_EQ(log[0].header("Host"), fc.hostPort());
}

} // namespace
