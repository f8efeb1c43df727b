/*
 * Locks, conditions and semaphores for use between processes and between threads. A named lock
 * maps its name to a lock file and holds flock on it; the other types wrap pthread objects. In
 * those, handle is 1 while the object is usable and -1 otherwise, and calls on an unusable object
 * answer BM_E_HANDLE. Mutexes also record their owning thread, which bm_cond_timedwait depends on
 * when it gives up the caller's mutex and takes it back. Conditions and semaphores have an inner
 * lock of their own and share their set-up and deadline code.
 */
#include <bm/bm_sync.h>

#include <bm/bm_err.h>
#include <bm/bm_log.h>
#include <bm/bm_platform.h>
#include <bm/bm_str.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* lock_folder and named_init compare the scope by address, so they must be given these arrays
   themselves and not an equal string. */
static const char k_global[] = "Global";
static const char k_local[] = "Local";

/* ---- named locks ---- */

/* A folder only this user can reach: a real folder (not a link), owned by us, mode 0700. */
static int check_private_folder(const char* folder)
{
    struct stat st;
    /* lstat looks at a link itself instead of following it, so a link fails the directory test. */
    if (lstat(folder, &st) != 0)
        return bm_err_errno_or(BM_E_NOT_FOUND);
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    /* Any permission bit for group or others is refused: mode 0750 leaves 050 after the mask. */
    if (st.st_uid != geteuid() || (st.st_mode & 077))
        return EACCES;
    return BM_OK;
}

/* Picks the folder for the lock files and creates it if needed. Local locks use XDG_RUNTIME_DIR
   when it is absolute and private, otherwise a folder per user such as /tmp/bm-1000. */
static int lock_folder(const char* scope, char* folder, unsigned size)
{
    if (scope == k_global)
        return bm_str_ncpy(folder, access("/run/lock", W_OK) == 0 ? "/run/lock" : "/tmp", size);
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && check_private_folder(runtime) == BM_OK)
        return bm_str_ncpy(folder, runtime, size);
    int result = bm_str_printf_to(folder, size, NULL, "/tmp/bm-%u", (unsigned)geteuid());
    if (result)
        return result;
    if (mkdir(folder, 0700) != 0 && errno != EEXIST)
        return bm_err_errno_or(BM_E_ACCESS);
    /* mkdir accepts a folder that already exists, whoever made it, so owner and mode are checked
       afterwards. */
    return check_private_folder(folder);
}

/* Builds the object name and the lock file path. Scope "Local" and name "a\b" give the object
   Local\bm_mutex_a/b and a file named bm_mutex_a%2Fb.lock. May create the per-user folder on the
   way. */
int bm_named_mutex_paths(const char* scope, const char* name, char* object, unsigned object_size,
                         char* file, unsigned file_size)
{
    if (!scope || !name || !object || !file)
        return bm_err_null_arg();
    /* The object name is cut to its buffer like any other; only the file name is checked. */
    char full[BM_MAX_PATH];
    /* Keeps the index strlen(scope), where the separator is put back below, inside the buffer. */
    if (strlen(scope) + 1 >= sizeof full)
        return BM_E_INVAL;
    _bm_snprintf(full, sizeof full, "%s\\bm_mutex_%s", scope, name);
    bm_str_repchr(full, '\\', '/');
    /* The replacement above also changed the separator between scope and name; this one backslash
       is restored. */
    full[strlen(scope)] = '\\';
    int result = bm_str_ncpy(object, full, object_size);
    if (result)
        return result;
    char folder[BM_MAX_PATH];
    /* Turns the caller's string into the matching array, as lock_folder needs. A scope other than
       "Global" is handled as local. */
    result = lock_folder(strcmp(scope, k_global) == 0 ? k_global : k_local, folder, sizeof folder);
    if (result)
        return result;
    /* The part behind the separator becomes one file name: "/" and "%" are encoded, so no name
     * reaches outside the folder. */
    char encoded[3 * BM_MAX_PATH];
    unsigned n = 0;
    for (const char* c = full + strlen(scope) + 1; *c; ++c) {
        /* "%" is encoded too, so that different names keep different files: "a/b" becomes a%2Fb,
           while "a%2Fb" becomes a%252Fb. */
        if (*c == '/' || *c == '%')
            n += (unsigned)snprintf(encoded + n, sizeof encoded - n, "%%%02X", (unsigned char)*c);
        else
            encoded[n++] = *c;
    }
    encoded[n] = 0;
    if (n + sizeof ".lock" - 1 > NAME_MAX)
        return BM_E_NAME_TOO_LONG;
    return bm_str_printf_to(file, file_size, NULL, "%s/%s.lock", folder, encoded);
}

/* Opens (creating when needed) the lock file. Never truncated and never unlinked: a second
 * holder must always meet the same file. */
static int open_lock_file(const char* path, int shared)
{
    /* O_CLOEXEC keeps the descriptor out of programs started later, which could otherwise hold the
       lock on after this process closes it. */
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, shared ? 0666 : 0600);
    /* flock works on a read-only descriptor as well, so a shared file that cannot be opened for
       writing is still usable. */
    if (fd < 0 && errno == EACCES && shared)
        fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (shared && fstat(fd, &st) == 0 && st.st_uid == geteuid())
        fchmod(fd, 0666);
    return fd;
}

static int named_init(bm_named_mutex_t* mutex, const char* scope, const char* name)
{
    if (!mutex || !name)
        return bm_err_null_arg();
    /* Set before anything can fail, so that after a failed init the other calls answer
       BM_E_HANDLE. */
    mutex->fd = -1;
    mutex->held = 0;
    char object[BM_MAX_PATH], file[BM_MAX_PATH];
    int result = bm_named_mutex_paths(scope, name, object, sizeof object, file, sizeof file);
    if (result == BM_OK) {
        mutex->fd = open_lock_file(file, scope == k_global);
        if (mutex->fd < 0)
            result = bm_err_errno_or(BM_E_ACCESS);
    }
    if (result)
        bm_log("bm_named_mutex_init failed, err=%d", result);
    return result;
}

int bm_named_mutex_init(bm_named_mutex_t* mutex, const char* name)
{
    return named_init(mutex, k_global, name);
}

int bm_named_local_mutex_init(bm_named_mutex_t* mutex, const char* name)
{
    return named_init(mutex, k_local, name);
}

/* Closing the descriptor also gives up a lock still held through it, unless a forked child has a
   copy. */
int bm_named_mutex_destroy(bm_named_mutex_t* mutex)
{
    if (!mutex)
        return bm_err_null_arg();
    int result = mutex->fd < 0 ? BM_E_HANDLE : BM_OK;
    if (result == BM_OK && close(mutex->fd) != 0)
        result = bm_err_errno_or(BM_E_HANDLE);
    /* Cleared even if close reports an error, since the number may soon belong to another file. A
       second destroy answers BM_E_HANDLE. */
    mutex->fd = -1;
    mutex->held = 0;
    if (result)
        bm_log("bm_named_mutex_destroy, CloseHandle failed, err=%d", result);
    return result;
}

/* Takes the lock; a record that already holds it counts as a semaphore at 0 and answers 258
 * rather than waiting for itself. */
static int named_acquire(bm_named_mutex_t* mutex, int wait, const char* function)
{
    if (!mutex)
        return bm_err_null_arg();
    int result = BM_OK;
    if (mutex->fd < 0)
        result = BM_E_HANDLE;
    else if (mutex->held)
        result = BM_E_TIMEOUT;
    else {
        int rc;
        /* A signal can interrupt the wait before the lock is granted; only that case is tried
           again. flock belongs to the opened file, so two records for the same name exclude each
           other even within one process. */
        while ((rc = flock(mutex->fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR)
            ;
        if (rc != 0)
            result = errno == EWOULDBLOCK ? BM_E_TIMEOUT : bm_err_errno_or(BM_E_HANDLE);
    }
    if (result == BM_OK)
        mutex->held = 1;
    else if (result == BM_E_TIMEOUT)
        bm_log("%s: unknown err=%d:", function, result);
    else
        bm_log("%s failed, err=%d", function, result);
    return result;
}

int bm_named_mutex_acquire(bm_named_mutex_t* mutex)
{
    return named_acquire(mutex, 1, "bm_named_mutex_acquire");
}

int bm_named_mutex_acquire_nb(bm_named_mutex_t* mutex)
{
    return named_acquire(mutex, 0, "bm_named_mutex_acquire_nb");
}

/* Only the holder can release: a release by anyone else would let a second holder in. */
int bm_named_mutex_release(bm_named_mutex_t* mutex)
{
    if (!mutex)
        return bm_err_null_arg();
    int result = BM_OK;
    if (mutex->fd < 0)
        result = BM_E_HANDLE;
    else if (!mutex->held)
        result = BM_E_TOO_MANY_POSTS;
    else if (flock(mutex->fd, LOCK_UN) != 0)
        result = bm_err_errno_or(BM_E_HANDLE);
    /* held changes only after flock agreed, so a failed release still counts as holding the lock. */
    if (result == BM_OK)
        mutex->held = 0;
    else
        bm_log("bm_named_mutex_release failed, err=%d, mutex=%p, handle=%d", result, (void*)mutex,
               mutex->fd);
    return result;
}

/* ---- mutexes ---- */

/* The kernel id of the calling thread, asked once per thread: every acquire and release needs
 * it, and the log writer takes a mutex for each line. A child of fork() starts with the parent
 * thread's copy, so the copy is dropped there. */
static __thread uint32_t t_thread_id;
static pthread_once_t s_fork_hook = PTHREAD_ONCE_INIT;

/* Runs in the child on the thread that called fork, the only one there, so clearing its own copy
   is enough. 0 means the id is not yet known. */
static void forget_thread_id(void)
{
    t_thread_id = 0;
}

static void install_fork_hook(void)
{
    pthread_atfork(NULL, NULL, forget_thread_id);
}

static uint32_t this_thread(void)
{
    if (t_thread_id == 0) {
        /* The hook is installed before the first id is stored, so no fork can carry a stored id
           into a child unnoticed. */
        pthread_once(&s_fork_hook, install_fork_hook);
        t_thread_id = (uint32_t)gettid();
    }
    return t_thread_id;
}

int bm_mutex_init(bm_mutex_t* mutex)
{
    if (!mutex)
        return bm_err_null_arg();
    /* 0 stands for no owner. handle turns to 1 only once the pthread mutex exists, which keeps a
       failed init from being used or destroyed. */
    mutex->owner = 0;
    mutex->handle = -1;
    int result = pthread_mutex_init(&mutex->mutex, NULL);
    if (result)
        bm_log("bm_mutex_init failed, err=%d", result);
    else
        mutex->handle = 1;
    return result;
}

/* The lock is not re-entrant either way: the owner check refuses a second acquire. */
int bm_mutex_init_recursive(bm_mutex_t* mutex) __attribute__((alias("bm_mutex_init")));

int bm_mutex_destroy(bm_mutex_t* mutex)
{
    if (!mutex)
        return bm_err_null_arg();
    int result = mutex->handle == 1 ? pthread_mutex_destroy(&mutex->mutex) : BM_E_HANDLE;
    if (result)
        bm_log("bm_mutex_destroy, CloseHandle failed, err=%d", result);
    else
        mutex->handle = -1;
    return result;
}

/* Shared by both acquires. Gives -1 if the calling thread is already the owner, and BM_E_TIMEOUT
   if a try finds the mutex taken. */
static int mutex_take(bm_mutex_t* mutex, int wait)
{
    if (!mutex)
        return bm_err_null_arg();
    if (mutex->handle != 1)
        return BM_E_HANDLE;
    uint32_t self = this_thread();
    /* Reading owner without the lock is enough: only this thread ever stores its own id, so
       another thread's change cannot make the values equal. The pthread mutex orders the protected
       data, so relaxed access will do. */
    if (__atomic_load_n(&mutex->owner, __ATOMIC_RELAXED) == self)
        return -1;
    int result = wait ? pthread_mutex_lock(&mutex->mutex) : pthread_mutex_trylock(&mutex->mutex);
    if (result == EBUSY)
        return BM_E_TIMEOUT;
    if (result)
        return result;
    __atomic_store_n(&mutex->owner, self, __ATOMIC_RELAXED);
    return BM_OK;
}

int bm_mutex_acquire(bm_mutex_t* mutex)
{
    return mutex_take(mutex, 1);
}

int bm_mutex_acquire_nb(bm_mutex_t* mutex)
{
    return mutex_take(mutex, 0);
}

/* Only the owner may release; others get BM_E_ACCESS. */
int bm_mutex_release(bm_mutex_t* mutex)
{
    if (!mutex)
        return bm_err_null_arg();
    if (mutex->handle != 1)
        return BM_E_HANDLE;
    uint32_t self = this_thread();
    if (__atomic_load_n(&mutex->owner, __ATOMIC_RELAXED) != self)
        return BM_E_ACCESS;
    /* Cleared before unlocking. Done afterwards, it could wipe out the id of a thread that had
       just taken the mutex. If the unlock fails, the owner is put back. */
    __atomic_store_n(&mutex->owner, 0, __ATOMIC_RELAXED);
    int result = pthread_mutex_unlock(&mutex->mutex);
    if (result)
        __atomic_store_n(&mutex->owner, self, __ATOMIC_RELAXED);
    return result;
}

/* ---- conditions and semaphores ---- */

/* A lock and a condition variable on the monotonic clock, so a wall-clock jump neither shortens
 * nor stretches a wait. */
static int init_waitable(pthread_mutex_t* lock, pthread_cond_t* changed)
{
    pthread_condattr_t attributes;
    int result = pthread_condattr_init(&attributes);
    if (result)
        return result;
    result = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    if (result == BM_OK)
        result = pthread_cond_init(changed, &attributes);
    /* The attributes are needed only during creation and are dropped on success and failure alike. */
    pthread_condattr_destroy(&attributes);
    if (result)
        return result;
    result = pthread_mutex_init(lock, NULL);
    if (result)
        pthread_cond_destroy(changed);
    return result;
}

/* Destroys both parts even if the first fails, and reports the first error. */
static int destroy_waitable(pthread_mutex_t* lock, pthread_cond_t* changed)
{
    int result = pthread_cond_destroy(changed);
    int lock_result = pthread_mutex_destroy(lock);
    return result ? result : lock_result;
}

/* Longest wait in milliseconds; longer time-outs are clamped to it. */
#define BM_MAX_WAIT_MS ((int64_t)1 << 40)

/* Turns a wait into an absolute time, which stays the same when a loop has to wait again. Negative
   waits end at once. */
static struct timespec deadline_after(int64_t milliseconds)
{
    if (milliseconds < 0)
        milliseconds = 0;
    if (milliseconds > BM_MAX_WAIT_MS)
        milliseconds = BM_MAX_WAIT_MS;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    now.tv_sec += (time_t)(milliseconds / 1000);
    now.tv_nsec += (long)(milliseconds % 1000) * 1000000L;
    /* tv_nsec must stay below one second: 10.9 s plus 1250 ms gives 11 s and 1150000000 ns,
       carried over to 12 s and 150000000 ns. */
    if (now.tv_nsec >= 1000000000L) {
        now.tv_sec += 1;
        now.tv_nsec -= 1000000000L;
    }
    return now;
}

/* Keeps the pointer to mutex, so the mutex must outlive the condition. Every wait releases and
   retakes that same mutex. */
int bm_cond_init(bm_cond_t* cond, bm_mutex_t* mutex)
{
    if (!cond || !mutex)
        return bm_err_null_arg();
    cond->mutex = mutex;
    cond->generation = 0;
    cond->signalled = 0;
    cond->handle = -1;
    int result = init_waitable(&cond->lock, &cond->changed);
    if (result)
        bm_log("bm_cond_init failed, err=%d", result);
    else
        cond->handle = 1;
    return result;
}

int bm_cond_destroy(bm_cond_t* cond)
{
    if (!cond)
        return bm_err_null_arg();
    int result = cond->handle == 1 ? destroy_waitable(&cond->lock, &cond->changed) : BM_E_HANDLE;
    if (result == BM_OK)
        cond->handle = -1;
    return result;
}

/* The caller must own the condition's mutex, otherwise the release fails and no wait takes place.
   A null timeout waits without limit; a time-out gives BM_E_TIMEDOUT with the mutex held again. */
int bm_cond_timedwait(bm_cond_t* cond, const bm_timeval_t* timeout)
{
    if (!cond)
        return bm_err_null_arg();
    if (cond->handle != 1)
        return BM_E_HANDLE;
    struct timespec deadline = { 0, 0 };
    if (timeout) {
        /* The seconds are limited before the multiplication, which a huge value would overflow.
           Parts of a millisecond are dropped: 1 s and 500999 us wait 1500 ms. */
        int64_t seconds = timeout->tv_sec > BM_MAX_WAIT_MS / 1000 ? BM_MAX_WAIT_MS / 1000 : timeout->tv_sec;
        deadline = deadline_after(seconds * 1000 + timeout->tv_usec / 1000);
    }
    int result = bm_mutex_release(cond->mutex);
    if (result)
        return result;
    pthread_mutex_lock(&cond->lock);
    uint64_t generation = cond->generation;
    int timed_out = 0;
    /* Two ways out: signalled remembers a signal sent before this wait began, and a changed
       generation lets waiters leave even after another one has cleared signalled. Testing both
       again also deals with spurious wake-ups. */
    while (!cond->signalled && cond->generation == generation) {
        int rc = timeout ? pthread_cond_timedwait(&cond->changed, &cond->lock, &deadline)
                         : pthread_cond_wait(&cond->changed, &cond->lock);
        if (rc == ETIMEDOUT) {
            /* A signal may arrive just as the time runs out; it then counts as a normal wake-up. */
            timed_out = !cond->signalled && cond->generation == generation;
            break;
        }
        if (rc) {
            pthread_mutex_unlock(&cond->lock);
            return rc;
        }
    }
    if (!timed_out)
        cond->signalled = 0;
    pthread_mutex_unlock(&cond->lock);
    /* Taken only after the inner lock is free. A thread that signals while holding this mutex
       needs the inner lock, and the two would otherwise block each other. */
    result = bm_mutex_acquire(cond->mutex);
    if (result)
        return result;
    return timed_out ? BM_E_TIMEDOUT : BM_OK;
}

int bm_cond_wait(bm_cond_t* cond)
{
    return bm_cond_timedwait(cond, NULL);
}

/* Wakes all current waiters. With none waiting, the signal is kept for the next wait; several such
   signals count as one. The caller need not hold the condition's mutex. */
int bm_cond_signal(bm_cond_t* cond)
{
    if (!cond)
        return bm_err_null_arg();
    int result = cond->handle == 1 ? pthread_mutex_lock(&cond->lock) : BM_E_HANDLE;
    if (result == BM_OK) {
        cond->signalled = 1;
        ++cond->generation;
        result = pthread_cond_broadcast(&cond->changed);
        pthread_mutex_unlock(&cond->lock);
    }
    if (result)
        bm_log("bm_cond_signal SetEvent failed, err=%d", result);
    return result;
}

/* Accepts a count from 0 to BM_SEM_MAX; outside that range nothing is created and handle stays -1. */
int bm_sem_init(bm_sem_t* sem, int count)
{
    if (!sem)
        return bm_err_null_arg();
    sem->handle = -1;
    int result = count < 0 || count > BM_SEM_MAX ? BM_E_INVAL : init_waitable(&sem->lock, &sem->changed);
    if (result) {
        bm_log("bm_sem_init failed, err=%d", result);
        return result;
    }
    sem->count = count;
    sem->handle = 1;
    return BM_OK;
}

int bm_sem_destroy(bm_sem_t* sem)
{
    if (!sem)
        return bm_err_null_arg();
    int result = sem->handle == 1 ? destroy_waitable(&sem->lock, &sem->changed) : BM_E_HANDLE;
    if (result)
        bm_log("bm_sem_destroy, CloseHandle failed, err=%d", result);
    else
        sem->handle = -1;
    return result;
}

int bm_sem_post(bm_sem_t* sem)
{
    if (!sem)
        return bm_err_null_arg();
    int result = sem->handle == 1 ? pthread_mutex_lock(&sem->lock) : BM_E_HANDLE;
    if (result == BM_OK) {
        /* At the upper limit the post is refused and count stays as it is. */
        if (sem->count == BM_SEM_MAX)
            result = BM_E_TOO_MANY_POSTS;
        else {
            ++sem->count;
            /* One count was added, so waking a single waiter is enough. */
            pthread_cond_signal(&sem->changed);
        }
        pthread_mutex_unlock(&sem->lock);
    }
    if (result)
        bm_log("bm_sem_post, ReleaseSemaphore failed, err=%d", result);
    return result;
}

/* Takes one count, waiting at most milliseconds (a negative value: without limit). */
static int sem_take(bm_sem_t* sem, int64_t milliseconds)
{
    if (!sem)
        return bm_err_null_arg();
    int result = sem->handle == 1 ? pthread_mutex_lock(&sem->lock) : BM_E_HANDLE;
    if (result == BM_OK) {
        struct timespec deadline = deadline_after(milliseconds);
        /* The loop covers spurious wake-ups and a count taken by another thread first. With
           milliseconds 0 the deadline has already passed, so an empty semaphore returns without a
           real wait. */
        while (sem->count == 0 && result == BM_OK)
            result = milliseconds < 0 ? pthread_cond_wait(&sem->changed, &sem->lock)
                                      : pthread_cond_timedwait(&sem->changed, &sem->lock, &deadline);
        /* A post that races the time-out still counts. */
        if (sem->count > 0) {
            --sem->count;
            result = BM_OK;
        }
        pthread_mutex_unlock(&sem->lock);
    }
    /* Running out of time is an expected answer and is not logged, unlike other failures. */
    if (result == ETIMEDOUT)
        return BM_E_WOULDBLOCK;
    if (result)
        bm_log("bm_sem_wait, not signalled, err=%d", result);
    return result;
}

int bm_sem_wait(bm_sem_t* sem)
{
    return sem_take(sem, -1);
}

int bm_sem_trywait(bm_sem_t* sem, unsigned milliseconds)
{
    /* The unsigned value widens to 64 bits and cannot become negative, so even the largest
       argument remains a limited wait. */
    return sem_take(sem, milliseconds);
}
