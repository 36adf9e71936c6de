// The two questions that the alternative request path puts to the operator (ASK_): credentials for
// a server (401) or a proxy (407), and whether to accept a certificate that the system does not
// trust. The engine asks; the questions run on the window thread through PW_runOnGui and block the
// engine until answered. The window installs its dialogs as a table of answerers; without one, or
// without a GUI, or once the shell is closing, every question is answered "cancelled".
#pragma once

#include <cstdint>

#define ASK_FIELD_SIZE 51 // user name and password: at most 50 characters each

#define ASK_CANCELLED 0
#define ASK_ACCEPTED 1

// The credentials question: the host and realm to show, the user name to offer (may be empty).
struct ASK_CredentialQuestion {
    int32_t proxy;           // 1: the proxy asks (407), 0: the server (401)
    const char* host;
    const char* realm;
    char user[ASK_FIELD_SIZE];     // in: the name to offer; out: the name given
    char password[ASK_FIELD_SIZE]; // out: the password given
};

// The certificate question: the host and what is known of its certificate.
struct ASK_CertificateQuestion {
    const char* host;
    const char* fingerprint; // SHA-256 of the certificate's public key, as base64
    const char* reason;      // the library's text of the verification failure
};

// The answerers the window installs. Each runs on the GUI thread and returns ASK_ACCEPTED or
// ASK_CANCELLED; a null entry answers "cancelled".
struct ASK_Answerers {
    int32_t (*credentials)(ASK_CredentialQuestion* question);
    int32_t (*certificate)(const ASK_CertificateQuestion* question);
};

// Installs (a copy of) the answerers; null removes them.
void ASK_setAnswerers(const ASK_Answerers* answerers);

// Asks for credentials: ASK_ACCEPTED with user and password filled (each cut to 50 characters),
// or ASK_CANCELLED with both emptied.
int32_t ASK_credentials(ASK_CredentialQuestion* question);
// Asks whether to accept the certificate: ASK_ACCEPTED or ASK_CANCELLED.
int32_t ASK_acceptCertificate(const ASK_CertificateQuestion* question);
