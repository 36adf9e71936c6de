// The shell's dialogs: the URL prompt (Configuration dialog), the About box, and the questions the
// engine asks through runOnGui (credentials for 401 and 407, accepting a certificate the system does
// not trust). The dialog widgets exist on the GUI thread only.
#pragma once

#include <cstdint>

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

#define RT_HOST_SIZE 128
#define RT_URL_PATH_SIZE 260

// ---- The URL prompt ----

// Splits a start URL: a text that does not begin with "http://" (without case) is all path with an
// empty host; otherwise the host is the text up to the next '/' (at most 127 characters) and the
// path the text after it (at most 259). host holds RT_HOST_SIZE bytes, path RT_URL_PATH_SIZE.
void RT_splitUrl(const char* url, char* host, char* path);
// 1 when the text parses as a URL: a scheme (a letter, then letters, digits, '+', '-', '.'), "://",
// then a host without blanks or control characters, or a path beginning with '/'.
int RT_isValidUrl(const char* text);

// The outcome of one answer of the prompt.
struct RT_PromptAnswer {
    int32_t accepted;  // 1 OK, 0 Cancel
    char host[RT_HOST_SIZE];
    char path[RT_URL_PATH_SIZE * 4]; // as typed (trimmed when read)
    int32_t dontShow;  // "Do not show this dialog anymore" is checked
};
// What the answer makes: 1 with the URL to load in url (RT_URL_PATH_SIZE bytes), 0 when the text is
// a URL of another scheme (the prompt is shown again after the error report), -1 when the URL does
// not fit.
int RT_composePromptUrl(const RT_PromptAnswer* answer, char* url);

// Runs the Configuration dialog (from the engine thread through runOnGui, or on the GUI thread):
// filled from start_page, the focused object loses the focus, then the dialog until it is cancelled
// or gives a URL. On OK start_page and prompt_url are set (under the configuration lock) and the
// URL is requested; without a main window start_page is requested at once and the result is 0.
// 1 when a URL was taken, 0 otherwise. Saving the configuration is the caller's step.
int RT_runConfigDialog();

// The Configuration dialog: host, path (or full URL), "Do not show this dialog anymore".
class CConfigDlg1 : public QDialog {
    Q_OBJECT
public:
    explicit CConfigDlg1(QWidget* parent = nullptr);
    void setFields(const char* host, const char* path, bool dontShow);
    // Reads the fields back (the path trimmed).
    void readFields(RT_PromptAnswer* answer) const;
    QLineEdit* hostEdit() const { return m_host; }
    QLineEdit* pathEdit() const { return m_path; }
    QCheckBox* dontShowBox() const { return m_dontShow; }

private:
    QLineEdit* m_host;
    QLineEdit* m_path;
    QCheckBox* m_dontShow;
};

// ---- The About box ----

// "Version " + the program's version text, and "[Build: <date> <time>]\r\n\r\n" with the build's
// date and time (forms "Jun  2 2020" and "13:37:58"), each into buffer (size bytes).
void CV_aboutVersionLine(char* buffer, int size);
void CV_aboutBuildLine(const char* date, const char* time, char* buffer, int size);

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    QLabel* versionLabel() const { return m_version; }
    QLabel* buildLabel() const { return m_build; }

private:
    QLabel* m_version;
    QLabel* m_build;
};
// Shows the About box modally (GUI thread).
void CV_showAbout();

// ---- Questions of the engine (GUI thread; the engine reaches them through runOnGui) ----

struct ASK_CredentialQuestion;
struct ASK_CertificateQuestion;
// Credentials for a server (401) or a proxy (407): ASK_ACCEPTED with user and password filled,
// ASK_CANCELLED otherwise. The answerers installed with ASK_setAnswerers.
int32_t CV_answerCredentials(ASK_CredentialQuestion* question);
// Accepting a certificate the system does not trust, for one host: ASK_ACCEPTED or ASK_CANCELLED.
int32_t CV_answerCertificate(const ASK_CertificateQuestion* question);

// The main window the dialogs are parented to (null: none).
QWidget* CV_dialogParent();
