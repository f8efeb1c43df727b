/*
 * Starts, watches and ends child processes, runs a program as another user, and turns the calling
 * process into a daemon. A command line is split into an argument vector and started by
 * posix_spawnp for the current user, or by fork and execve when a logon has put a uid in the
 * process record. The record then carries the pid and a pidfd: waiting polls the pidfd, and
 * bm_process_exited later reaps the child and closes it. Children started without a record are
 * reaped internally. Functions return 0 or an error number, and a record has no lock of its own.
 */
#include <bm/bm_process.h>

#include <bm/bm_err.h>
#include <bm/bm_log.h>
#include <bm/bm_process_internal.h>
#include <bm/bm_str.h>
#include <bm/bm_utf8.h>

#include <crypt.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <shadow.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

#define BM_PROCESS_UNIMPLEMENTED 28689
#define BM_PROCESS_LOGON_FAILED EACCES
#define BM_PROCESS_MAX_VARIABLES 2046
/* Compared with a byte count of the variables as UTF-16, not with their UTF-8 length. */
#define BM_PROCESS_MAX_BLOCK 32766
#define BM_PROCESS_NAME_LIMIT 8192
#define BM_PROCESS_FORK_SETTLE_MS 500
#define BM_PROCESS_INFINITE 0xFFFFFFFFu
#define BM_PROCESS_STOP_CONTROL 1u

/* How long bm_process_spawn may block its caller. The child is not stopped when the time is up. */
unsigned bm_process_spawn_wait_ms = 4000;

/* -1 means "none" in these fields, because 0 is a valid descriptor and also root's id. A token_uid
   left at 0 would make bm_process_fork take the other-user path. */
static void clear_record(bm_process_t* process)
{
    memset(process, 0, sizeof *process);
    process->pidfd = -1;
    process->token_uid = -1;
    process->token_gid = -1;
}

static void sleep_ms(unsigned milliseconds)
{
    struct timespec pause = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    /* nanosleep writes the time still left back into pause, so a signal only splits the sleep and
       does not shorten it. 1500 ms becomes 1 s and 500000000 ns. */
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

/* The vector and its texts share one allocation: pointers first, then the texts. */
int bm_process_split_command(const char* command, char*** argv)
{
    if (!command || !argv)
        return bm_err_null_arg();
    *argv = NULL;
    size_t length = strlen(command);
    /* Arguments need at least one character each and a blank between them, so n characters give at
       most (n + 1) / 2 arguments. One more slot holds the closing NULL: "a b c" has 5 characters,
       3 arguments and 4 slots. */
    size_t slots = length / 2 + 2;
    char** vector = malloc(slots * sizeof(char*) + length + 1);
    if (!vector)
        return BM_E_NOMEM;
    char* write = (char*)(vector + slots);
    char* start = write;
    size_t count = 0;
    int quotes = 0;
    int quoted = 0;
    for (const char* p = command; *p; ++p) {
        if (*p == '"') {
            /* Quotes are counted as a run and judged at the next other character. One quote
               switches quoting on or off, two cancel out, and three in a row stand for a literal
               quote. So a "b c" d gives a, b c and d, and """hi""" gives "hi" with its quotes. */
            if (++quotes == 3) {
                quotes = 0;
                *write++ = '"';
            }
            continue;
        }
        if (quotes) {
            if (quotes == 1)
                quoted = !quoted;
            quotes = 0;
        }
        /* A blank ends an argument only if something was written since the last one, so repeated
           blanks, and an empty pair of quotes, produce no argument. The terminator takes the
           blank's place, which keeps the texts within length + 1 bytes. */
        if (!quoted && isspace((unsigned char)*p)) {
            if (write > start) {
                *write++ = '\0';
                vector[count++] = start;
                start = write;
            }
        } else {
            *write++ = *p;
        }
    }
    if (write > start) {
        *write = '\0';
        vector[count++] = start;
    }
    vector[count] = NULL;
    /* A command with no arguments is an error, so callers can rely on argv[0] after success. */
    if (count == 0) {
        free(vector);
        return BM_E_INVAL;
    }
    *argv = vector;
    return 0;
}

void bm_process_free_command(char** argv)
{
    /* One free covers pointers and texts, as they share an allocation. A null vector is accepted,
       which the failure paths of the callers use. */
    free(argv);
}

/* The descriptor becomes readable when the process ends, so poll can wait for it with a timeout.
   It is -1 if the kernel has no such call. The child then still runs, but bm_process_wait cannot
   watch it. */
static int open_pidfd(int pid)
{
    return (int)syscall(SYS_pidfd_open, pid, 0);
}

/* Starts argv with posix_spawnp: safe in a threaded process, and no shell is involved. */
static int spawn_argv(char* const* argv, char* const* environment, const char* folder, int* pid)
{
    posix_spawn_file_actions_t actions;
    int result = posix_spawn_file_actions_init(&actions);
    if (result)
        return result;
    /* The folder change happens in the child only. The working directory of this process is shared
       by its threads and stays as it is. */
    if (folder && *folder)
        result = posix_spawn_file_actions_addchdir_np(&actions, folder);
    pid_t child = 0;
    if (result == 0)
        result = posix_spawnp(&child, argv[0], &actions, NULL, argv, environment);
    posix_spawn_file_actions_destroy(&actions);
    /* posix_spawnp returns its error number instead of setting errno, and pid is written only on
       success. */
    if (result == 0)
        *pid = child;
    return result;
}

static int start_as_current_user(bm_process_t* process, char* const* argv, const char* folder)
{
    int result = spawn_argv(argv, environ, folder, &process->pid);
    if (result == 0)
        process->pidfd = open_pidfd(process->pid);
    return result;
}

int bm_process_create(bm_process_t* process, const char* command)
{
    if (!process)
        return bm_err_null_arg();
    clear_record(process);
    char** argv = NULL;
    int result = bm_process_split_command(command, &argv);
    if (result == 0)
        result = start_as_current_user(process, argv, NULL);
    /* The vector can go as soon as the start has returned, because the child has its own copy by
       then. */
    bm_process_free_command(argv);
    if (result)
        bm_dbg("bm_process_create(): error starting process (errno=%d)", result);
    return result;
}

static int compare_texts(const void* a, const void* b)
{
    return strcmp(*(const char* const*)a, *(const char* const*)b);
}

/* The sorted environment of a spawned child; its size is checked against the block limit. */
static int build_environment(const char** variables, unsigned count, char*** out)
{
    /* Variables beyond the limit are dropped without an error, while an oversized block is refused
       further down. */
    if (count > BM_PROCESS_MAX_VARIABLES)
        count = BM_PROCESS_MAX_VARIABLES;
    char** environment = calloc((size_t)count + 1, sizeof(char*));
    if (!environment)
        return BM_E_NOMEM;
    size_t bytes = count ? 2 : 0; /* the closing empty string */
    for (unsigned i = 0; i < count; ++i) {
        const char* text = variables[i];
        /* Asked for its size with no room, a valid text answers 122 and its UTF-16 bytes. */
        unsigned utf16_bytes = 0;
        /* A null or badly encoded text fails the whole call. The code returned is BM_E_NOMEM, the
           same as for a block over the limit. */
        if (!text || bm_utf8_to_utf16(text, 0, NULL, &utf16_bytes) != BM_E_BUFFER) {
            free(environment);
            return BM_E_NOMEM;
        }
        bytes += utf16_bytes;
        /* Only the pointer is stored. The texts stay the caller's and must live until the child
           has started, and freeing the array does not touch them. */
        environment[i] = (char*)text;
    }
    if (bytes > BM_PROCESS_MAX_BLOCK) {
        free(environment);
        return BM_E_NOMEM;
    }
    qsort(environment, count, sizeof(char*), compare_texts);
    *out = environment;
    return 0;
}

static void* reap_child(void* argument)
{
    pid_t pid = (pid_t)(intptr_t)argument;
    while (waitpid(pid, NULL, 0) < 0 && errno == EINTR) {
    }
    return NULL;
}

/* Waits a while for the child; one that runs on is reaped by a detached thread later, so no
 * zombie is left behind either way. */
static void wait_then_reap(int pid, int pidfd, unsigned milliseconds)
{
    /* A readable pidfd means the child has ended, so the waitpid that follows returns at once. The
       descriptor is closed here in every case, so the caller must not use it again. */
    if (pidfd >= 0) {
        struct pollfd ready = {pidfd, POLLIN, 0};
        int n;
        do
            n = poll(&ready, 1, (int)milliseconds);
        while (n < 0 && errno == EINTR);
        close(pidfd);
        if (n > 0) {
            reap_child((void*)(intptr_t)pid);
            return;
        }
    }
    pthread_t reaper;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    /* If no thread can be created, the caller itself waits until the child ends, however long that
       takes. */
    if (pthread_create(&reaper, &attributes, reap_child, (void*)(intptr_t)pid) != 0)
        reap_child((void*)(intptr_t)pid);
    pthread_attr_destroy(&attributes);
}

/* The child gets exactly the given variables and none of this process's own. The call returns when
   the child ends or bm_process_spawn_wait_ms has passed. Its result tells only whether the start
   worked, not how the program ended. */
int bm_process_spawn(const char* command, const char** variables, unsigned count)
{
    if (count && !variables)
        return BM_E_INVAL;
    char** environment = NULL;
    int result = build_environment(variables, count, &environment);
    if (result)
        return result;
    char** argv = NULL;
    result = bm_process_split_command(command, &argv);
    int pid = 0;
    if (result == 0)
        result = spawn_argv(argv, environment, NULL, &pid);
    bm_process_free_command(argv);
    free(environment);
    if (result == 0)
        wait_then_reap(pid, open_pidfd(pid), bm_process_spawn_wait_ms);
    return result;
}

/* Compares without stopping at the first difference, so the time does not tell how much of
 * a password hash matched. */
static int same_text(const char* a, const char* b)
{
    size_t length = strlen(a);
    if (length != strlen(b))
        return 0;
    unsigned char difference = 0;
    for (size_t i = 0; i < length; ++i)
        difference |= (unsigned char)(a[i] ^ b[i]);
    return difference == 0;
}

int bm_process_password_matches(const char* password, const char* hash)
{
    /* An empty hash never matches, so an account without a password cannot log on this way. A
       leading '!' or '*' marks a locked account. */
    if (!password || !hash || !*hash || *hash == '!' || *hash == '*')
        return 0;
    struct crypt_data* data = calloc(1, sizeof *data);
    if (!data)
        return 0;
    /* The stored hash is passed as the setting, since it begins with the method and salt that
       crypt_r needs to repeat the calculation. A failure is either NULL or a text starting with
       '*', and both count as no match. */
    const char* computed = crypt_r(password, hash, data);
    int matches = computed && *computed != '*' && same_text(computed, hash);
    /* The work area can hold traces of the password, so it is wiped before it goes back to the
       heap. explicit_bzero is used because a plain memset ahead of free may be optimized away. */
    explicit_bzero(data, sizeof *data);
    free(data);
    return matches;
}

/* The account of a logon name, whole or without its domain part. */
static int find_account(const char* user, const char* plain, struct passwd* entry, char* buffer,
                        size_t size)
{
    struct passwd* found = NULL;
    if (getpwnam_r(user, entry, buffer, size, &found) == 0 && found)
        return 0;
    /* plain points into user, and the two are equal when there was no backslash, so the same
       lookup is not made twice. The strings of entry lie in buffer, which must outlive it. */
    if (plain != user && getpwnam_r(plain, entry, buffer, size, &found) == 0 && found)
        return 0;
    return BM_PROCESS_LOGON_FAILED;
}

static int check_password(const char* name, const char* fallbackHash, const char* password)
{
    struct spwd shadowEntry;
    struct spwd* shadow = NULL;
    char buffer[4096];
    const char* hash = fallbackHash;
    /* The shadow hash takes precedence over the one from the account entry, which is used only
       when no shadow entry can be read. The buffer is wiped because it held the hash. */
    if (getspnam_r(name, &shadowEntry, buffer, sizeof buffer, &shadow) == 0 && shadow)
        hash = shadow->sp_pwdp;
    int matches = bm_process_password_matches(password, hash);
    explicit_bzero(buffer, sizeof buffer);
    return matches ? 0 : BM_PROCESS_LOGON_FAILED;
}

static int logon(bm_process_t* process, const char* user, const char* password)
{
    const char* backslash = strchr(user, '\\');
    const char* plain = backslash ? backslash + 1 : user;
    size_t domainLength = backslash ? (size_t)(backslash - user) : 0;
    /* "CORP\anna" gives a domain length of 4 and the plain name anna. Both parts are measured
       before any lookup, so the copies into the record below cannot overrun. */
    if (domainLength >= BM_PROCESS_NAME_SIZE || strlen(plain) >= BM_PROCESS_NAME_SIZE)
        return BM_E_BUFFER;
    struct passwd entry;
    char buffer[4096];
    int result = find_account(user, plain, &entry, buffer, sizeof buffer);
    if (result == 0)
        result = check_password(entry.pw_name, entry.pw_passwd, password);
    if (result == 0) {
        process->token_uid = (int)entry.pw_uid;
        process->token_gid = (int)entry.pw_gid;
        bm_str_ncpy(process->user, entry.pw_name, sizeof process->user);
        /* The domain is recorded as typed and is not checked against anything. The user name is
           the account's own spelling from the entry. */
        memcpy(process->domain, user, domainLength);
        process->domain[domainLength] = '\0';
    }
    explicit_bzero(buffer, sizeof buffer);
    return result;
}

/* Only root can become another user; anyone else gets "unimplemented". The copy of the
 * password is wiped on every path and the password is never logged. */
int bm_process_runas(bm_process_t* process, const bm_process_credentials_t* credentials)
{
    if (!process || !credentials || !credentials->user || !credentials->password)
        return bm_err_null_arg();
    /* Cleared first, so a failed logon leaves the record meaning "current user". bm_process_fork
       clears the record as well, so this has to be called from its prepare callback. A logon done
       before the fork would be lost. */
    process->token_uid = -1;
    process->token_gid = -1;
    size_t length = strlen(credentials->password);
    char* password = malloc(length + 1);
    if (!password)
        return BM_E_NOMEM;
    memcpy(password, credentials->password, length + 1);
    int result = geteuid() == 0 ? logon(process, credentials->user, password)
                                : BM_PROCESS_UNIMPLEMENTED;
    explicit_bzero(password, length);
    free(password);
    return result;
}

/* The program file of argv[0] along the PATH, resolved before the fork. */
static int find_program(const char* name, char* out, size_t size)
{
    /* A name with a slash is taken as it is, without looking whether it exists. A wrong one shows
       up when execve fails in the child. */
    if (strchr(name, '/'))
        return bm_str_ncpy(out, name, (unsigned)size) ? 206 : 0;
    const char* path = getenv("PATH");
    if (!path)
        path = "/usr/local/bin:/usr/bin:/bin";
    while (*path) {
        const char* end = strchr(path, ':');
        size_t length = end ? (size_t)(end - path) : strlen(path);
        /* An empty entry in the PATH stands for the current directory. A candidate too long for
           out is passed over and the search goes on. */
        int n = snprintf(out, size, "%.*s/%s", (int)length, length ? path : ".", name);
        if (n > 0 && (size_t)n < size && access(out, X_OK) == 0)
            return 0;
        if (!end)
            break;
        path = end + 1;
    }
    return ENOENT;
}

/* What the forked child needs to become the user. The strings of entry point into buffer, so the
   struct must stay where it was filled and not be copied. The environment array borrows its texts
   from environ and from variables, and only those four are owned here. */
typedef struct identity_t {
    struct passwd entry;
    char buffer[4096];
    gid_t* groups;
    int group_count;
    char** environment;
    char* variables[4];
} identity_t;

static int is_identity_variable(const char* text)
{
    static const char* const kNames[] = {"HOME=", "USER=", "LOGNAME=", "SHELL="};
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
        if (strncmp(text, kNames[i], strlen(kNames[i])) == 0)
            return 1;
    return 0;
}

static void identity_free(identity_t* identity)
{
    free(identity->groups);
    free(identity->environment);
    for (int i = 0; i < 4; ++i)
        free(identity->variables[i]);
}

/* Everything the child needs, gathered before the fork: only async-signal-safe calls may
 * follow it in a threaded process. */
static int identity_load(identity_t* identity, const bm_process_t* process)
{
    /* Zeroed first, so identity_free can run after a failure at any step: what was not reached is
       NULL. The caller does that cleanup. */
    memset(identity, 0, sizeof *identity);
    struct passwd* found = NULL;
    if (getpwuid_r((uid_t)process->token_uid, &identity->entry, identity->buffer,
                   sizeof identity->buffer, &found) != 0 || !found)
        return BM_PROCESS_LOGON_FAILED;
    int count = 64;
    for (;;) {
        identity->groups = malloc(sizeof(gid_t) * (size_t)count);
        if (!identity->groups)
            return BM_E_NOMEM;
        int wanted = count;
        /* With too little room, getgrouplist fails and writes the number needed into wanted. A
           user in 100 groups fails with 64 and succeeds in the second round with 100. If no larger
           number comes back, the room is doubled. */
        if (getgrouplist(found->pw_name, (gid_t)process->token_gid, identity->groups, &wanted) >= 0) {
            identity->group_count = wanted;
            break;
        }
        free(identity->groups);
        identity->groups = NULL;
        count = wanted > count ? wanted : count * 2;
    }
    const char* values[4] = {found->pw_dir, found->pw_name, found->pw_name, found->pw_shell};
    const char* names[4] = {"HOME", "USER", "LOGNAME", "SHELL"};
    for (int i = 0; i < 4; ++i)
        if (asprintf(&identity->variables[i], "%s=%s", names[i], values[i] ? values[i] : "") < 0) {
            /* asprintf leaves the pointer undefined on failure, and identity_free would otherwise
               free it. */
            identity->variables[i] = NULL;
            return BM_E_NOMEM;
        }
    size_t inherited = 0;
    while (environ[inherited])
        ++inherited;
    /* Room for the inherited variables, the four of the user and the closing NULL that calloc
       provides. The inherited HOME, USER, LOGNAME and SHELL are left out, so each name occurs once
       with the new user's value. */
    identity->environment = calloc(inherited + 5, sizeof(char*));
    if (!identity->environment)
        return BM_E_NOMEM;
    size_t n = 0;
    for (size_t i = 0; i < inherited; ++i)
        if (!is_identity_variable(environ[i]))
            identity->environment[n++] = environ[i];
    for (int i = 0; i < 4; ++i)
        identity->environment[n++] = identity->variables[i];
    return 0;
}

static void child_fail(int pipe)
{
    /* errno is taken first, before write can change it. _exit skips the exit handlers and the
       stdio buffers copied from the parent, which would otherwise run or be written a second time. */
    int error = errno;
    ssize_t ignored = write(pipe, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

/* Runs in the forked child: drop to the user for good, then run the program. */
static void become_and_exec(const identity_t* identity, const bm_process_t* process,
                            const char* program, char* const* argv, const char* folder, int pipe)
{
    /* The order matters: setgroups and setgid need root rights, which setuid gives up for good.
       With setuid first, the child could not drop root's groups. */
    if (setgroups((size_t)identity->group_count, identity->groups) != 0
        || setgid((gid_t)process->token_gid) != 0 || setuid((uid_t)process->token_uid) != 0)
        child_fail(pipe);
    /* Getting root back must fail now. If it works, the drop was not permanent and the program is
       not started. */
    if (process->token_uid != 0 && setuid(0) == 0) {
        errno = EPERM;
        child_fail(pipe);
    }
    /* Done after the drop, so the folder is entered with the user's own rights. The new process
       group keeps signals meant for the parent's group away from the child. */
    if (chdir(folder && *folder ? folder : identity->entry.pw_dir) != 0 || setpgid(0, 0) != 0)
        child_fail(pipe);
    execve(program, argv, identity->environment);
    child_fail(pipe);
}

static int start_as_user(bm_process_t* process, char* const* argv, const char* folder)
{
    if (geteuid() != 0)
        return EPERM;
    char program[PATH_MAX];
    int result = find_program(argv[0], program, sizeof program);
    if (result)
        return result;
    identity_t* identity = malloc(sizeof *identity);
    if (!identity)
        return BM_E_NOMEM;
    result = identity_load(identity, process);
    int pipes[2];
    /* The pipe reports whether the start worked. O_CLOEXEC closes the child's end when execve
       succeeds, so the parent reads end of file, while a failure before that sends an error
       number. */
    if (result == 0 && pipe2(pipes, O_CLOEXEC) != 0)
        result = errno;
    if (result) {
        identity_free(identity);
        free(identity);
        return result;
    }
    pid_t pid = fork();
    if (pid == 0)
        become_and_exec(identity, process, program, argv, folder, pipes[1]);
    /* The parent has to close its own write end before reading, or the read would never see end of
       file and would hang. */
    close(pipes[1]);
    if (pid < 0) {
        result = errno;
    } else {
        int error = 0;
        ssize_t n;
        do
            n = read(pipes[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
        /* A whole number means the child failed before the program ran. It is reaped here and the
           record gets no pid. Anything else counts as a running program. */
        if (n == (ssize_t)sizeof error) {
            result = error;
            while (waitpid(pid, NULL, 0) < 0 && errno == EINTR) {
            }
        } else {
            process->pid = pid;
            process->pidfd = open_pidfd(pid);
        }
    }
    close(pipes[0]);
    identity_free(identity);
    free(identity);
    return result;
}

int bm_process_fork(bm_process_t* process, const char* command, const char* folder,
                    void* unused1, void* unused2, void* unused3, bm_process_prepare_t prepare,
                    void* context)
{
    (void)unused1;
    (void)unused2;
    (void)unused3;
    /* Stands in when the caller wants no record, so the steps below need no null checks. */
    bm_process_t own;
    if (!process)
        process = &own;
    clear_record(process);
    char** argv = NULL;
    int result = bm_process_split_command(command, &argv);
    if (result)
        return result;
    if (prepare)
        result = prepare(process, context);
    /* The prepare step decides the path: if it logs a user on, token_uid is set and the child runs
       as that user. If it returns an error, nothing is started. */
    if (result == 0 && process->token_uid == -1) {
        result = start_as_current_user(process, argv, folder);
    } else if (result == 0) {
        result = start_as_user(process, argv, folder);
        if (result == 0)
            sleep_ms(BM_PROCESS_FORK_SETTLE_MS);
        /* The identity counts for one start only, whether it worked or not. */
        process->token_uid = -1;
        process->token_gid = -1;
    }
    bm_process_free_command(argv);
    /* Nobody can wait for a child started without a record: reap it here. */
    if (process == &own && own.pid > 0)
        wait_then_reap(own.pid, own.pidfd, 0);
    return result;
}

int bm_process_kill(bm_process_t* process)
{
    /* A pid of 0 or below must not reach kill, where it would address a whole process group. */
    if (!process || process->pid <= 0)
        return BM_E_INVAL;
    /* Once the child is reaped, its pid may belong to an unrelated process, so no signal is sent
       and ESRCH is returned. */
    if (process->reaped || kill(process->pid, SIGKILL) != 0) {
        int error = process->reaped ? ESRCH : errno;
        bm_dbg("bm_process_kill(): error terminating process (errno=%d)", error);
        return error;
    }
    process->killed = 1;
    return 0;
}

/* Only watches the child and does not reap it. After BM_PROCESS_ENDED, bm_process_exited still has
   to be called to get the exit code, remove the zombie and close the pidfd. */
int bm_process_wait(bm_process_t* process, unsigned milliseconds, int* state)
{
    if (!process || !state)
        return bm_err_null_arg();
    /* Must come before the pidfd check: reaping sets the pidfd to -1, and an ended child would be
       reported as a failed wait. */
    if (process->reaped) {
        *state = BM_PROCESS_ENDED;
        return 0;
    }
    if (process->pidfd < 0) {
        *state = BM_PROCESS_WAIT_FAILED;
        return BM_E_INVAL;
    }
    /* poll takes an int where -1 means no limit. 3000000000 ms is cut to INT_MAX, as a plain cast
       would turn it negative and wait forever. */
    int timeout = milliseconds == BM_PROCESS_INFINITE ? -1
        : milliseconds > INT_MAX                       ? INT_MAX
                                                       : (int)milliseconds;
    struct pollfd ready = {process->pidfd, POLLIN, 0};
    int n;
    do
        n = poll(&ready, 1, timeout);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        *state = BM_PROCESS_WAIT_FAILED;
        return errno;
    }
    if (n == 0) {
        *state = BM_PROCESS_RUNNING;
        return 0;
    }
    *state = BM_PROCESS_ENDED;
    process->token_uid = -1;
    process->token_gid = -1;
    return 0;
}

/* Exit code as the caller knows it: 0 after bm_process_kill, 128 + the signal otherwise. */
static int exit_code_of(const bm_process_t* process, int status)
{
    /* A normal exit gives the program's own code, and a crash with signal 11 gives 139. A child
       that bm_process_kill signalled counts as 0 even if it had already ended by itself. */
    if (process->killed)
        return 0;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : status;
}

int bm_process_exited(bm_process_t* process, int* exited, unsigned* code)
{
    if (!process || !exited || !code || process->pid <= 0)
        return BM_E_INVAL;
    /* waitpid yields a status only once, so the code is kept in the record and later calls answer
       from there. While the child runs, *exited is 0 and *code is not written. */
    if (!process->reaped) {
        int status = 0;
        pid_t n = waitpid(process->pid, &status, WNOHANG);
        if (n < 0)
            return errno;
        if (n == 0) {
            *exited = 0;
            return 0;
        }
        process->exit_code = exit_code_of(process, status);
        process->reaped = 1;
        if (process->pidfd >= 0)
            close(process->pidfd);
        process->pidfd = -1;
        process->token_uid = -1;
        process->token_gid = -1;
    }
    *exited = 1;
    *code = (unsigned)process->exit_code;
    return 0;
}

/* Reaping any child would take the agent's own children away from their owners. */
int bm_process_waitany(void)
{
    return 0;
}

int bm_process_setenv(const char* name, const char* value)
{
    if (!name || !value || !*name)
        return BM_E_INVAL;
    /* The name is counted at two bytes per character: 4095 characters pass, 4096 do not. */
    if (strlen(name) * 2 >= BM_PROCESS_NAME_LIMIT)
        return BM_E_BUFFER;
    return setenv(name, value, 1) == 0 ? 0 : errno;
}

int bm_process_getenv(const char* name, char* out, unsigned size)
{
    if (!name || !out || size == 0)
        return BM_E_INVAL;
    const char* value = getenv(name);
    /* A variable set to an empty text is reported like one that is not set, although
       bm_process_setenv accepts an empty value. */
    if (!value || !*value)
        return BM_E_INVAL;
    /* The terminator needs room too: a value of 8 characters takes a size of 9. out is not touched
       on any error. */
    if (strlen(value) >= size)
        return BM_ERR_NO_SPACE;
    strcpy(out, value);
    return 0;
}

static int s_daemon_started;
static sigset_t s_stop_signals;

/* Logs the stop the way a service control handler would, then lets SIGTERM end the process:
 * the program's main function has no other way to learn of the stop. */
static void* watch_for_stop(void* unused)
{
    (void)unused;
    int signal_number = 0;
    while (sigwait(&s_stop_signals, &signal_number) != 0) {
    }
    bm_log("Process handler called (%u)", BM_PROCESS_STOP_CONTROL);
    bm_log("received SERVICE_CONTROL_STOP setting SERVICE_STOP_PENDING\n");
    /* With the default action restored and the signal unblocked in this thread, raise ends the
       whole process right there. Exit handlers do not run on this path. SIGINT ends up here as
       well and is also turned into SIGTERM. */
    signal(SIGTERM, SIG_DFL);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &terminate, NULL);
    raise(SIGTERM);
    return NULL;
}

/* On success this does not return: main runs on the calling thread and exit follows it. Only a
   failed or repeated start comes back to the caller. */
int bm_process_daemonize(bm_process_main_t main, int argc, char** argv, const char* name)
{
    (void)name;
    if (s_daemon_started) {
        bm_dbg("bm_process_daemonize(): already running as a daemon");
        return BM_E_INVAL;
    }
    if (!main)
        return bm_err_null_arg();
    s_daemon_started = 1;
    sigemptyset(&s_stop_signals);
    sigaddset(&s_stop_signals, SIGTERM);
    sigaddset(&s_stop_signals, SIGINT);
    /* Blocked before any thread is created, because new threads inherit the mask and sigwait needs
       the signals blocked. Threads already running keep their own mask and could still be ended by
       SIGTERM, so call this before starting others. */
    int result = pthread_sigmask(SIG_BLOCK, &s_stop_signals, NULL);
    pthread_t watcher;
    if (result == 0)
        result = pthread_create(&watcher, NULL, watch_for_stop, NULL);
    if (result) {
        /* Undoes the block and the flag, so the process reacts to SIGTERM again and the call can
           be repeated. */
        pthread_sigmask(SIG_UNBLOCK, &s_stop_signals, NULL);
        s_daemon_started = 0;
        return result;
    }
    pthread_detach(watcher);
    bm_log("Service main called");
    main(argc, argv);
    bm_log("Service main: updated_status to SERVICE_STOPPED\n");
    exit(0);
}
