// The value-request environment of tests and benchmarks (VE_).
#include "tests/support/value_env.h"

#include <initializer_list>

#include "comm/cgi.h"
#include "comm/cmyhttp.h"
#include "comm/ilr.h"
#include "comm/rly.h"
#include "comm/sock.h"
#include "comm/srvr.h"
#include "comm/srvt.h"
#include "engine/values/co.h"
#include "engine/values/ppo.h"
#include "engine/view/url.h"
#include "engine/view/vm.h"
#include "runtime/cfg_keys.h"
#include "runtime/cp.h"
#include "runtime/err.h"
#include "runtime/mem.h"
#include "shell/net.h"
#include "tests/support/fake_controller.h"

// Brings the process-wide client state to a fixed starting point for a value test and takes it
// back afterwards. VE_setUp resets the layers, then points them at the controller, so it has to
// run before names are registered or values requested. VE_registerNames can be called again within
// a test to swap the value list.
void VE_setUp(FC_Controller& controller, int32_t transport)
{
    // Defaults go in first, so the settings below are laid over them and not lost.
    CFG_setDefaults();
    g_cfg.debug_level = 0;
    g_cfg.keep_alive = 1;
    g_cfg.http_version = 1;
    g_cfg.remote_mode = 0;
    g_cfg.cookie[0] = '\0';
    g_cfg.mfc_http_en = transport;
    VM_view()->pollPeriod = VM_DEFAULT_PERIOD_MS; // a page loaded by an earlier test may have set its own
    SOCK_setTimeouts(3000, 3000, 3000);
    CP_initCp1252Table();
    SRVT_setFromAppletName("Other");
    SRVR_testReset();
    CMyHttp_testReset();
    RLY_testReset();
    ERR_testReset();
    VM_setBasePath(nullptr);
    // The server is named after SRVR_testReset, so that the reset cannot discard it.
    SRVR_SetServer(controller.hostPort().c_str());
    SRVR_SetConnectionMode(1);
    SRVR_SetRelayKeepAlive(1);
    NET_setClientIdForTest("127.0.0.1", 417);
    ILR_setProtocol(ILR_PROTOCOL_CGI);
    CGI_setCgiForm(0);
    CGI_resetSettings();
    CGI_setOrderListMaxSize(1500);
    CGI_setEncodingUtf8(0);
    MU_clearHeap1();
    PPO_testReset();
}

void VE_tearDown()
{
    PPO_clearList();
    MU_clearHeap1();
    SRVR_testReset();
    CMyHttp_testReset();
    RLY_testReset();
    CGI_resetSettings();
    SOCK_setTimeouts(0, 0, 0);
    NET_setClientIdForTest(nullptr, -1);
    CFG_setDefaults();
}

void VE_registerNames(std::initializer_list<const char*> names)
{
    // The old list goes before the new names are registered, so the list holds just these.
    MU_clearHeap1();
    PPO_clearList();
    for (const char* n : names)
        PPO_register(n);
}
