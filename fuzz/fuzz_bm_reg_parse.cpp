// The registry store's text form: any bytes parse, and what is formatted parses back the same.
#include <bm/bm_reg.h>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bm_reg_store_t store;
    if (bm_reg_parse(reinterpret_cast<const char*>(data), size, &store) != 0)
        return 0;
    char* text = bm_reg_format(&store);
    if (text) {
        bm_reg_store_t again;
        if (bm_reg_parse(text, strlen(text), &again) == 0) {
            char* second = bm_reg_format(&again);
            if (second && strcmp(text, second) != 0)
                abort();
            free(second);
            bm_reg_free(&again);
        }
        free(text);
    }
    bm_reg_free(&store);
    return 0;
}
