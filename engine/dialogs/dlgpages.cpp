// The program's own files: look-up over the generated table.
#include "engine/dialogs/dlgpages.h"

#include "runtime/str.h"

const DLG_BuiltinFile* DLG_findBuiltinFile(const char* name)
{
    if (!name || !name[0])
        return nullptr;
    for (int32_t i = 0; i < DLG_builtinFileCount; ++i) {
        if (STR_equalsFn(DLG_builtinFiles[i].name, name, STR_charEqualNoCase))
            return &DLG_builtinFiles[i];
    }
    return nullptr;
}
