// The two questions of the alternative request path (ASK_).
#include "shell/ask.h"

#include <cstring>
#include <mutex>

#include "platform/window.h"

namespace {

std::mutex s_lock; // the answerers are installed on the GUI thread and read by the engine
ASK_Answerers s_answerers{};

// Carries the question and the answer through the one void pointer of PW_runOnGui. It lives on the
// asking thread's stack.
struct CredentialCall {
    ASK_Answerers answerers;
    ASK_CredentialQuestion* question;
    int32_t answer;
};

struct CertificateCall {
    ASK_Answerers answerers;
    const ASK_CertificateQuestion* question;
    int32_t answer;
};

// Returns a copy, so the lock is free again before a dialog opens. Holding it while waiting for
// the window thread could deadlock with ASK_setAnswerers being called there.
ASK_Answerers current()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_answerers;
}

void runCredentials(void* user)
{
    CredentialCall* call = static_cast<CredentialCall*>(user);
    // Any result other than ASK_ACCEPTED counts as a refusal.
    call->answer = call->answerers.credentials(call->question) == ASK_ACCEPTED ? ASK_ACCEPTED : ASK_CANCELLED;
}

void runCertificate(void* user)
{
    CertificateCall* call = static_cast<CertificateCall*>(user);
    call->answer = call->answerers.certificate(call->question) == ASK_ACCEPTED ? ASK_ACCEPTED : ASK_CANCELLED;
}

void wipe(char* field)
{
    // The volatile access keeps the compiler from dropping writes to a buffer that may never be
    // read again.
    volatile char* p = field;
    for (int i = 0; i < ASK_FIELD_SIZE; ++i)
        p[i] = 0;
}

} // namespace

void ASK_setAnswerers(const ASK_Answerers* answerers)
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_answerers = answerers ? *answerers : ASK_Answerers{};
}

int32_t ASK_credentials(ASK_CredentialQuestion* question)
{
    if (!question)
        return ASK_CANCELLED;
    question->user[ASK_FIELD_SIZE - 1] = '\0';
    CredentialCall call{current(), question, ASK_CANCELLED};
    // The null test comes first, so runCredentials never calls an empty entry. A call that could
    // not run also counts as cancelled.
    if (!call.answerers.credentials || !PW_runOnGui(runCredentials, &call))
        call.answer = ASK_CANCELLED;
    // An answerer may have written up to the end of a field: keep both terminated.
    question->user[ASK_FIELD_SIZE - 1] = '\0';
    question->password[ASK_FIELD_SIZE - 1] = '\0';
    // After a refusal neither the offered name nor a partly filled password stays with the caller.
    if (call.answer != ASK_ACCEPTED) {
        wipe(question->user);
        wipe(question->password);
    }
    return call.answer;
}

int32_t ASK_acceptCertificate(const ASK_CertificateQuestion* question)
{
    if (!question)
        return ASK_CANCELLED;
    CertificateCall call{current(), question, ASK_CANCELLED};
    if (!call.answerers.certificate || !PW_runOnGui(runCertificate, &call))
        return ASK_CANCELLED;
    return call.answer;
}
