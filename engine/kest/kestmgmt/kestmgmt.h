#ifndef KESTMGMT_H
#define KESTMGMT_H

/* The procedural KESTMGR codec: one management message in a fixed record, read from a socket or
 * a byte buffer, written to a buffer or sent, and the protocol's tables of commands, fields and
 * engine error codes. No function keeps state; all may be called from any thread.
 *
 * Buffer mode reads a message cut short by the end of the buffer as complete, so a caller that
 * streams partial input must frame messages itself (or use socket mode). */

#include <bm/bm_types.h>

#include <stddef.h>
#include <stdint.h>

BM_BEGIN_DECLS

/* The command table, in index order. */
#define KESTMGMT_COMMANDS(X) \
    X(NOP) X(START) X(QUERY) X(QUERYRSP) X(STATS) X(STOP) X(ERROR) X(CANCEL) X(DONE) X(RATE) \
    X(FILEERROR) X(SESSION) X(NOTIFICATION) X(INIT) X(VLINK)

/* The field table, in slot order: slot 0 holds "Type". */
#define KESTMGMT_FIELDS(X) \
    X(Type) X(File) X(Size) X(Written) X(Bytescont) X(Rate) X(Loss) X(Query) X(Code) X(Password) \
    X(Progress) X(Remaining) X(Elapsed) X(RexInfo) X(BlockInfo) X(DiskInfo) X(RateInfo) \
    X(MinRate) X(Description) X(Elapsedusec) X(ServiceLevel) X(SessionId) X(User) X(Host) \
    X(Encryption) X(Adaptive) X(Direction) X(Remote) X(Port) X(UserStr) X(CommandId) \
    X(StartByte) X(EndByte) X(Token) X(Cookie) X(QueryResponse) X(Source) X(Destination) \
    X(BWMeasurement) X(BWInfo) X(PMTU) X(TransferBytes) X(FileBytes) X(Operation) X(Delay) \
    X(PreTransferFiles) X(PreTransferDirs) X(PreTransferSpecial) X(PreTransferFailed) \
    X(PartialPreTransferBytes) X(PreTransferBytes) X(Priority) X(Transport) X(VlinkID) \
    X(VlinkOn) X(VlinkCapIn) X(VlinkCapOut) X(ManifestFile) X(ArgScansAttempted) \
    X(ArgScansCompleted) X(PathScansAttempted) X(PathScansFailed) X(PathScansIrregular) \
    X(PathScansExcluded) X(DirScansCompleted) X(FileScansCompleted) X(DirCreatesAttempted) \
    X(DirCreatesFailed) X(DirCreatesPassed) X(TransfersAttempted) X(TransfersFailed) \
    X(TransfersPassed) X(TransfersSkipped) X(FallbackProtocol) X(RetryTimeout) \
    X(PreTransferExcluded) X(XferId) X(XferRetry) X(Tags) X(KestFileArgIndex) X(KestFileID) \
    X(RateCap) X(MinRateCap) X(PolicyCap) X(PriorityCap) X(RateLock) X(MinRateLock) \
    X(PolicyLock) X(FileChecksum) X(ServerHostname) X(ServerNodeId) X(ClientNodeId) \
    X(ServerClusterId) X(ClientClusterId) X(FileChecksumType)

#define KESTMGMT_ENUM_COMMAND(name) KESTMGMT_CMD_##name,
#define KESTMGMT_ENUM_FIELD(name) KESTMGMT_FIELD_##name,
enum { KESTMGMT_COMMANDS(KESTMGMT_ENUM_COMMAND) KESTMGMT_COMMAND_COUNT };
enum { KESTMGMT_FIELDS(KESTMGMT_ENUM_FIELD) KESTMGMT_FIELD_COUNT };
#undef KESTMGMT_ENUM_COMMAND
#undef KESTMGMT_ENUM_FIELD

/* On writing: take the command from the "Type" slot. */
#define KESTMGMT_CMD_FROM_TYPE (-1)

/* A value slot holds at most KESTMGMT_VALUE_SIZE - 1 bytes of text and its NUL. */
#define KESTMGMT_VALUE_SIZE 4096
/* The line store of one read message. */
#define KESTMGMT_LINE_STORE_SIZE 10241
/* The largest message kestmgmt_send_msg sends. */
#define KESTMGMT_SEND_BUFFER_SIZE 10240
/* The longest text kestmgmt_args2str gives. */
#define KESTMGMT_TEXT_FORM_MAX 10240

/* Read results. */
#define KESTMGMT_READ_OK 0
#define KESTMGMT_READ_FAILED (-1)
#define KESTMGMT_READ_CLOSED (-2)
#define KESTMGMT_READ_REFUSED (-3)

/* Write and send results. */
#define KESTMGMT_WRITE_OK 0
#define KESTMGMT_WRITE_INVALID_COMMAND 1
#define KESTMGMT_WRITE_FAILED 3

/* One message; an empty slot is an absent field. About 389 KB: allocate it on the heap. */
typedef struct kestmgmt_args {
    uint16_t version;
    int command;
    char values[KESTMGMT_FIELD_COUNT][KESTMGMT_VALUE_SIZE];
} kestmgmt_args;

int kestmgmt_init_args(kestmgmt_args* args);

int kestmgmt_read_msg(int socket, kestmgmt_args* args);
int kestmgmt_read_msg_buf(const char* buffer, size_t length, kestmgmt_args* args);
int kestmgmt_read_msg_buf_to(kestmgmt_args* args, const char* buffer, size_t length, size_t* offset);

int kestmgmt_write_msg_buf(char* buffer, size_t* length, const kestmgmt_args* args);
int kestmgmt_write_msg_buf_to(char* buffer, const kestmgmt_args* args, size_t capacity, size_t* offset);
int kestmgmt_send_msg(int socket, const kestmgmt_args* args);

/* "Name value | " for every present field; release the text with free. */
char* kestmgmt_args2str(const kestmgmt_args* args);

/* "Undefined" for an index or code outside the tables. */
const char* kestmgmt_cmd2str(int index);
const char* kestmgmt_field2str(int index);
const char* kestmgmt_err2str(int code);

int kestmgmt_err_is_retryable(int code);
int kestmgmt_err_is_resumable(int code);

BM_END_DECLS

#endif
