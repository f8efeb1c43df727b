/*
 * Turns KESTMGR text messages into fixed records and back. Reading takes bytes from a socket or a
 * buffer through one byte_source, gathers the lines of a message in a store, finds the header,
 * copies the known fields into their slots and last derives the command from the Type slot.
 * Writing formats the whole record into a heap scratch area and hands it over only when it is
 * complete and fits; sending and appending at an offset both build on that. The two name tables
 * tie both directions together, since a position in them is also the slot or command number.
 */
#include <kest/kestmgmt/kestmgmt.h>

#include <bm/bm_log.h>
#include <bm/bm_platform.h>
#include <bm/bm_str.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#define KESTMGMT_WORD "KESTMGR"
#define KESTMGMT_DEFAULT_VERSION 2
#define KESTMGMT_UNDEFINED "Undefined"

/* Longer than any message the tables allow: the header, every field at its longest, the end.
 * A larger capacity is never needed, so the writer's scratch area stops there. */
#define KESTMGMT_WRITE_SCRATCH_MAX (32 + KESTMGMT_FIELD_COUNT * (64 + KESTMGMT_VALUE_SIZE))
#define KESTMGMT_TEXT_AREA_SIZE (KESTMGMT_TEXT_FORM_MAX + 2)

/* Turns each name of the header's lists into a string. The enums expand the same lists, so a table
   index equals its KESTMGMT_CMD_ or KESTMGMT_FIELD_ constant, and a change to a list moves both
   together. */
#define KESTMGMT_NAME(name) #name,
static const char* const kestmgmt_commands[KESTMGMT_COMMAND_COUNT] = {
    KESTMGMT_COMMANDS(KESTMGMT_NAME)
};
static const char* const kestmgmt_fields[KESTMGMT_FIELD_COUNT] = {
    KESTMGMT_FIELDS(KESTMGMT_NAME)
};
#undef KESTMGMT_NAME

/* The index of text in a name table, or -1. */
static int find_name(const char* const* table, int count, const char* text)
{
    for (int i = 0; i < count; ++i) {
        if (strcmp(table[i], text) == 0)
            return i;
    }
    return -1;
}

static int command_of_type(const char* type)
{
    /* The match is exact and case-sensitive. An unknown name becomes NOP, which a reader refuses. */
    int index = find_name(kestmgmt_commands, KESTMGMT_COMMAND_COUNT, type);
    return index < 0 ? KESTMGMT_CMD_NOP : index;
}

static int last_error(void)
{
    return errno;
}

const char* kestmgmt_cmd2str(int index)
{
    return index >= 0 && index < KESTMGMT_COMMAND_COUNT ? kestmgmt_commands[index] : KESTMGMT_UNDEFINED;
}

const char* kestmgmt_field2str(int index)
{
    return index >= 0 && index < KESTMGMT_FIELD_COUNT ? kestmgmt_fields[index] : KESTMGMT_UNDEFINED;
}

int kestmgmt_init_args(kestmgmt_args* args)
{
    if (!args)
        return 0;
    args->version = 0;
    args->command = 0;
    /* Clearing the first byte makes a slot empty; older text stays behind that NUL, so a slot may
       only be read as a string. */
    for (int i = 0; i < KESTMGMT_FIELD_COUNT; ++i)
        args->values[i][0] = 0;
    return 0;
}

/* ---- Reading ---- */

/* Where the bytes of a message come from: a buffer while it has any, else a socket. */
typedef struct byte_source {
    int socket;
    const char* buffer;
    size_t length;
    size_t* offset;
} byte_source;

/* 1 a byte was taken, 0 the buffer is exhausted, or a read result below 0. */
static int take_byte(byte_source* source, char* byte)
{
    if (source->buffer) {
        /* The caller's offset moves with every byte taken, so after a message it stands at the
           start of the next one in the same buffer. */
        if (*source->offset >= source->length)
            return 0;
        *byte = source->buffer[(*source->offset)++];
        return 1;
    }
    for (;;) {
        /* One byte per call, so that nothing behind the closing blank line is taken from the
           socket: the next message stays there for the next read. */
        ssize_t n = recv(source->socket, byte, 1, 0);
        if (n == 1)
            return 1;
        if (n == 0)
            return KESTMGMT_READ_CLOSED;
        if (errno == EINTR)
            continue;
        bm_log("KEST management: error reading message (%u)", (unsigned)last_error());
        return KESTMGMT_READ_FAILED;
    }
}

/* Fills store with the lines of one message, each ended by a NUL, and one more NUL after the
 * last; 0, or a read result below 0. */
static int read_lines(byte_source* source, char* store, size_t* stored)
{
    size_t n = 0;
    int after_line_feed = 0;
    for (;;) {
        char byte;
        int taken = take_byte(source, &byte);
        if (taken < 0)
            return taken;
        if (taken == 0)
            break;
        /* Carriage returns are dropped wherever they stand, so CRLF and LF line ends read the same
           and "\r\n\r\n" also closes a message. */
        if (byte == '\r')
            continue;
        /* Keeps one byte free for the NUL written after the loop; a message may fill at most 10240
           bytes of the store, line ends included. */
        if (n + 1 >= KESTMGMT_LINE_STORE_SIZE) {
            bm_err("MGMT Message too long.  Rejecting");
            return KESTMGMT_READ_REFUSED;
        }
        /* Two line feeds in a row end the message: "KESTMGR 2\nType: STOP\n\n" is stored as
           "KESTMGR 2", NUL, "Type: STOP", NUL, NUL, 22 bytes in all. */
        if (byte == '\n') {
            store[n++] = 0;
            if (after_line_feed)
                break;
            after_line_feed = 1;
        } else {
            store[n++] = byte;
            after_line_feed = 0;
        }
    }
    /* Also ends a last line that the buffer cut off before its line feed; next_line relies on
       finding a NUL there. */
    store[n] = 0;
    *stored = n;
    return 0;
}

/* Walks the lines of the store; null after the last. */
typedef struct line_cursor {
    const char* next;
    const char* end;
} line_cursor;

static const char* next_line(line_cursor* cursor)
{
    if (cursor->next >= cursor->end)
        return NULL;
    const char* line = cursor->next;
    cursor->next += strlen(line) + 1;
    return line;
}

static void take_version(const char* text, kestmgmt_args* args)
{
    if (g_dbg_level >= 2)
        bm_dbg("Version: %s", text);
    /* Text that does not begin with a number gives 0 and so falls back to version 2 instead of
       failing the message. */
    args->version = (uint16_t)atoi(text);
    if (args->version == 0) {
        bm_err("Invalid version: %s; Defaulting to 2.", text);
        args->version = KESTMGMT_DEFAULT_VERSION;
    }
}

/* 1 when line is the header (the version is then stored), 0 when the next line is a candidate. */
static int take_header(const char* line, kestmgmt_args* args)
{
    const char* blank = strchr(line, ' ');
    if (!blank) {
        if (strcmp(line, KESTMGMT_WORD) == 0) {
            bm_err("Protocol mismatch: No version.  Defaulting to 2");
            args->version = KESTMGMT_DEFAULT_VERSION;
            return 1;
        }
        bm_err("Protocol mismatch: No version header.  Checking next line");
        return 0;
    }
    size_t word_length = (size_t)(blank - line);
    /* The length test is needed because strncmp compares only word_length characters: "KESTM 2"
       would otherwise pass as a header. */
    if (word_length != strlen(KESTMGMT_WORD) || strncmp(line, KESTMGMT_WORD, word_length) != 0) {
        bm_err("Protocol mismatch: %.*s != %s.  Checking next line", (int)word_length, line, KESTMGMT_WORD);
        return 0;
    }
    take_version(blank + 1, args);
    return 1;
}

/* 1 when the line was a field line, 0 when it ends the fields, or a read result below 0. */
static int take_field(const char* line, kestmgmt_args* args)
{
    const char* colon = strchr(line, ':');
    if (!*line || !colon)
        return 0;
    const char* value = colon + 1;
    /* Only one space is removed, so further ones belong to the value. Without a space the value is
       still taken: "Type:STOP" gives "STOP" after a log line. */
    if (*value == ' ')
        ++value;
    else
        bm_err("Expected space after ':', instead of %c", *value);
    /* As large as the line store, so the part of a stored line before its colon fits with its NUL. */
    char name[KESTMGMT_LINE_STORE_SIZE];
    size_t name_length = (size_t)(colon - line);
    memcpy(name, line, name_length);
    name[name_length] = 0;
    int index = find_name(kestmgmt_fields, KESTMGMT_FIELD_COUNT, name);
    /* An unknown field is skipped and counts as a field line, so the fields after it are still
       read. */
    if (index < 0) {
        if (g_dbg_level >= 2)
            bm_dbg("Unknown field name: %s", name);
        return 1;
    }
    if (g_dbg_level >= 2)
        bm_dbg("Field name: %s", name);
    /* The longest value accepted is 4095 bytes, which leaves room for the NUL. */
    if (strlen(value) >= KESTMGMT_VALUE_SIZE) {
        bm_err("MGMT Message field too long.  Rejecting message");
        return KESTMGMT_READ_REFUSED;
    }
    /* A field that appears twice keeps its last value. */
    strcpy(args->values[index], value);
    return 1;
}

static int read_message(byte_source* source, kestmgmt_args* args)
{
    char store[KESTMGMT_LINE_STORE_SIZE];
    line_cursor cursor;
    const char* line;
    for (;;) {
        /* Empties the slots without writing the whole 389 KB record on every message. */
        kestmgmt_init_args(args);
        /* Checked on every pass, this ends the loop for a buffer of nothing but blank lines. A
           socket has no such end and leaves through the result of read_lines. */
        if (source->buffer && *source->offset >= source->length) {
            bm_err("Protocol mismatch: empty message");
            return KESTMGMT_READ_REFUSED;
        }
        size_t stored = 0;
        int result = read_lines(source, store, &stored);
        if (result < 0)
            return result;
        cursor.next = store;
        cursor.end = store + stored;
        line = next_line(&cursor);
        if (line && *line)
            break;
        bm_err("Protocol mismatch: empty message");
        line = next_line(&cursor);
        if (line && *line)
            break;
        /* A stray blank line: the message starts with the next bytes. */
    }
    /* Lines before the header are passed over. If none is a header, line ends up null, the Type
       slot stays empty and the message is refused as an unrecognized command. */
    while (line && !take_header(line, args))
        line = next_line(&cursor);
    if (line) {
        int taken;
        /* The first empty line or line without a colon ends the fields; whatever follows it in the
           store is ignored. */
        while ((line = next_line(&cursor)) && (taken = take_field(line, args)) != 0) {
            if (taken < 0)
                return taken;
        }
    }
    int command = command_of_type(args->values[KESTMGMT_FIELD_Type]);
    if (command == KESTMGMT_CMD_NOP) {
        bm_err("Unrecognized command %s", args->values[KESTMGMT_FIELD_Type]);
        return KESTMGMT_READ_REFUSED;
    }
    args->command = command;
    return KESTMGMT_READ_OK;
}

int kestmgmt_read_msg(int socket, kestmgmt_args* args)
{
    if (!args)
        return KESTMGMT_READ_REFUSED;
    /* With a null buffer take_byte goes to the socket and never touches the offset, which may
       therefore be null. */
    byte_source source = { socket, NULL, 0, NULL };
    return read_message(&source, args);
}

int kestmgmt_read_msg_buf_to(kestmgmt_args* args, const char* buffer, size_t length, size_t* offset)
{
    if (!args || !buffer || !offset)
        return KESTMGMT_READ_REFUSED;
    byte_source source = { -1, buffer, length, offset };
    return read_message(&source, args);
}

int kestmgmt_read_msg_buf(const char* buffer, size_t length, kestmgmt_args* args)
{
    /* Length 0 means that the buffer is a NUL-terminated string. An empty string still has length
       0 and is refused as an empty message. */
    if (buffer && length == 0)
        length = strlen(buffer);
    size_t offset = 0;
    return kestmgmt_read_msg_buf_to(args, buffer, length, &offset);
}

/* ---- Writing ---- */

/* Appends the pieces to text, bounded by size; 0, or non-zero once anything did not fit. */
static int append(char* text, unsigned size, unsigned* length, const char* const* pieces, int count)
{
    /* Stops at the first piece that does not fit, so no later piece can follow a gap. */
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i)
        result = bm_str_to(text, pieces[i], size, length);
    return result;
}

static int slot_is_terminated(const char* value)
{
    /* Looks no further than the slot itself. Records to be written come from the caller, and a
       slot without a NUL would let the string functions run on into the next one. */
    return memchr(value, 0, KESTMGMT_VALUE_SIZE) != NULL;
}

/* The message text in scratch; 0, 3 when anything did not fit, or 1 for a bad command. */
static int format_message(char* scratch, unsigned size, unsigned* length, const kestmgmt_args* args)
{
    /* The command decides the Type line; the Type slot is consulted only for
       KESTMGMT_CMD_FROM_TYPE. There an unknown or unterminated type becomes NOP, a valid index,
       and is written as "Type: NOP". Otherwise a differing slot is just logged. */
    int command = args->command;
    if (command == KESTMGMT_CMD_FROM_TYPE)
        command = slot_is_terminated(args->values[KESTMGMT_FIELD_Type])
                      ? command_of_type(args->values[KESTMGMT_FIELD_Type])
                      : KESTMGMT_CMD_NOP;
    if (command < 0 || command >= KESTMGMT_COMMAND_COUNT) {
        printf("Invalid command %d\n", command);
        return KESTMGMT_WRITE_INVALID_COMMAND;
    }
    int header = _bm_snprintf(scratch, size, "KESTMGR %hu\n", args->version);
    /* With size two above the capacity, this admits a header that fills the capacity exactly:
       "KESTMGR 2\n" is 10 characters and passes at capacity 10, where size is 12. */
    if (header < 0 || (unsigned)header >= size - 1) {
        bm_err("KEST management error: Overflow");
        return KESTMGMT_WRITE_FAILED;
    }
    *length = (unsigned)header;
    const char* type_line[] = { "Type: ", kestmgmt_commands[command], "\n" };
    if (append(scratch, size, length, type_line, 3) != 0)
        return KESTMGMT_WRITE_FAILED;
    const char* type = args->values[KESTMGMT_FIELD_Type];
    if (slot_is_terminated(type) && *type && strcmp(type, kestmgmt_commands[command]) != 0)
        bm_err("Command type mismatch: %s != %s", type, kestmgmt_commands[command]);
    /* Starts behind Type, whose line is already written. Fields go out in slot order, and empty
       slots leave no line. */
    for (int i = KESTMGMT_FIELD_Type + 1; i < KESTMGMT_FIELD_COUNT; ++i) {
        const char* value = args->values[i];
        if (!slot_is_terminated(value))
            return KESTMGMT_WRITE_FAILED;
        if (!*value)
            continue;
        const char* line[] = { kestmgmt_fields[i], ": ", value, "\n" };
        if (append(scratch, size, length, line, 4) != 0)
            return KESTMGMT_WRITE_FAILED;
    }
    const char* end[] = { "\n" };
    return append(scratch, size, length, end, 1) == 0 ? KESTMGMT_WRITE_OK : KESTMGMT_WRITE_FAILED;
}

int kestmgmt_write_msg_buf(char* buffer, size_t* length, const kestmgmt_args* args)
{
    if (!buffer || !length || !args)
        return KESTMGMT_WRITE_FAILED;
    size_t capacity = *length;
    /* The cap also keeps the size well inside unsigned, however large a capacity the caller names. */
    size_t room = capacity < KESTMGMT_WRITE_SCRATCH_MAX ? capacity : KESTMGMT_WRITE_SCRATCH_MAX;
    unsigned size = (unsigned)room + 2;
    char* scratch = malloc(size);
    if (!scratch) {
        bm_err("KEST management error: stack allocation failure (%d)", (int)size);
        return KESTMGMT_WRITE_FAILED;
    }
    unsigned text_length = 0;
    int result = format_message(scratch, size, &text_length, args);
    /* The caller's buffer is written only here, without a closing NUL. Text that used the spare
       bytes of the scratch area is longer than the capacity and becomes a failure below, with the
       length set to (size_t)-1; an invalid command leaves the length as it was. */
    if (result == KESTMGMT_WRITE_OK && text_length <= capacity) {
        memcpy(buffer, scratch, text_length);
        *length = text_length;
    } else if (result != KESTMGMT_WRITE_INVALID_COMMAND) {
        *length = (size_t)-1;
        result = KESTMGMT_WRITE_FAILED;
    }
    free(scratch);
    return result;
}

int kestmgmt_write_msg_buf_to(char* buffer, const kestmgmt_args* args, size_t capacity, size_t* offset)
{
    size_t start = offset ? *offset : 0;
    /* Rejecting a start behind the capacity keeps the subtraction below from wrapping to a huge
       length. */
    if (!buffer || start > capacity)
        return KESTMGMT_WRITE_FAILED;
    size_t length = capacity - start;
    int result = kestmgmt_write_msg_buf(buffer + start, &length, args);
    /* The offset moves only on success, so calls can be chained: after messages of 40 and 30 bytes
       it stands at 70, and a failed one leaves it there. */
    if (result == KESTMGMT_WRITE_OK && offset)
        *offset += length;
    return result;
}

int kestmgmt_send_msg(int socket, const kestmgmt_args* args)
{
    char buffer[KESTMGMT_SEND_BUFFER_SIZE];
    size_t length = sizeof buffer;
    int result = kestmgmt_write_msg_buf(buffer, &length, args);
    if (result != KESTMGMT_WRITE_OK)
        return result;
    /* A peer that went away must give an error here, not a SIGPIPE that ends the process. */
    ssize_t sent = send(socket, buffer, length, MSG_NOSIGNAL);
    /* A send that took only part of the message counts as a failure; the rest is not sent. */
    if (sent < 0 || (size_t)sent < length) {
        bm_log("KEST management error: can't send %d bytes (%d)", (int)length, last_error());
        return KESTMGMT_WRITE_FAILED;
    }
    if (g_dbg_level >= 2)
        bm_dbg("KEST management sent %d bytes", (int)sent);
    return KESTMGMT_WRITE_OK;
}

char* kestmgmt_args2str(const kestmgmt_args* args)
{
    if (!args)
        return NULL;
    char text[KESTMGMT_TEXT_AREA_SIZE];
    unsigned length = 0;
    /* A record without any field gives an empty string, not null. */
    text[0] = 0;
    int result = 0;
    /* Shows the slots alone, as in "Type STOP | Code 5 | "; the version and command members do not
       appear. */
    for (int i = 0; i < KESTMGMT_FIELD_COUNT && result == 0; ++i) {
        const char* value = args->values[i];
        if (!slot_is_terminated(value)) {
            result = -1;
            break;
        }
        if (!*value)
            continue;
        const char* piece[] = { kestmgmt_fields[i], " ", value, " | " };
        result = append(text, sizeof text, &length, piece, 4);
    }
    if (result != 0 || length > KESTMGMT_TEXT_FORM_MAX) {
        bm_log("KEST management error: oversized message string (%d)", last_error());
        return NULL;
    }
    return strdup(text);
}
