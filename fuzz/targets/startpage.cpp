// The start-page scanner over a page in the RAM disk: the applet element and its parameters, a meta
// refresh, the login form, the generate_timestamp parameter; then the page's name in every lookup
// of the tag list it may have filled.
#include "fuzz/support/fuzz_support.h"

#include "comm/html.h"
#include "engine/view/vm.h"
#include "tests/support/teq_ramdisk.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    FZ_reset();
    if (!TW_storeInRamDisk("start.html", data, size))
        FZ_fail("store");
    int32_t result = HTML_scanStartPage("start.html");
    (void)result;
    if (std::strlen(HTML_appletName()) >= HTML_APPLET_NAME_SIZE)
        FZ_fail("applet name");
    HTML_readTimestamp("start.html");
    char out[HTML_TEXT_SIZE];
    HTML_copyTagText(out, "ProjectName", 1);
    if (std::strlen(out) >= HTML_TEXT_SIZE)
        FZ_fail("tag text");
    HTML_getTagText("#PPO_1@PPO_x");
    VM_view()->pageRequest = 0;
    return 0;
}

namespace {
std::string param(const std::string& name, const std::string& value)
{
    return "<param name=\"" + name + "\" value=\"" + value + "\">\r\n";
}
} // namespace

FZ_SEEDS
{
    FZ_seed("applet", "<html><body>\r\n<APPLET code=\"quadrelVeskApplet.class\" width=\"320\" height=\"240\">\r\n" +
                          param("ProjectName", "demo") + param("LastFileIndex", "2") + param("FirstFileIndex", "0") +
                          param("MessageBox", "box.teq") + param("generate_timestamp", "5F3A") +
                          param("encodeSpecialChar", "on") + "<param name=\\\"Quoted\\\" value=\\\"x y\\\">\r\n" +
                          "</applet></body></html>\r\n");
    FZ_seed("meta_refresh", "<html><head><meta http-equiv=\"refresh\" content=\"0; URL=next/start.html\"></head></html>");
    FZ_seed("login_form", "<html><body><form action=\"/login\" method=\"post\"><input name=\"user\"></form></body></html>");
    FZ_seed("applet_zr9", "<applet code=\"ZR9Applet.class\" width=800 height=600><param name=ProjectName value=p>"
                          "<param name=\"StaticCsv\" value=\"tags.csv\"></applet>");
}
