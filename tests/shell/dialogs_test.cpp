// The URL prompt (its URL rules, OK, Cancel and the invalid-scheme loop), the About texts and the
// engine's credential question.
// The string helpers come before any Qt header (their records use names that Qt defines as macros).
#include "runtime/str.h"

#include "shell/dialogs.h"

#include "engine/view/vm.h"
#include "platform/os.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/str.h"
#include "shell/ask.h"
#include "shell/document.h"
#include "shell/mainframe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

TEST(UrlRules, SplitUrl)
{
    // The scheme matches in either case, a port stays with the host, and the slash between host
    // and path is dropped. Anything else goes whole into the path and leaves the host empty.
    const struct {
        const char* url;
        const char* host;
        const char* path;
    } cases[] = {
        {"http://192.168.0.10/start.html", "192.168.0.10", "start.html"},
        {"HTTP://host:8080/a/b.html", "host:8080", "a/b.html"},
        {"http://host", "host", ""},
        {"https://host/x.html", "", "https://host/x.html"}, // only http:// is split
        {"/local/start.html", "", "/local/start.html"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        char host[RT_HOST_SIZE], path[RT_URL_PATH_SIZE];
        RT_splitUrl(c.url, host, path);
        EXPECT_STREQ(c.host, host) << c.url;
        EXPECT_STREQ(c.path, path) << c.url;
    }
    // A host longer than 127 characters is cut.
    std::string longHost = "http://" + std::string(200, 'h') + "/p";
    // Of the 200 characters 127 are kept, plus the terminator. The path is still "p", so it is
    // taken from behind the real slash and not from where the host was cut.
    char host[RT_HOST_SIZE], path[RT_URL_PATH_SIZE];
    RT_splitUrl(longHost.c_str(), host, path);
    EXPECT_EQ(127u, std::strlen(host));
    EXPECT_STREQ("p", path);
}

TEST(UrlRules, WhatParsesAsAUrl)
{
    const struct {
        const char* text;
        int valid;
    } cases[] = {
        {"http://host/start.html", 1}, {"https://10.0.0.1", 1}, {"ftp://h/x", 1},     {"vnc://panel", 1},
        {"file:///x", 1},              {"svn+ssh://h/r", 1},    {"http://", 0},       {"start.html", 0},
        {"/start.html", 0},            {"host:8080/x", 0},      {"C:\\x\\y.html", 0}, {"C:/x", 0},
        {"1http://h", 0},              {"http://a b/", 0},      {"://h", 0},          {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.valid, RT_isValidUrl(c.text)) << c.text;
}

TEST(UrlRules, ComposeTheStartUrl)
{
    const struct {
        const char* host;
        const char* path;
        int result;
        const char* url;
    } cases[] = {
        {"192.168.0.10", "start.html", 1, "http://192.168.0.10/start.html"},
        {"anything", "https://secure/x.html", 1, "https://secure/x.html"}, // a full URL wins
        {"anything", "http://other/y.html", 1, "http://other/y.html"},
        {"", "/x.html", 1, "/x.html"},            // one leading slash removed, then put back
        {"", "//x.html", 1, "//x.html"},
        {"host", "", 1, "http://host/"},
        {"", "", 1, "/"},
        {"host", "/dir/p.html", 1, "http://host/dir/p.html"},
        {"host", "ftp://h/x", 0, ""},            // another scheme: error and the dialog again
    };
    for (const auto& c : cases) {
        // Zeroed for each row, so nothing typed in an earlier row can show up in this one.
        RT_PromptAnswer a = {};
        STR_copyMax(c.host, sizeof a.host, a.host);
        STR_copyMax(c.path, sizeof a.path, a.path);
        char url[RT_URL_PATH_SIZE];
        EXPECT_EQ(c.result, RT_composePromptUrl(&a, url)) << c.host << " " << c.path;
        EXPECT_STREQ(c.url, url) << c.host << " " << c.path;
    }
    // A URL that does not fit is refused rather than cut.
    RT_PromptAnswer a = {};
    STR_copyMax("h", sizeof a.host, a.host);
    std::string longPath(300, 'p');
    STR_copyMax(longPath.c_str(), sizeof a.path, a.path);
    char url[RT_URL_PATH_SIZE];
    EXPECT_EQ(-1, RT_composePromptUrl(&a, url));
}

TEST(About, TextsOfTheBox)
{
    char line[128];
    // The day is padded with a second blank, as the compiler's __DATE__ does for days below ten,
    // and the line must keep both blanks.
    CV_aboutBuildLine("Jun  2 2020", "13:37:58", line, sizeof line);
    EXPECT_STREQ("[Build: Jun  2 2020 13:37:58]\r\n\r\n", line);
    CV_aboutVersionLine(line, sizeof line);
    // Only the fixed start is compared, so a new version number does not break the test. The label
    // below must then show exactly the same line.
    EXPECT_EQ(0, std::strncmp(line, "Version ", 8));
    CAboutDlg box;
    EXPECT_EQ(QString::fromUtf8(line), box.versionLabel()->text());
    EXPECT_TRUE(box.buildLabel()->text().startsWith(QStringLiteral("[Build: ")));
}

// Answers the next modal dialog from the event loop.
void answerNextDialog(std::function<void(QWidget*)> answer)
{
    // The timer fires once an event loop runs, which here is the loop of the modal dialog. It must
    // therefore be set before the blocking call. The answer is captured by value because this
    // function has returned by then.
    QTimer::singleShot(0, [answer] {
        QWidget* w = QApplication::activeModalWidget();
        // If another event loop turn comes first, the function queues itself again and so polls
        // until a modal window is active.
        if (!w) {
            answerNextDialog(answer); // not up yet
            return;
        }
        answer(w);
    });
}

class PromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        // The whole block is saved, so TearDown can undo whatever a dialog writes into it.
        saved = g_cfg;
        STR_copyMax("http://192.168.0.10/start.html", sizeof g_cfg.start_page, g_cfg.start_page);
        g_cfg.prompt_url = 1;
        // Requests left by an earlier test would make CV_hasEngineRequests return 1 without any
        // action of the dialog.
        CV_clearEngineRequests();
        POS_setTestClock(1, 1000);
        ERR_testReset();
    }
    void TearDown() override
    {
        POS_setTestClock(0, 0);
        CV_clearEngineRequests();
        ERR_testReset();
        g_cfg = saved;
    }
    QTemporaryDir dir;
    ConfigBlock saved;
};

TEST_F(PromptTest, OkTakesTheFieldsAndCancelChangesNothing)
{
    // The prompt needs a main window: without one RT_runConfigDialog shows nothing and returns 0,
    // as a later test checks.
    CMainFrame frame;
    // Filled from start_page; OK without changes loads the same URL.
    QString shownHost, shownPath;
    bool shownCheck = true;
    // The values are copied out while the dialog is open and compared after it has closed.
    // Capturing by reference works because RT_runConfigDialog returns only after the answer has
    // run.
    answerNextDialog([&](QWidget* w) {
        auto* dlg = qobject_cast<CConfigDlg1*>(w);
        ASSERT_NE(nullptr, dlg);
        shownHost = dlg->hostEdit()->text();
        shownPath = dlg->pathEdit()->text();
        shownCheck = dlg->dontShowBox()->isChecked();
        // The box is the inverse of prompt_url: checking it stores 0, clearing it stores 1.
        dlg->dontShowBox()->setChecked(true);
        dlg->accept();
    });
    EXPECT_EQ(1, RT_runConfigDialog());
    EXPECT_EQ(QStringLiteral("192.168.0.10"), shownHost);
    EXPECT_EQ(QStringLiteral("start.html"), shownPath);
    EXPECT_FALSE(shownCheck); // prompt_url 1: the box is clear
    EXPECT_STREQ("http://192.168.0.10/start.html", g_cfg.start_page);
    EXPECT_EQ(0, g_cfg.prompt_url); // "Do not show" checked
    EXPECT_EQ(1, CV_hasEngineRequests()); // focus clearing and the load go to the engine
    // Emptied so that requests from this round do not carry over into the next.
    CV_clearEngineRequests();

    // A full https URL in the path field; unchecking sets prompt_url again.
    answerNextDialog([](QWidget* w) {
        auto* dlg = qobject_cast<CConfigDlg1*>(w);
        dlg->pathEdit()->setText(QStringLiteral("  https://secure/p.html "));
        dlg->dontShowBox()->setChecked(false);
        dlg->accept();
    });
    EXPECT_EQ(1, RT_runConfigDialog());
    EXPECT_STREQ("https://secure/p.html", g_cfg.start_page);
    EXPECT_EQ(1, g_cfg.prompt_url);
    CV_clearEngineRequests();

    // Cancel leaves start_page and prompt_url as they are.
    answerNextDialog([](QWidget* w) {
        auto* dlg = qobject_cast<CConfigDlg1*>(w);
        // Both the path and the box are changed before the cancel, so a value stored too early
        // would show in the checks below.
        dlg->pathEdit()->setText(QStringLiteral("other.html"));
        dlg->dontShowBox()->setChecked(true);
        dlg->reject();
    });
    EXPECT_EQ(0, RT_runConfigDialog());
    EXPECT_STREQ("https://secure/p.html", g_cfg.start_page);
    EXPECT_EQ(1, g_cfg.prompt_url);
    frame.close();
}

TEST_F(PromptTest, AnotherSchemeReportsAndAsksAgain)
{
    CMainFrame frame;
    int showings = 0;
    // A named std::function captured by reference can queue itself again for the second showing,
    // which an unnamed lambda could not do.
    std::function<void(QWidget*)> answer = [&](QWidget* w) {
        auto* dlg = qobject_cast<CConfigDlg1*>(w);
        showings++;
        if (showings == 1) {
            dlg->pathEdit()->setText(QStringLiteral("ftp://h/x"));
            dlg->accept();
            // accept() has already closed the first dialog, so this answer waits for the next one.
            // Without it the second showing would block the test.
            answerNextDialog(answer);
        } else {
            // Shown again with what was typed.
            EXPECT_EQ(QStringLiteral("ftp://h/x"), dlg->pathEdit()->text());
            dlg->reject();
        }
    };
    answerNextDialog(answer);
    // The 0 comes from the cancel in the second showing. The refused URL ends up in the error
    // message but never in start_page.
    EXPECT_EQ(0, RT_runConfigDialog());
    EXPECT_EQ(2, showings);
    EXPECT_NE(nullptr, std::strstr(ERR_lastMessage(), "Invalid URL ftp://h/x"));
    EXPECT_STREQ("http://192.168.0.10/start.html", g_cfg.start_page);
    frame.close();
}

TEST_F(PromptTest, WithoutAMainWindowTheStartPageIsRequested)
{
    // With a main window left over from an earlier test, the call below would open a modal dialog
    // that nothing here answers.
    ASSERT_EQ(nullptr, MF_mainFrame());
    // The 0 says that no dialog was accepted, not that nothing happens: the start page is still
    // requested from the engine.
    EXPECT_EQ(0, RT_runConfigDialog());
    EXPECT_EQ(1, CV_hasEngineRequests());
}

TEST_F(PromptTest, CredentialsQuestionIsAnswered)
{
    CMainFrame frame;
    answerNextDialog([](QWidget* w) {
        // The fields are found by object name, so renaming "user" or "password" in the dialog
        // would leave them empty and fail the comparison below.
        auto edits = w->findChildren<QLineEdit*>();
        for (QLineEdit* e : edits) {
            if (e->objectName() == QStringLiteral("user"))
                e->setText(QStringLiteral("operator"));
            else if (e->objectName() == QStringLiteral("password"))
                e->setText(QStringLiteral("s3cret"));
        }
        qobject_cast<QDialog*>(w)->accept();
    });
    // Host and realm go in with the question, and user and password come back in the same record
    // when the dialog is accepted.
    ASK_CredentialQuestion q = {};
    q.host = "10.0.0.5";
    q.realm = "plc";
    EXPECT_EQ(ASK_ACCEPTED, ASK_credentials(&q));
    EXPECT_STREQ("operator", q.user);
    EXPECT_STREQ("s3cret", q.password);

    answerNextDialog([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    ASK_CredentialQuestion c = {};
    c.host = "10.0.0.5";
    // An empty realm is passed here, and the question must still be shown, since the cancel comes
    // from its dialog.
    c.realm = "";
    EXPECT_EQ(ASK_CANCELLED, ASK_credentials(&c));
    frame.close();
}

} // namespace
