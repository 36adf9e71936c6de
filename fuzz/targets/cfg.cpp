// The configuration file: a load of any file (missing, corrupt, old, UTF-16), then a save and a
// load again must show every setting as the first load left it (the version as the save wrote it). The first input byte picks the
// variant: bit 0 loads the bytes as the profile instead.
#include "fuzz/support/fuzz_support.h"

#include "runtime/cfg_file.h"
#include "runtime/cfg_keys.h"
#include "runtime/xml.h"

#include <cstdio>
#include <string>

namespace {

std::string settingTexts()
{
    std::string out;
    const ConfigKeyRow* table = CFG_keyTable();
    for (int i = 0; i < CFG_KEY_COUNT; ++i) {
        char buffer[300] = "";
        table[i].writer(&table[i], buffer, sizeof buffer);
        out += std::string(table[i].key) + "=" + buffer + "\n";
    }
    return out + "bg_color_value=" + std::to_string(g_cfg.bg_color_value) + "\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    FZ_reset();
    FZ_Input in{data, size};
    const uint8_t flags = in.byte();
    std::string dir = FZ_dir();
    std::remove((dir + CFG_CORRUPT_FILE_NAME).c_str());
    if (flags & 1) {
        FZ_writeFile(CFG_PROFILE_FILE_NAME, in.data, in.size);
        XML_deleteDocument(CFG_loadProfile());
        return 0;
    }
    FZ_writeFile(CFG_FILE_NAME, in.data, in.size);
    CFG_load();
    // The save writes its own format version into the block (and the file); nothing else changes.
    if (CFG_saveFile() != 1)
        FZ_fail("save failed");
    std::string first = settingTexts();
    std::string saved = FZ_readFile(dir + CFG_FILE_NAME);
    if (CFG_load() != 1)
        FZ_fail("the saved file does not load", saved);
    std::string second = settingTexts();
    if (first != second)
        FZ_fail("a save and a load changed a setting", first + "----\n" + second + "----\n" + saved);
    return 0;
}

FZ_SEEDS
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<Corvlet>\r\n";
    FZ_seed("current", std::string(1, '\0') + head + "  <version>141</version>\r\n  <debug_level>1</debug_level>\r\n"
                           "  <start_page>http://10.0.0.1/a.html</start_page>\r\n  <bg_color>#102030</bg_color>\r\n"
                           "</Corvlet>\r\n");
    FZ_seed("old_version", std::string(1, '\0') + head + "  <version>120</version>\r\n"
                               "  <img_mem_max>2097152</img_mem_max>\r\n  <debug_level>513</debug_level>\r\n"
                               "  <export_path>exp</export_path>\r\n</Corvlet>\r\n");
    FZ_seed("colour_with_breaks", std::string(1, '\0') + head + "  <version>141</version>\r\n"
                                      "  <bg_color>#FF01Feg&#10;&#13;</bg_color>\r\n</Corvlet>\r\n");
    FZ_seed("corrupt", std::string(1, '\0') + head + "  <version>141\r\n");
    FZ_seed("profile", std::string(1, '\1') + "<?xml version=\"1.0\"?><Profile><version>3</version>"
                           "<background_teq>bg.teq</background_teq><wnd_w>640</wnd_w></Profile>");
}
