// Text field painter (TextFieldP_).
#include "engine/painters/textfield.h"

#include "runtime/cp.h"

#include <cstring>

// Interim: no text fields yet, so no field is being edited and nothing is written.
int TextFieldP_write(const char*) { return 0; }

int TextFieldP_editChar(char* text, int32_t character)
{
    if (!text || character <= 0)
        return 0;
    size_t length = std::strlen(text);
    if (character == 8) {
        if (length == 0)
            return 0;
        // Back over the continuation bytes to the start of the last character.
        size_t n = length - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
        text[n] = '\0';
        return 1;
    }
    char encoded[4];
    const int bytes = CP_encodeUtf8Char(encoded, character);
    if (bytes <= 0 || length + static_cast<size_t>(bytes) > TEXTFIELDP_TEXT_SIZE - 1)
        return 0;
    std::memcpy(text + length, encoded, static_cast<size_t>(bytes) + 1);
    return 1;
}
