// Network and operating-system information (NET_).
#include "shell/net.h"

// Interim: no adapter information yet.
void NET_refreshAdapter() {}
// Interim: no system information is read yet.
const char* OS_getVersionText() { return ""; }
// Interim: no system information is read yet.
const char* OS_getName() { return ""; }
