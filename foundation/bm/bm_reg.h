#ifndef BM_REG_H
#define BM_REG_H

#include <bm/bm_types.h>

BM_BEGIN_DECLS

/* Root keys of the registry store. HKEY_CURRENT_USER is a per-user file under
 * $XDG_CONFIG_HOME/Brenmar/registry/; HKEY_LOCAL_MACHINE is a read-only file of the system. */
typedef int bm_hkey_t;
#define BM_HKEY_CURRENT_USER ((bm_hkey_t)1)
#define BM_HKEY_LOCAL_MACHINE ((bm_hkey_t)2)

/* Value types as the store keeps them. */
enum { BM_REG_SZ = 1, BM_REG_EXPAND_SZ = 2, BM_REG_BINARY = 3, BM_REG_DWORD = 4 };

/* Longest UTF-16 form, in bytes, of a text bm_reg_set writes. */
#define BM_REG_MAX_TEXT_BYTES 8192

extern const char BM_WINREG_KEST[];
extern const char BM_WINREG_TSLHUB[];
extern const char BM_WINREG_DUO[];
extern const char BM_WINREG_DIR[];
extern const char BM_WINREG_LOG[];

/* size is in bytes: on entry the room in data, on success the text's length with its NUL. */
int bm_reg_get(bm_hkey_t root, const char* subkey, const char* value_name, char* data,
               unsigned* size);
/* Writes a string value under an existing subkey; the subkey is never created. */
int bm_reg_set(bm_hkey_t root, const char* subkey, const char* value_name, const char* text);
int bm_reg_del(bm_hkey_t root, const char* subkey, const char* value_name);

/* Library-internal. The folder that holds the system file (default /etc/brenmar/registry);
 * null restores the default. Tests point it at a fixture. */
void bm_reg_set_system_folder(const char* folder);

/* Library-internal: the parsed form of one store file. */
typedef struct bm_reg_value_t {
    char* name;
    int type;
    char* data; /* the text of a string, the digits of a dword, the hex pairs of binary */
} bm_reg_value_t;

typedef struct bm_reg_key_t {
    char* name;
    bm_reg_value_t* values;
    unsigned count;
} bm_reg_key_t;

typedef struct bm_reg_store_t {
    bm_reg_key_t* keys;
    unsigned count;
} bm_reg_store_t;

/* Reads the text of a store file: "[key]" section lines, then "name"="text",
 * "name"=expand:"text", "name"=dword:0000000a or "name"=hex:01,02 lines, with \\, \" and \n
 * escapes inside quotes. Lines of any other form are passed over. 0, or 8. */
int bm_reg_parse(const char* text, size_t length, bm_reg_store_t* store);
/* The text form of a store; a new allocation, or null when allocation fails. */
char* bm_reg_format(const bm_reg_store_t* store);
void bm_reg_free(bm_reg_store_t* store);

BM_END_DECLS

#endif
