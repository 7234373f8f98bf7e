// Backslash collapsing: a backslash that directly follows a backslash is
// dropped; everything else stays where it is.
#include "catalog/normalize_path.h"

int normalize_path(char* text) {
    if (text[0] == '\0')
        return 0;
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in == '\\' && out > text && out[-1] == '\\')
            continue;
        *out++ = *in;
    }
    *out = '\0';
    return 1;
}
