// The fake controller, driven over plain loopback sockets.
#include "tests/support/fake_controller.h"

#include "platform/os.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A blocking loopback client; every read gives up after 5 s so that a fault cannot hang the test.
struct Client {
    // Stays -1 when there is no connection. The methods test for it and report failure, so a test
    // sees a failed send or read.
    int fd = -1;
    // Bytes received and not yet consumed. readAnswer() removes one answer from the front and
    // leaves what follows for the next call on the same connection.
    std::string buf;

    explicit Client(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Client()
    {
        if (fd >= 0)
            close(fd);
    }
    // Counts as success only if one call takes the whole text. MSG_NOSIGNAL turns a write to a
    // closed connection into an error instead of a signal that would end the test process.
    bool send(const std::string& text) const
    {
        return fd >= 0 && ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Reads once more into buf: false at the peer's close, an error or the time-out.
    bool more()
    {
        char tmp[4096];
        ssize_t n = fd >= 0 ? recv(fd, tmp, sizeof tmp, 0) : -1;
        if (n <= 0)
            return false;
        buf.append(tmp, static_cast<size_t>(n));
        return true;
    }
    // Waits until buf holds n bytes counted from its start, not n further bytes. Callers therefore
    // pass a position plus a length.
    bool fill(size_t n)
    {
        while (buf.size() < n)
            if (!more())
                return false;
        return true;
    }
    // Searches again from the same position after each read, so a marker split over two reads is
    // still found. The result is an index into buf and holds until readAnswer() erases the front.
    size_t find(const char* marker, size_t from = 0)
    {
        size_t pos;
        while ((pos = buf.find(marker, from)) == std::string::npos)
            if (!more())
                return std::string::npos;
        return pos;
    }
    // True when the peer has closed (after what is buffered); with resetToo a reset counts as well.
    bool peerClosed(bool resetToo = false)
    {
        // This loop ends on a close, an error or the time-out alike, so the recv() after it has to
        // tell them apart. Zero means closed, while a peer that stays open and silent costs two
        // waits of 5 s and gives false.
        while (more()) {
        }
        char c;
        ssize_t n = fd >= 0 ? recv(fd, &c, 1, 0) : -1;
        return n == 0 || (resetToo && n < 0 && errno == ECONNRESET);
    }
};

// One answer taken apart by readAnswer(). The head keeps its status line and the line end of its
// last header but not the empty line, and header() relies on that.
struct Answer {
    int status = 0;
    std::string head;
    std::string body;
    std::string wire; // the answer's bytes as they came

    std::string header(const std::string& name) const
    {
        // With the line break in front and the colon behind, only a complete name at the start of
        // a line matches: "Length" does not find "Content-Length". The status line cannot match
        // either.
        std::string lowHead = lower(head), key = "\r\n" + lower(name) + ":";
        size_t pos = lowHead.find(key);
        if (pos == std::string::npos)
            return "<none>";
        size_t start = head.find_first_not_of(' ', pos + key.size());
        // The value is cut from the original head, so its case is kept. The position found in the
        // lower-case copy fits because lower() never changes the length. Of several headers with
        // one name, the first is returned.
        return head.substr(start, head.find("\r\n", start) - start);
    }
    static std::string lower(std::string s)
    {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    }
};

// Reads one answer: by Content-Length, chunks, or to the peer's close. Interim 1xx heads are
// kept in the wire text and skipped.
bool readAnswer(Client& c, bool headRequest, Answer& a)
{
    size_t start = 0, end;
    for (;;) {
        end = c.find("\r\n\r\n", start);
        if (end == std::string::npos)
            return false;
        // The two extra characters keep the line end of the last header, which header() needs to
        // find where that value stops.
        a.head = c.buf.substr(start, end + 2 - start);
        // "HTTP/1.1 " has nine characters, so the status digits start at offset 9, and the same
        // holds for HTTP/1.0.
        a.status = std::atoi(a.head.c_str() + 9);
        // The next head is searched for behind this one. After an interim 100 of 25 bytes the
        // search goes on at offset 25, while buf keeps the interim text for the wire copy.
        start = end + 4;
        if (a.status >= 200)
            break;
    }
    size_t pos = start;
    // These answers end with the head even if it gives a length, as a HEAD answer does. Reading by
    // that length would wait for bytes that never come.
    if (headRequest || a.status == 204 || a.status == 304) {
        // no body
    } else if (Answer::lower(a.header("Transfer-Encoding")) == "chunked") {
        for (;;) {
            size_t eol = c.find("\r\n", pos);
            if (eol == std::string::npos)
                return false;
            // Base 16 parsing stops at the first character that is no hex digit, so "1a;e=1" gives
            // 26 and the chunk extension is passed over.
            size_t size = std::strtoul(c.buf.c_str() + pos, nullptr, 16);
            pos = eol + 2;
            if (size == 0) {
                for (;;) { // trailer lines up to the empty line
                    eol = c.find("\r\n", pos);
                    if (eol == std::string::npos)
                        return false;
                    bool empty = eol == pos;
                    pos = eol + 2;
                    if (empty)
                        break;
                }
                break;
            }
            // Each chunk is followed by a line end of its own, so two more bytes than its size
            // must have arrived. They are skipped with the data and do not go into the body.
            if (!c.fill(pos + size + 2))
                return false;
            a.body += c.buf.substr(pos, size);
            pos += size + 2;
        }
    } else if (a.header("Content-Length") != "<none>") {
        size_t n = std::strtoul(a.header("Content-Length").c_str(), nullptr, 10);
        if (!c.fill(pos + n))
            return false;
        a.body = c.buf.substr(pos, n);
        pos += n;
    } else {
        // With neither chunks nor a length the body runs to the close. All of buf then belongs to
        // this answer.
        while (c.more()) {
        }
        a.body = c.buf.substr(pos);
        pos = c.buf.size();
    }
    // Taken from the start of buf, so it includes interim heads and chunk framing, which body
    // leaves out. The erase afterwards keeps the bytes of a pipelined next answer.
    a.wire = c.buf.substr(0, pos);
    c.buf.erase(0, pos);
    return true;
}

// The extra text must consist of complete header lines, each with its line end, since it is
// inserted as it stands. With keepAlive false no Connection header is sent at all, rather than one
// that says "close".
std::string request(const std::string& method, const std::string& target, const std::string& extra = "",
                    bool keepAlive = true)
{
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
           (keepAlive ? "Connection: keep-alive\r\n" : "") + "\r\n";
}

// One request on a fresh connection.
Answer fetch(FC_Controller& fc, const std::string& method, const std::string& target, const std::string& extra = "")
{
    Client c(fc.port());
    Answer a;
    EXPECT_TRUE(c.send(request(method, target, extra)));
    // EXPECT and not ASSERT, because a fatal assertion can be used only in a function returning
    // void. After a failure the caller gets the answer as far as it was read, with status 0 if no
    // head came.
    EXPECT_TRUE(readAnswer(c, method == "HEAD", a)) << target;
    return a;
}

// A literal with its NUL bytes.
template <size_t N>
std::string bytes(const char (&text)[N])
{
    // N includes the terminator that the compiler adds, so one is taken off. Passing the length
    // keeps inner NUL bytes, where a plain C string would end at the first one.
    return std::string(text, N - 1);
}

// Every test gets its own started controller with three small files, so request logs, connection
// counts, faults and stored values never carry over from one test to the next.
class FakeControllerTest : public ::testing::Test {
protected:
    FC_Controller fc;
    void SetUp() override
    {
        ASSERT_EQ(fc.start(), 1);
        ASSERT_NE(fc.port(), 0);
        ASSERT_EQ(fc.writeFile("index.html", "<html>start</html>"), 1);
        ASSERT_EQ(fc.writeFile("data.bin", "0123456789"), 1);
        // The blank in the name lets tests check both ways of sending it, as %20 and as a plus
        // sign.
        ASSERT_EQ(fc.writeFile("dir/a b.txt", "blank name"), 1);
    }
};

TEST_F(FakeControllerTest, ServesFilesWithContentLength)
{
    struct Case {
        const char* target;
        int status;
        const char* body;
        const char* type;
    } cases[] = {
        {"/", 200, "<html>start</html>", "text/html"},
        {"/index.html", 200, "<html>start</html>", "text/html"},
        {"/data.bin?x=1", 200, "0123456789", "application/octet-stream"},
        {"/dir/a%20b.txt", 200, "blank name", "text/plain"},
        {"/dir/a+b.txt", 200, "blank name", "text/plain"}, // blanks sent as '+'
        {"/missing.teq", 404, nullptr, "text/html"},
        {"/dir", 404, nullptr, "text/html"},
    };
    for (const Case& k : cases) {
        Answer a = fetch(fc, "GET", k.target);
        EXPECT_EQ(a.status, k.status) << k.target;
        EXPECT_EQ(a.header("Content-Type"), k.type) << k.target;
        // readAnswer() falls back to reading up to the close when the header is missing, so it is
        // this comparison that proves a length was sent.
        EXPECT_EQ(a.header("Content-Length"), std::to_string(a.body.size())) << k.target;
        // A null body in the table means that the text itself is not compared. That applies to the
        // two 404 rows, of which "/dir" exists but is a folder.
        if (k.body) {
            EXPECT_EQ(a.body, k.body) << k.target;
        } else {
            EXPECT_FALSE(a.body.empty()) << k.target; // error answers carry a short body
        }
        if (k.status == 200) {
            EXPECT_EQ(a.header("Accept-Ranges"), "bytes");
        }
    }
}

TEST_F(FakeControllerTest, HeadSendsTheHeadOfGetWithoutBody)
{
    Client c(fc.port());
    Answer head, get;
    ASSERT_TRUE(c.send(request("HEAD", "/data.bin")));
    ASSERT_TRUE(readAnswer(c, true, head));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "10");
    // A first sign that no body came along. Bytes arriving later would be caught by the GET that
    // follows on the same connection.
    EXPECT_TRUE(c.buf.empty());
    // Had the HEAD answer carried a body, it would now be read as the next head.
    ASSERT_TRUE(c.send(request("GET", "/data.bin")));
    ASSERT_TRUE(readAnswer(c, false, get));
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, "0123456789");
    // Proves that both answers came over one connection, without which the check for leftover body
    // bytes would mean nothing.
    EXPECT_EQ(fc.connectionCount(), 1);
}

TEST_F(FakeControllerTest, AnswersRanges)
{
    // Range positions are inclusive and the file has 10 bytes. "-3" asks for the last three, so it
    // starts at 10 - 3 = 7 and ends at 9. A suffix or an end beyond the file is cut to it, but a
    // start at 10 lies behind the last byte and gives 416.
    struct Case {
        const char* range;
        int status;
        const char* body;
        const char* contentRange;
    } cases[] = {
        {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
        {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=4-100", 206, "456789", "bytes 4-9/10"},
        {"bytes=10-", 416, nullptr, "bytes */10"},
        {"bytes=-0", 416, nullptr, "bytes */10"},
        {"bytes=5-2", 200, "0123456789", "<none>"}, // malformed: the whole file
        {"bytes=0-1,4-5", 200, "0123456789", "<none>"},
    };
    for (const Case& k : cases) {
        Answer a = fetch(fc, "GET", "/data.bin", std::string("Range: ") + k.range + "\r\n");
        EXPECT_EQ(a.status, k.status) << k.range;
        EXPECT_EQ(a.header("Content-Range"), k.contentRange) << k.range;
        if (k.body) {
            EXPECT_EQ(a.body, k.body) << k.range;
        }
    }
    Answer h = fetch(fc, "HEAD", "/data.bin", "Range: bytes=2-5\r\n");
    EXPECT_EQ(h.status, 206);
    // HEAD announces the length of the part and not of the file: bytes 2 to 5 are four.
    EXPECT_EQ(h.header("Content-Length"), "4");
}

TEST_F(FakeControllerTest, KeepsConnectionsAliveOnlyWhenAsked)
{
    Client c(fc.port());
    Answer a1, a2, a3;
    ASSERT_TRUE(c.send(request("GET", "/index.html")));
    ASSERT_TRUE(readAnswer(c, false, a1));
    ASSERT_TRUE(c.send(request("GET", "/data.bin")));
    ASSERT_TRUE(readAnswer(c, false, a2));
    EXPECT_EQ(a1.header("Connection"), "keep-alive");
    EXPECT_EQ(a2.body, "0123456789");
    // Sends no Connection header. The controller is expected to close then, although the request
    // says HTTP/1.1, so a client that wants to keep the connection has to ask for it.
    ASSERT_TRUE(c.send(request("GET", "/data.bin", "", false)));
    ASSERT_TRUE(readAnswer(c, false, a3));
    EXPECT_EQ(a3.header("Connection"), "close");
    EXPECT_TRUE(c.peerClosed());

    EXPECT_EQ(fc.connectionCount(), 1);
    std::vector<FC_Request> log = fc.requests();
    ASSERT_EQ(log.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Connections and requests are both numbered from 1. The three requests share connection 1
        // and have the sequence numbers 1 to 3.
        EXPECT_EQ(log[i].connection, 1);
        EXPECT_EQ(log[i].sequence, i + 1);
    }

    // A fault can close a connection that asked for keep-alive.
    FC_Fault f;
    // No pattern is set, and the fault applies to the request all the same.
    f.forceClose = true;
    fc.addFault(f);
    Client d(fc.port());
    Answer b;
    ASSERT_TRUE(d.send(request("GET", "/index.html")));
    ASSERT_TRUE(readAnswer(d, false, b));
    EXPECT_EQ(b.header("Connection"), "close");
    EXPECT_TRUE(d.peerClosed());
}

TEST_F(FakeControllerTest, ShapesAnswerFraming)
{
    const std::string body(60, 'x');
    ASSERT_EQ(fc.writeFile("big.txt", body), 1);
    struct Case {
        const char* name;
        FC_Fault fault;
        const char* wireHas;  // text the raw answer must hold
        const char* wireEnds; // and end with
    };
    FC_Fault split;
    split.framing = FC_FRAME_CHUNKED;
    // The 60 bytes of the file go out as chunks of 26, 26 and 8, which appear on the wire as the
    // hex sizes 1a, 1a and 8.
    split.chunkSize = 26;
    split.splitChunkLines = true;
    // Copied only after the chunk settings are complete, so it differs from the first fault in the
    // extension and the trailer alone. The extension is expected on the closing zero chunk as
    // well.
    FC_Fault trailer = split;
    trailer.chunkExtension = ";e=1";
    trailer.trailer = "X-Sum: 60\r\n";
    FC_Fault whole;
    // The chunk size keeps its default, which sends the whole body as one chunk: 60 is 3c in hex.
    whole.framing = FC_FRAME_CHUNKED;
    FC_Fault closing;
    closing.framing = FC_FRAME_CLOSE;
    FC_Fault old;
    old.http10 = true;
    Case cases[] = {
        {"split size lines", split, "\r\n1a\r\n", "\r\n8\r\nxxxxxxxx\r\n0\r\n\r\n"},
        {"extension, trailer", trailer, "\r\n1a;e=1\r\n", "\r\n0;e=1\r\nX-Sum: 60\r\n\r\n"},
        {"one chunk", whole, "\r\n3c\r\n", "\r\n0\r\n\r\n"},
        {"close-delimited", closing, "Connection: close\r\n", "xxxx"},
        {"HTTP/1.0", old, "HTTP/1.0 200 OK\r\n", "xxxx"},
    };
    for (const Case& k : cases) {
        // Faults without a count stay in force, so the one from the previous round has to go
        // before the next is added.
        fc.clearFaults();
        fc.addFault(k.fault);
        Client c(fc.port());
        Answer a;
        ASSERT_TRUE(c.send(request("GET", "/big.txt")));
        ASSERT_TRUE(readAnswer(c, false, a)) << k.name;
        EXPECT_EQ(a.body, body) << k.name;
        EXPECT_NE(a.wire.find(k.wireHas), std::string::npos) << k.name;
        // Compares the raw end of the answer, since the decoded body is the same in every row and
        // would not show how it was framed.
        EXPECT_EQ(a.wire.substr(a.wire.size() - std::strlen(k.wireEnds)), k.wireEnds) << k.name;
        if (k.fault.framing == FC_FRAME_CLOSE) {
            EXPECT_EQ(a.header("Content-Length"), "<none>");
        }
    }
}

TEST_F(FakeControllerTest, AsksForBasicCredentials)
{
    fc.setBasicAuth("user", "pass");
    Answer none = fetch(fc, "GET", "/index.html");
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.header("WWW-Authenticate"), "Basic realm=\"Controller\", encoding=\"utf-8\"");
    EXPECT_EQ(none.header("Content-Length"), std::to_string(none.body.size()));
    EXPECT_FALSE(none.body.empty());
    // base64("user:pass") and base64("user:wrong")
    EXPECT_EQ(fetch(fc, "GET", "/index.html", "Authorization: Basic dXNlcjp3cm9uZw==\r\n").status, 401);
    Answer ok = fetch(fc, "GET", "/index.html", "Authorization: Basic dXNlcjpwYXNz\r\n");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "<html>start</html>");
    // The check for credentials comes before the CGI programs too, not just before files.
    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/readVal.exe?A").status, 401);

    // Limited to a folder, and the proxy form.
    fc.setBasicAuth("user", "pass", "Proxy", "/dir/", true);
    EXPECT_EQ(fetch(fc, "GET", "/index.html").status, 200);
    Answer proxy = fetch(fc, "GET", "/dir/a%20b.txt", "Authorization: Basic dXNlcjpwYXNz\r\n");
    EXPECT_EQ(proxy.status, 407);
    EXPECT_EQ(proxy.header("Proxy-Authenticate"), "Basic realm=\"Proxy\"");
    EXPECT_EQ(fetch(fc, "GET", "/dir/a%20b.txt", "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n").status, 200);
}

TEST(FakeController, RefusesPathsOutsideTheRoot)
{
    namespace fs = std::filesystem;
    // Uses a folder of its own, because the test needs a file that lies beside the root and not in
    // it.
    char folder[] = "/tmp/fakectl-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Resolves links in the path of the temporary folder, so that the absolute names built from it
    // contain none themselves.
    const std::string base = fs::canonical(folder).string();
    fs::create_directories(base + "/root/sub");
    {
        FILE* f = std::fopen((base + "/secret.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("SECRET", f);
        std::fclose(f);
    }
    // Both links lie inside the root and lead out of it, one to the file and one to the whole
    // parent folder. Their names look harmless, so they must be refused by where they lead.
    fs::create_symlink(base + "/secret.txt", base + "/root/link.txt");
    fs::create_directory_symlink(base, base + "/root/up");
    {
        // The inner block ends the controller's life before the folder that holds its root is
        // removed.
        FC_Options o;
        o.root = base + "/root";
        FC_Controller fc(o);
        ASSERT_EQ(fc.start(), 1);
        ASSERT_EQ(fc.writeFile("sub/inside.txt", "inside"), 1);
        const std::string targets[] = {
            "/../secret.txt",
            "/sub/../../secret.txt",
            "/%2e%2e/secret.txt",
            "/sub/%2e%2e%2f%2e%2e%2fsecret.txt",
            "/..%5csecret.txt",
            "/" + base + "/secret.txt", // an absolute name: "//tmp/..."
            "/%2f" + base.substr(1) + "/secret.txt",
            "/link.txt",
            "/up/secret.txt",
            "/sub/./inside.txt",
            "/sub/inside.txt%00.html",
        };
        for (const std::string& t : targets) {
            // Each target gets the same plain 404. That includes "/sub/./inside.txt", which would
            // stay inside the root but contains a dot segment.
            Answer a = fetch(fc, "GET", t);
            EXPECT_EQ(a.status, 404) << t;
            EXPECT_EQ(a.body.find("SECRET"), std::string::npos) << t;
        }
        EXPECT_EQ(fetch(fc, "GET", "/sub/inside.txt").body, "inside");
        // Writing follows the same limits as reading: parent segments, absolute names and a way
        // through the link all give -1, and the two checks below see that nothing appeared beside
        // the root.
        EXPECT_EQ(fc.writeFile("../outside.txt", "x"), -1);
        EXPECT_EQ(fc.writeFile("/tmp/outside.txt", "x"), -1);
        EXPECT_EQ(fc.writeFile("up/written.txt", "x"), -1);
        EXPECT_FALSE(fs::exists(base + "/outside.txt"));
        EXPECT_FALSE(fs::exists(base + "/written.txt"));
    }
    fs::remove_all(base);
}

TEST_F(FakeControllerTest, LogsEveryRequest)
{
    // The clock stands at 5000 while the request arrives, so the logged tick can be compared
    // exactly. It is switched back as soon as the answer has been read.
    POS_setTestClock(1, 5000);
    Client c(fc.port());
    Answer a;
    ASSERT_TRUE(c.send("POST /dir/link.cgi?a=1 HTTP/1.0\r\nUser-Agent: Corvane/1.5\r\n"
                       "content-type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n"
                       "Connection: keep-alive\r\n\r\nx=1&y=2"));
    ASSERT_TRUE(readAnswer(c, false, a));
    POS_setTestClock(0, 0);
    EXPECT_EQ(a.status, 200);

    std::vector<FC_Request> log = fc.requests();
    ASSERT_EQ(log.size(), 1u);
    const FC_Request& r = log[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/dir/link.cgi?a=1");
    // The logged path has no leading slash and no query, while target keeps both as they were
    // sent.
    EXPECT_EQ(r.path, "dir/link.cgi");
    EXPECT_EQ(r.query, "a=1");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.body, "x=1&y=2");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.tick, 5000u);
    // Lookup by name ignores case: the request wrote "User-Agent" and "content-type", and both are
    // found in another spelling. The stored list keeps the names and their order as sent.
    EXPECT_EQ(r.header("user-agent"), "Corvane/1.5");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(r.hasHeader("Host")); // a request without Host is served
    ASSERT_EQ(r.headers.size(), 4u);
    EXPECT_EQ(r.headers[0].first, "User-Agent");

    // A malformed request is logged with its status and answered 400.
    Client bad(fc.port());
    Answer b;
    // The target lacks its leading slash, and this alone makes the request malformed.
    ASSERT_TRUE(bad.send("GET nopath HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(readAnswer(bad, false, b));
    EXPECT_EQ(b.status, 400);
    EXPECT_EQ(fc.requests().back().status, 400);

    // A client that waits for "100 Continue" before its body gets it.
    Client cont(fc.port());
    ASSERT_TRUE(cont.send("POST /up.txt HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n"));
    ASSERT_NE(cont.find("\r\n\r\n"), std::string::npos);
    // The comparison is exact, so nothing but the interim head has come before the body is sent.
    // It is left in buf, where readAnswer() skips it on the way to the final answer.
    EXPECT_EQ(cont.buf, "HTTP/1.1 100 Continue\r\n\r\n");
    Answer ca;
    ASSERT_TRUE(cont.send("abc"));
    ASSERT_TRUE(readAnswer(cont, false, ca));
    EXPECT_EQ(ca.status, 200);
    EXPECT_EQ(fc.requests().back().body, "abc");

    fc.clearLog();
    EXPECT_EQ(fc.requestCount(), 0u);
    // Clearing the log also sets the number of connections back to 0, although the clients of this
    // test are still open.
    EXPECT_EQ(fc.connectionCount(), 0);
}

TEST_F(FakeControllerTest, ServesFixedAnswers)
{
    FC_Answer login;
    // Two headers of the same name must both be sent, in this order and not merged. The check
    // therefore looks at the raw head, as header() would return only the first.
    login.headers = {"Set-Cookie: session=abc; Path=/", "Set-Cookie: lang=de"};
    login.body = "ok";
    fc.setRoute("/login.cgi", login);
    FC_Answer empty;
    empty.status = 204;
    fc.setRoute("/empty", empty);

    Client c(fc.port());
    Answer a, b;
    // Both requests leave in one write. The first readAnswer() must stop exactly at the end of its
    // body, or the second would not start at a status line. The first target also shows that a
    // route matches without the query.
    ASSERT_TRUE(c.send(request("GET", "/login.cgi?user=x") + request("GET", "/empty"))); // pipelined
    ASSERT_TRUE(readAnswer(c, false, a));
    ASSERT_TRUE(readAnswer(c, false, b));
    EXPECT_EQ(a.body, "ok");
    EXPECT_NE(a.head.find("\r\nSet-Cookie: session=abc; Path=/\r\nSet-Cookie: lang=de\r\n"), std::string::npos);
    EXPECT_EQ(b.status, 204);
    EXPECT_EQ(b.header("Content-Length"), "<none>"); // no body and no length for 204
    EXPECT_TRUE(c.buf.empty());
}

TEST_F(FakeControllerTest, CgiValueServiceRoundTrip)
{
    fc.setValue("PLC1.Temp", "21.5");
    fc.setValue("A B", "blank");
    fc.setValue("Text", "50% of\nit");
    // The explicit length keeps the NUL byte in the value, which would otherwise end after "a".
    fc.setValue("Raw,n", std::string("a\0b", 3));

    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/readVal.exe?PLC1.Temp").body, "21.5");
    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/readVal.cgi?A+B").body, "blank");
    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/readVal.exe?A%20B").body, "blank");
    Answer unknown = fetch(fc, "GET", "/cgi-bin/readVal.exe?Nope");
    // By default an unknown name is answered with 200 and an empty body. The unknownValue404
    // option, tested further down, turns this into 404.
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.body, "");

    // writeVal: ".exe" splits at the first '+', ".cgi" at the first '='; values are form-decoded.
    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/writeVal.exe?PLC1.Set+1%2b2+3").status, 200);
    EXPECT_EQ(fc.value("PLC1.Set"), "1+2 3");
    EXPECT_EQ(fetch(fc, "GET", "/remote/7/cgi-bin/writeVal.cgi?PLC1.Mode=a%3db").status, 200);
    EXPECT_EQ(fc.value("PLC1.Mode"), "a=b");

    // OrderValues in two chunks, then ReadFile per chunk, behind a portal prefix too.
    const std::string order0 = "127000000001_417_0+dummy+1000+PLC1.Temp+A%20B+PLC1.Set";
    Answer o0 = fetch(fc, "GET", "/cgi-bin/OrderValues.exe?" + order0);
    Answer o1 = fetch(fc, "GET", "/webpages/cgi-bin/OrderValues.exe?127000000001_417_1+dummy+1000+Text+Raw,n+Missing");
    EXPECT_EQ(o0.body, "Done.");
    EXPECT_EQ(o1.body, "Done.");
    std::vector<FC_Order> orders = fc.orders();
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].key, "127000000001_417_0");
    EXPECT_EQ(orders[0].period, 1000);
    EXPECT_EQ(orders[0].names, (std::vector<std::string>{"PLC1.Temp", "A B", "PLC1.Set"}));
    // The length is that of the query as sent, with "%20" still counted as three characters.
    EXPECT_EQ(orders[0].length, static_cast<int32_t>(order0.size()));
    EXPECT_TRUE(orders[1].names.size() == 3 && orders[1].names[1] == "Raw,n");

    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/ReadFile.exe?127000000001_417_0").body,
              "PLC1.Temp=21.5\nA B=blank\nPLC1.Set=1+2 3\n");
    // Each value takes one line, so a percent sign goes out as %25 and a line break as %0a. The
    // NUL byte is not escaped, which is why the expected text needs bytes(). A name without a
    // value still gets its line.
    EXPECT_EQ(fetch(fc, "GET", "/remote/7/relay/r1/cgi-bin/ReadFile.cgi?127000000001_417_1").body,
              bytes("Text=50%25 of%0ait\nRaw,n=a\0b\nMissing=\n"));
    fc.setValue("PLC1.Temp", "22.0");
    // The order stores names and not values: a change made after it shows up in the next read. The
    // 15 characters are exactly the first line with its line end.
    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/ReadFile.exe?127000000001_417_0").body.substr(0, 15), "PLC1.Temp=22.0\n");
    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/ReadFile.exe?unknown_0").body, "");

    // Programs the service does not offer, and look-alikes that are not CGI paths.
    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/readTimestamp.exe").status, 404);
    EXPECT_EQ(fetch(fc, "GET", "/xcgi-bin/readVal.exe?PLC1.Temp").status, 404);
    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/readVal.dll?PLC1.Temp").status, 404);
}

TEST(FakeController, CgiServiceOptions)
{
    FC_Options o;
    o.unknownValue404 = true;
    o.orderAnswer = "Error.";
    FC_Controller fc(o);
    ASSERT_EQ(fc.start(), 1);
    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/readVal.exe?Nope").status, 404);
    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/OrderValues.exe?L_0+dummy+500").body, "Error.");
    // An order without a period and names is refused with 400, even though a fixed order answer is
    // set.
    EXPECT_EQ(fetch(fc, "GET", "/cgi-bin/OrderValues.exe?L_0").status, 400);
}

TEST_F(FakeControllerTest, InjectsFaults)
{
    // A status override for the next request only, with Retry-After.
    FC_Fault busy;
    busy.pattern = "/data.*";
    // Only matching requests use up the count. The fetch of "/index.html" leaves it at one, the
    // first "/data.bin" takes it, and the second is served normally.
    busy.count = 1;
    busy.status = 503;
    busy.retryAfter = 2;
    fc.addFault(busy);
    EXPECT_EQ(fetch(fc, "GET", "/index.html").status, 200); // the pattern does not match
    Answer a = fetch(fc, "GET", "/data.bin");
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.header("Retry-After"), "2");
    EXPECT_EQ(fetch(fc, "GET", "/data.bin").status, 200);

    // An interim 100 before the answer.
    fc.clearFaults();
    FC_Fault interim;
    interim.interim100 = true;
    interim.delayHeadMs = 20;
    interim.delayBodyMs = 20;
    fc.addFault(interim);
    Answer b = fetch(fc, "GET", "/data.bin");
    // The interim head with its empty line is 25 characters long. It can be seen in the wire text
    // only, as readAnswer() skips it when it fills head and status.
    EXPECT_EQ(b.wire.substr(0, 25), "HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(b.body, "0123456789");

    // Early close, and a short body followed by a close.
    struct Case {
        const char* name;
        int32_t closeAfter;
        int32_t shortBody;
        size_t bodyBytes;
    } cases[] = {{"early close", 20, 0, 0}, {"short body", -1, 4, 6}};
    for (const Case& k : cases) {
        fc.clearFaults();
        FC_Fault f;
        f.closeAfterBytes = k.closeAfter;
        f.shortBody = k.shortBody;
        f.closeAfterShort = true;
        fc.addFault(f);
        Client c(fc.port());
        ASSERT_TRUE(c.send(request("GET", "/data.bin")));
        // Reads whatever arrives into buf until the close. readAnswer() would not do here, because
        // it returns false on an incomplete answer.
        EXPECT_TRUE(c.peerClosed()) << k.name;
        size_t end = c.buf.find("\r\n\r\n");
        // The early close leaves no end of the head to find, so only the number of bytes can be
        // checked. The position found above is used in the other case alone.
        if (k.closeAfter >= 0) {
            EXPECT_EQ(c.buf.size(), static_cast<size_t>(k.closeAfter)) << k.name;
        } else {
            ASSERT_NE(end, std::string::npos) << k.name;
            EXPECT_NE(c.buf.find("Content-Length: 10\r\n"), std::string::npos) << k.name;
            EXPECT_EQ(c.buf.size() - end - 4, k.bodyBytes) << k.name;
        }
    }
}

TEST(FakeController, StopsWithBusyConnections)
{
    // Held by pointer so that the controller can be destroyed in the middle of the test, while the
    // three clients are still connected.
    auto fc = std::make_unique<FC_Controller>();
    ASSERT_EQ(fc->start(), 1);
    FC_Fault silent;
    silent.silent = true;
    fc->addFault(silent);
    // Three stages at which a connection can wait: nothing sent, a head without its empty line,
    // and a complete request that the silent fault leaves without an answer.
    Client idle(fc->port()), partial(fc->port()), unanswered(fc->port());
    ASSERT_TRUE(partial.send("GET /index.html HTTP/1.1\r\nHost: x\r\n"));
    ASSERT_TRUE(unanswered.send(request("GET", "/index.html")));
    // Gives up after 1000 rounds of 5 ms, about 5 s, so the test cannot hang if the request never
    // arrives.
    for (int i = 0; i < 1000 && fc->requestCount() < 1; ++i) // until the silent request has been read
        POS_sleep(5);
    // Copied before the controller is destroyed, since the name is needed afterwards to see that
    // the folder is gone.
    const std::string root = fc->root();
    EXPECT_TRUE(std::filesystem::exists(root));
    fc.reset(); // wakes every wait, closes every connection, removes the temporary root
    // A connection closed while its request was still unread may end in a reset.
    EXPECT_TRUE(idle.peerClosed(true));
    EXPECT_TRUE(partial.peerClosed(true));
    EXPECT_TRUE(unanswered.peerClosed(true));
    EXPECT_TRUE(unanswered.buf.empty());
    EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(FakeController, NeverAcceptingListenerLeavesConnectsPending)
{
    FC_Options o;
    o.neverAccept = true;
    FC_Controller fc(o);
    ASSERT_EQ(fc.start(), 1);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(fc.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Saved at once, because the calls that follow may overwrite errno.
    int err = errno;
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, EINPROGRESS);
    pollfd p = {fd, POLLOUT, 0};
    // A finished connect would make the socket writable, and a refused one would be reported by
    // poll() as well. Zero after 300 ms means that neither has happened and the connect is still
    // pending.
    EXPECT_EQ(poll(&p, 1, 300), 0); // the handshake never completes
    close(fd);
    EXPECT_EQ(fc.connectionCount(), 0);
}

} // namespace
