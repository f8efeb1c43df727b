#ifndef BM_SYNC_H
#define BM_SYNC_H

#include <bm/bm_types.h>

#include <pthread.h>

BM_BEGIN_DECLS

/* A lock shared between processes by name: a lock file held with flock, so the kernel frees it
 * when the holder dies. "Local" locks live in the user's own 0700 folder ($XDG_RUNTIME_DIR, else
 * /tmp/bm-<uid>), "Global" ones in a folder every user can reach. */
typedef struct bm_named_mutex_t {
    int fd;   /* -1 before init and after destroy */
    int held; /* this record holds the lock */
} bm_named_mutex_t;

/* A mutex that knows its owner: it refuses re-entry (-1) and release by another thread (5). */
typedef struct bm_mutex_t {
    pthread_mutex_t mutex;
    uint32_t owner; /* thread id, 0 = none */
    int handle;     /* 1 while usable, -1 after destroy */
} bm_mutex_t;

/* An event that stays set until the first waiter returns, and wakes every thread waiting at
 * the moment it is set. */
typedef struct bm_cond_t {
    bm_mutex_t* mutex;
    pthread_mutex_t lock;
    pthread_cond_t changed;
    uint64_t generation; /* counts signals, so each waiter sees one that arrived while it waited */
    int signalled;
    int handle;
} bm_cond_t;

#define BM_SEM_MAX 32767

typedef struct bm_sem_t {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    int count;
    int handle;
} bm_sem_t;

int bm_named_mutex_init(bm_named_mutex_t* mutex, const char* name);
int bm_named_local_mutex_init(bm_named_mutex_t* mutex, const char* name);
int bm_named_mutex_destroy(bm_named_mutex_t* mutex);
int bm_named_mutex_acquire(bm_named_mutex_t* mutex);
int bm_named_mutex_acquire_nb(bm_named_mutex_t* mutex);
int bm_named_mutex_release(bm_named_mutex_t* mutex);

int bm_mutex_init(bm_mutex_t* mutex);
int bm_mutex_init_recursive(bm_mutex_t* mutex);
int bm_mutex_destroy(bm_mutex_t* mutex);
int bm_mutex_acquire(bm_mutex_t* mutex);
int bm_mutex_acquire_nb(bm_mutex_t* mutex);
int bm_mutex_release(bm_mutex_t* mutex);

int bm_cond_init(bm_cond_t* cond, bm_mutex_t* mutex);
int bm_cond_destroy(bm_cond_t* cond);
/* timeout is relative; null waits without limit. 10060 on time-out, the mutex held again. */
int bm_cond_timedwait(bm_cond_t* cond, const bm_timeval_t* timeout);
int bm_cond_wait(bm_cond_t* cond);
int bm_cond_signal(bm_cond_t* cond);

int bm_sem_init(bm_sem_t* sem, int count);
int bm_sem_destroy(bm_sem_t* sem);
int bm_sem_post(bm_sem_t* sem);
int bm_sem_wait(bm_sem_t* sem);
/* 10035 when the count stays 0 for milliseconds. */
int bm_sem_trywait(bm_sem_t* sem, unsigned milliseconds);

/* Library-internal: the lock's name in the form "Local\bm_mutex_<name>" and the lock file that
 * stands for it. */
int bm_named_mutex_paths(const char* scope, const char* name, char* object, unsigned object_size,
                         char* file, unsigned file_size);

BM_END_DECLS

#endif
