// The shell's dialogs: the URL prompt, the About box and the engine's questions.
// The string helpers come before any Qt header (their records use names that Qt defines as macros).
#include "runtime/str.h"

#include "shell/dialogs.h"

#include "engine/dialogs/setup.h"
#include "engine/input/mh.h"
#include "engine/view/load.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/version.h"
#include "shell/ask.h"
#include "shell/document.h"
#include "shell/mainframe.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace {

// Without an application object the answer is false, so a caller then takes the branch for the
// engine thread.
bool onGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The terminator is not in the set, so the scan in RT_isValidUrl stops at the end of the text.
bool isSchemeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// Copies at most size - 1 bytes, cut before an incomplete UTF-8 character.
void copyUtf8(const char* text, char* out, size_t size)
{
    size_t n = std::strlen(text);
    if (n > size - 1) {
        // Steps back while the first byte left out is a continuation byte. With size 4 and the
        // bytes 'a', 'b', C3, A9, n starts at 3, sees A9, drops to 2, sees the lead byte C3 and
        // stops, so "ab" is copied. size must be at least 1.
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// One showing of the prompt, run on the GUI thread.
struct PromptCall {
    char host[RT_HOST_SIZE];
    char path[RT_URL_PATH_SIZE];
    int32_t dontShow;
    RT_PromptAnswer answer;
};

// Made on first use and kept for the run; a child of the main window, so it goes with it.
QPointer<CConfigDlg1> s_configDialog;

void showPrompt(void* user)
{
    auto* call = static_cast<PromptCall*>(user);
    // RT_runConfigDialog uses the same call for each round, so the acceptance of an earlier round
    // must be cleared or a later Cancel would pass as OK.
    call->answer.accepted = 0;
    QWidget* parent = CV_dialogParent();
    // The QPointer turns null when the main window deletes the dialog, so a new one is made
    // instead of using a dangling pointer.
    if (!s_configDialog)
        s_configDialog = new CConfigDlg1(parent);
    s_configDialog->setFields(call->host, call->path, call->dontShow != 0);
    if (s_configDialog->exec() != QDialog::Accepted)
        return;
    s_configDialog->readFields(&call->answer);
    call->answer.accepted = 1;
}

} // namespace

// ------------------------------------------------------------------ URL rules

void RT_splitUrl(const char* url, char* host, char* path)
{
    // Both outputs are emptied first, so the early returns and a URL without a slash leave valid
    // strings.
    host[0] = '\0';
    path[0] = '\0';
    if (!url)
        return;
    if (!STR_startsWithFn(url, "http://", STR_charEqualNoCase)) {
        STR_copyMax(url, RT_URL_PATH_SIZE, path);
        return;
    }
    const char* start = url + 7;
    const char* slash = std::strchr(start, '/');
    size_t n = slash ? static_cast<size_t>(slash - start) : std::strlen(start);
    if (n > RT_HOST_SIZE - 1)
        n = RT_HOST_SIZE - 1;
    std::memcpy(host, start, n);
    host[n] = '\0';
    if (slash)
        STR_copyMax(slash + 1, RT_URL_PATH_SIZE, path);
}

int RT_isValidUrl(const char* text)
{
    if (!text || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')))
        return 0;
    const char* p = text + 1;
    while (isSchemeChar(*p))
        p++;
    // strncmp stops at the terminator, so a text that ends right after its scheme is not read past
    // its end.
    if (std::strncmp(p, "://", 3) != 0)
        return 0;
    p += 3;
    if (*p == '/')
        return 1; // no host, an absolute path ("file:///x")
    const char* host = p;
    // Only the host part is checked for blanks and control characters; what follows '/', '?' or
    // '#' is not looked at. The unsigned cast lets UTF-8 bytes above 7F pass.
    while (*p && *p != '/' && *p != '?' && *p != '#') {
        if (static_cast<unsigned char>(*p) <= ' ')
            return 0;
        p++;
    }
    return p > host ? 1 : 0;
}

int RT_composePromptUrl(const RT_PromptAnswer* answer, char* url)
{
    url[0] = '\0';
    const char* path = answer->path;
    // A complete URL in the path field wins and the host field is ignored. Text such as "plc1/a"
    // has no "://" and is handled as a path below.
    if (path[0] && RT_isValidUrl(path)) {
        if (!STR_startsWithFn(path, "http://", STR_charEqualNoCase) &&
            !STR_startsWithFn(path, "https://", STR_charEqualNoCase))
            return 0;
        // The answer's path field is four times as large as url, so the length must be tested
        // before strcpy.
        if (std::strlen(path) >= RT_URL_PATH_SIZE)
            return -1;
        std::strcpy(url, path);
        return 1;
    }
    if (path[0] == '/')
        path++;
    int n = answer->host[0] ? std::snprintf(url, RT_URL_PATH_SIZE, "http://%s/%s", answer->host, path)
                            : std::snprintf(url, RT_URL_PATH_SIZE, "/%s", path);
    // snprintf returns the length the full text would have had, so 260 or more means it was cut.
    // The cut URL is then emptied rather than handed back.
    if (n < 0 || n >= RT_URL_PATH_SIZE) {
        url[0] = '\0';
        return -1;
    }
    return 1;
}

// May run on either thread: the dialog itself goes through PW_runOnGui, while the focus and load
// steps choose between a CV_request call on the GUI thread and a direct engine call elsewhere.
int RT_runConfigDialog()
{
    const bool gui = onGuiThread();
    char start[RT_URL_PATH_SIZE];
    CFG_copyText(g_cfg.start_page, start, sizeof start);
    if (!CV_dialogParent() || !QCoreApplication::instance()) {
        // No window to ask in: the configured start page is loaded.
        if (gui) {
            CV_requestPromptUrl(start);
        } else {
            SETUP_disableCountdown();
            VM_loadHtmlFile(start);
        }
        return 0;
    }
    PromptCall call = {};
    RT_splitUrl(start, call.host, call.path);
    // The check box has the opposite sense of prompt_url: a setting of 0 shows it checked. The
    // same inversion is undone when the answer is stored.
    call.dontShow = g_cfg.prompt_url == 0 ? 1 : 0;
    // The focused object loses the focus while the dialog is up.
    if (gui)
        CV_requestClearFocus();
    else
        MH_clearFocus();

    char url[RT_URL_PATH_SIZE];
    for (;;) {
        // Cancel, or a dialog that could not be run, ends here before anything is stored, so
        // start_page and prompt_url keep their values.
        if (!PW_runOnGui(showPrompt, &call) || !call.answer.accepted)
            return 0;
        // Another scheme (0) and a URL that is too long (-1) are treated alike: the error is
        // reported and the prompt comes back.
        if (RT_composePromptUrl(&call.answer, url) == 1)
            break;
        ERR_printf(0, "Invalid URL %s\n", call.answer.path);
        POS_sleep(300);
        // Shown again with what was typed.
        STR_copyMax(call.answer.host, sizeof call.host, call.host);
        // The typed path can be longer than the field that is shown again, so it is cut to 259
        // bytes without splitting a character.
        copyUtf8(call.answer.path, call.path, sizeof call.path);
        call.dontShow = call.answer.dontShow;
    }

    // Taken only after the prompt loop, so the configuration is not locked while the operator
    // types. Both settings change under one lock.
    CFG_lock();
    STR_copyMax(url, sizeof g_cfg.start_page, g_cfg.start_page);
    g_cfg.prompt_url = call.answer.dontShow ? 0 : 1;
    CFG_unlock();
    if (gui) {
        CV_requestPromptUrl(url);
    } else {
        SETUP_disableCountdown();
        VM_loadHtmlFile(url);
    }
    return 1;
}

// ------------------------------------------------------------------ the Configuration dialog

CConfigDlg1::CConfigDlg1(QWidget* parent) : QDialog(parent)
{
    setObjectName("configDialog");
    setWindowTitle(QStringLiteral("Configuration"));
    m_host = new QLineEdit(this);
    m_host->setObjectName("host");
    m_path = new QLineEdit(this);
    m_path->setObjectName("path");
    m_dontShow = new QCheckBox(QStringLiteral("Do not show this dialog anymore"), this);
    m_dontShow->setObjectName("dontShow");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept and reject end exec() with the result that showPrompt tests.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Host Name or IP Address"), m_host);
    form->addRow(QStringLiteral("Path or URL"), m_path);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_dontShow);
    layout->addWidget(buttons);
}

// The dialog is kept between showings, so each showing must set all three fields; otherwise text
// from a cancelled round would reappear.
void CConfigDlg1::setFields(const char* host, const char* path, bool dontShow)
{
    m_host->setText(QString::fromUtf8(host));
    m_path->setText(QString::fromUtf8(path));
    m_dontShow->setChecked(dontShow);
}

void CConfigDlg1::readFields(RT_PromptAnswer* answer) const
{
    // The temporary byte array lives until the end of the full statement, so constData() stays
    // valid during the copy. Unlike the path, the host is not trimmed.
    copyUtf8(m_host->text().toUtf8().constData(), answer->host, sizeof answer->host);
    copyUtf8(m_path->text().trimmed().toUtf8().constData(), answer->path, sizeof answer->path);
    answer->dontShow = m_dontShow->isChecked() ? 1 : 0;
}

// ------------------------------------------------------------------ the About box

void CV_aboutVersionLine(char* buffer, int size)
{
    std::snprintf(buffer, static_cast<size_t>(size), "Version %s", CV_VERSION_TEXT);
}

void CV_aboutBuildLine(const char* date, const char* time, char* buffer, int size)
{
    std::snprintf(buffer, static_cast<size_t>(size), "[Build: %s %s]\r\n\r\n", date, time);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("aboutDialog");
    setWindowTitle(QStringLiteral("About " CV_PRODUCT_NAME));
    char line[128];
    CV_aboutVersionLine(line, sizeof line);
    m_version = new QLabel(QString::fromUtf8(line), this);
    m_version->setObjectName("version");
    // These macros give the time this source file was compiled, so the line changes only when this
    // file is built again. The buffer is used again because the version label already holds its
    // own copy.
    CV_aboutBuildLine(__DATE__, __TIME__, line, sizeof line);
    m_build = new QLabel(QString::fromUtf8(line), this);
    m_build->setObjectName("build");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral(CV_PRODUCT_NAME), this));
    layout->addWidget(m_version);
    layout->addWidget(m_build);
    layout->addWidget(new QLabel(QStringLiteral("A browser for the HMI pages of industrial controllers."), this));
    layout->addWidget(new QLabel(QStringLiteral("Its page engine draws the compiled pages of a controller's "
                                                "project and keeps their process values up to date."),
                                 this));
    layout->addWidget(buttons);
}

void CV_showAbout()
{
    // The dialog is on the stack and exec() returns only once it is closed, so it is destroyed
    // here after each showing.
    CAboutDlg dialog(CV_dialogParent());
    dialog.exec();
}

// ------------------------------------------------------------------ the engine's questions

int32_t CV_answerCredentials(ASK_CredentialQuestion* question)
{
    // Runs modally on the GUI thread. The question is written only after OK; on Cancel it is left
    // as it came, and ASK_credentials then empties both fields.
    if (!question)
        return ASK_CANCELLED;
    QDialog dialog(CV_dialogParent());
    dialog.setObjectName("credentialsDialog");
    dialog.setWindowTitle(question->proxy ? QStringLiteral("Proxy Authentication")
                                          : QStringLiteral("Authentication"));
    auto* user = new QLineEdit(QString::fromUtf8(question->user), &dialog);
    user->setObjectName("user");
    user->setMaxLength(ASK_FIELD_SIZE - 1);
    auto* password = new QLineEdit(&dialog);
    password->setObjectName("password");
    password->setEchoMode(QLineEdit::Password);
    password->setMaxLength(ASK_FIELD_SIZE - 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    // The realm is added only if there is one: the host "plc1" with the realm "Service" reads
    // "plc1 (Service)".
    QString where = QString::fromUtf8(question->host ? question->host : "");
    if (question->realm && question->realm[0])
        where += QStringLiteral(" (") + QString::fromUtf8(question->realm) + QStringLiteral(")");
    form->addRow(new QLabel(where, &dialog));
    form->addRow(QStringLiteral("User name"), user);
    form->addRow(QStringLiteral("Password"), password);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return ASK_CANCELLED;
    copyUtf8(user->text().toUtf8().constData(), question->user, sizeof question->user);
    // Kept in a named variable, unlike the user name, so that its bytes can be overwritten after
    // the copy.
    QByteArray secret = password->text().toUtf8();
    copyUtf8(secret.constData(), question->password, sizeof question->password);
    secret.fill('\0');
    password->clear();
    return ASK_ACCEPTED;
}

int32_t CV_answerCertificate(const ASK_CertificateQuestion* question)
{
    if (!question)
        return ASK_CANCELLED;
    // The arg call with two values fills %1 and %2 in one pass, so a percent sequence inside the
    // host is not replaced by the reason. Null texts are shown as empty.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Certificate"),
                    QStringLiteral("The certificate of %1 is not trusted:\n%2\n\nAccept it for this host "
                                   "while the program runs?")
                        .arg(QString::fromUtf8(question->host ? question->host : ""),
                             QString::fromUtf8(question->reason ? question->reason : "")),
                    QMessageBox::Yes | QMessageBox::No, CV_dialogParent());
    box.setObjectName("certificateDialog");
    if (question->fingerprint && question->fingerprint[0])
        box.setDetailedText(QStringLiteral("Public key (SHA-256): ") + QString::fromUtf8(question->fingerprint));
    // Pressing Enter without choosing refuses the certificate, and any result other than Yes
    // counts as cancelled. The answer is only returned, not remembered here.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? ASK_ACCEPTED : ASK_CANCELLED;
}

QWidget* CV_dialogParent()
{
    // Null while there is no main frame. RT_runConfigDialog then skips the prompt, while the other
    // dialogs here would open without a parent.
    return MF_mainFrame();
}
