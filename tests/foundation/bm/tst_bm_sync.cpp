/*
 * Checks named locks, mutexes, condition variables and semaphores by comparing the numeric code of
 * each tested call with the expected one. Contention is created from three sides: a helper process
 * driven line by line through its standard input and output, extra threads, and a forked child.
 * One log callback is registered before the first test, and the shared list of log lines is
 * emptied before each test, so index 0 is the first line that test caused. Tests that need a lock
 * held by the helper first let it take the lock, then open their own record of the same name.
 */
#include "TestMain.h"

#include "LibraryLogLines.h"

#include <bm/bm.h>
#include <bm/bm_sync.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The helper process that holds the same named lock from outside.

using SkyletTest::collectLibraryLogLine;
using SkyletTest::libraryLogLines;

// Answers are read strictly in the order they arrive, so the helper's opening "init=" line has to
// be consumed before the first ask(), or each later answer would be matched with the wrong
// command.
class LockHolder
{
public:
    explicit LockHolder(const QByteArray& name)
    {
        // The start is asynchronous and its outcome is not checked here; a helper that fails to
        // start shows up as "no answer" in the first answer().
        _process.start(QStringLiteral(BM_LOCK_HOLDER), { QString::fromUtf8(name) });
    }
    ~LockHolder()
    {
        // Closing the channel gives the helper end of input. The wait leaves it up to ten seconds
        // to exit before the QProcess is destroyed, which would kill a process that is still
        // running.
        _process.closeWriteChannel();
        _process.waitForFinished(10000);
    }
    // Sends a command and returns the answer line, such as "try=0".
    QByteArray ask(const QByteArray& command)
    {
        _process.write(command + '\n');
        return answer();
    }
    // For commands whose answer is expected later. The bytes may stay in QProcess's buffer until a
    // following wait on the process pushes them out.
    void send(const QByteArray& command) { _process.write(command + '\n'); }
    QByteArray answer()
    {
        // Output can arrive in pieces, so the loop goes on until a whole line is buffered. A
        // timeout or a dead helper yields a text that equals no expected answer, so the comparison
        // fails instead of the test hanging.
        while (!_process.canReadLine())
            if (!_process.waitForReadyRead(10000))
                return QByteArray("no answer");
        return _process.readLine().trimmed();
    }
    bool hasAnswer() { return _process.waitForReadyRead(0) || _process.canReadLine(); }
    QProcess& process() { return _process; }

private:
    QProcess _process;
};

class TestBmSync : public QObject
{
    Q_OBJECT

private:
    static int s_counter;
    // A lock name of its own for each test, so no test meets another's lock.
    static QByteArray uniqueName()
    {
        // The process id keeps parallel runs of this test apart and the counter keeps tests within
        // one run apart: process 4321 gets tst_bm_sync_4321_1 first, then tst_bm_sync_4321_2.
        return "tst_bm_sync_" + QByteArray::number(getpid()) + "_" + QByteArray::number(++s_counter);
    }

    // The helper takes the lock; a record of this process then finds it held.
    static void heldElsewhere(LockHolder& other, const QByteArray& name, bm_named_mutex_t* lock)
    {
        // Reading this line also waits until the helper has opened its lock, so the "try" below
        // cannot come too early.
        QCOMPARE(other.answer(), QByteArray("init=0"));
        QCOMPARE(other.ask("try"), QByteArray("try=0"));
        QCOMPARE(bm_named_local_mutex_init(lock, name.constData()), 0);
        // 258 is the code for a lock that someone else holds. Callers rely on this failed attempt
        // having written the first log line.
        QCOMPARE(bm_named_mutex_acquire_nb(lock), 258);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(bm_log_init_function(collectLibraryLogLine), 0);
    }

    // Qt Test runs this before each data row as well as before each plain test, so lines from one
    // row never count for the next.
    void init() { libraryLogLines.clear(); }

    // A backslash in the name becomes a slash in the object name, because the backslash separates
    // the "Local" prefix. In the file name the slash is then written as %2F, so "a\b" gives "a/b"
    // and "a%2Fb".
    void lockNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("agent") << QByteArray("brenmarskylet") << QByteArray("Local\\bm_mutex_brenmarskylet")
                               << QByteArray("bm_mutex_brenmarskylet.lock");
        QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("Local\\bm_mutex_a/b")
                                   << QByteArray("bm_mutex_a%2Fb.lock");
        // With its slashes encoded, the name remains a single path component and cannot lead out
        // of the lock folder.
        QTest::newRow("climbing") << QByteArray("../../x") << QByteArray("Local\\bm_mutex_../../x")
                                  << QByteArray("bm_mutex_..%2F..%2Fx.lock");
        // The percent sign is encoded too; otherwise the names "a/b" and "a%2Fb" would end up
        // sharing one lock file.
        QTest::newRow("percent") << QByteArray("50%") << QByteArray("Local\\bm_mutex_50%")
                                 << QByteArray("bm_mutex_50%25.lock");
    }
    void lockNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, object);
        QFETCH(QByteArray, file);
        char objectName[BM_MAX_PATH], path[BM_MAX_PATH];
        QCOMPARE(bm_named_mutex_paths("Local", name.constData(), objectName, sizeof objectName, path, sizeof path), 0);
        QCOMPARE(QByteArray(objectName), object);
        // This holds only while XDG_RUNTIME_DIR names a folder that just its owner can enter;
        // otherwise the fallback folder would appear in the path.
        QCOMPARE(QByteArray(path), qgetenv("XDG_RUNTIME_DIR") + "/" + file);
    }

    void longNameRefused()
    {
        char objectName[BM_MAX_PATH], path[BM_MAX_PATH];
        QCOMPARE(bm_named_mutex_paths("Local", QByteArray(300, 'n').constData(), objectName, sizeof objectName,
                                      path, sizeof path), 206);
        bm_named_mutex_t lock;
        QCOMPARE(bm_named_local_mutex_init(&lock, QByteArray(300, 'n').constData()), 206);
        // A refused init still sets the descriptor to -1, so the record does not carry a random
        // number that might belong to an open file.
        QCOMPARE(lock.fd, -1);
        // The local variant logs under the name bm_named_mutex_init. value(0) gives an empty array
        // when nothing was logged, which fails the comparison without reading past the list.
        QCOMPARE(libraryLogLines.value(0), QByteArray("LOG bm_named_mutex_init failed, err=206"));
    }

    void fallbackFolderWithoutRuntimeDir()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        char objectName[BM_MAX_PATH], path[BM_MAX_PATH];
        // A runtime folder others can enter is not used.
        QCOMPARE(chmod(runtime.constData(), 0755), 0);
        const int open = bm_named_mutex_paths("Local", "x", objectName, sizeof objectName, path, sizeof path);
        // Mode and environment are put back before the results are compared, since a failing
        // QCOMPARE leaves the function at once and later tests would run with the altered runtime
        // folder.
        chmod(runtime.constData(), 0700);
        qunsetenv("XDG_RUNTIME_DIR");
        const int unset = bm_named_mutex_paths("Local", "y", objectName, sizeof objectName + 0, path, sizeof path);
        const QByteArray unsetPath = path;
        qputenv("XDG_RUNTIME_DIR", runtime);
        // The fallback folder carries the effective user id, so each user has a folder of their
        // own: user 1000 gets /tmp/bm-1000.
        const QByteArray folder = "/tmp/bm-" + QByteArray::number(geteuid());
        QCOMPARE(open, 0);
        QCOMPARE(unset, 0);
        QCOMPARE(unsetPath, folder + "/bm_mutex_y.lock");
        struct stat st;
        // lstat does not follow links, so a symbolic link in place of the folder would fail the
        // directory check below.
        QCOMPARE(lstat(folder.constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void twoProcessesContend()
    {
        const QByteArray name = uniqueName();
        LockHolder other(name);
        bm_named_mutex_t lock;
        heldElsewhere(other, name, &lock);
        // A failing QCOMPARE in heldElsewhere returns only from that function. Without this check
        // the test would go on with a lock record that may never have been initialised.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(libraryLogLines.value(0), QByteArray("LOG bm_named_mutex_acquire_nb: unknown err=258:"));
        // Not holding it, this process cannot free the other's lock.
        QCOMPARE(bm_named_mutex_release(&lock), 298);

        QCOMPARE(other.ask("release"), QByteArray("release=0"));
        QCOMPARE(bm_named_mutex_acquire_nb(&lock), 0);
        QCOMPARE(other.ask("try"), QByteArray("try=258"));

        // A waiting acquire in the other process goes through once this one releases.
        other.send("wait");
        // The wait does two jobs: it lets the queued command reach the helper, and it shows that
        // no answer comes for 200 ms while this process holds the lock.
        QVERIFY(!other.process().waitForReadyRead(200));
        QCOMPARE(bm_named_mutex_release(&lock), 0);
        QCOMPARE(other.answer(), QByteArray("wait=0"));
        // Confirms that the helper's wait really took the lock and did not merely return 0.
        QCOMPARE(bm_named_mutex_acquire_nb(&lock), 258);
        QCOMPARE(other.ask("release"), QByteArray("release=0"));
        QCOMPARE(bm_named_mutex_acquire_nb(&lock), 0);
        QCOMPARE(bm_named_mutex_destroy(&lock), 0);
    }

    void holderDeathFreesTheLock()
    {
        const QByteArray name = uniqueName();
        LockHolder other(name);
        bm_named_mutex_t lock;
        heldElsewhere(other, name, &lock);
        if (QTest::currentTestFailed())
            return;
        other.process().kill();
        // The helper has no chance to release after kill(), and its death must be complete before
        // the attempt below, or the lock could still be held.
        QVERIFY(other.process().waitForFinished(10000));
        QCOMPARE(bm_named_mutex_acquire_nb(&lock), 0);
        QCOMPARE(bm_named_mutex_destroy(&lock), 0);
    }

    // Two records of one name exclude each other inside a process just as two processes do, and a
    // record that holds the lock cannot take it a second time.
    void recordsInOneProcess()
    {
        const QByteArray name = uniqueName();
        bm_named_mutex_t first, second;
        QCOMPARE(bm_named_local_mutex_init(&first, name.constData()), 0);
        QCOMPARE(bm_named_local_mutex_init(&second, name.constData()), 0);
        QCOMPARE(bm_named_mutex_release(&first), 298);
        QCOMPARE(bm_named_mutex_acquire_nb(&first), 0);
        QCOMPARE(bm_named_mutex_acquire_nb(&first), 258);
        // The blocking call also returns 258 when its own record is the holder; waiting here would
        // never end, as nobody else could release the lock.
        QCOMPARE(bm_named_mutex_acquire(&first), 258);
        QCOMPARE(libraryLogLines.last(), QByteArray("LOG bm_named_mutex_acquire: unknown err=258:"));
        QCOMPARE(bm_named_mutex_acquire_nb(&second), 258);
        // Closing the holder's record frees the lock.
        QCOMPARE(bm_named_mutex_destroy(&first), 0);
        QCOMPARE(first.fd, -1);
        // A destroyed record answers 6 to later calls, which tells it apart from 258 for a lock
        // that is busy.
        QCOMPARE(bm_named_mutex_acquire_nb(&first), 6);
        QCOMPARE(bm_named_mutex_acquire_nb(&second), 0);
        QCOMPARE(bm_named_mutex_destroy(&second), 0);
        QCOMPARE(bm_named_mutex_destroy(&second), 6);
        QCOMPARE(libraryLogLines.last(), QByteArray("LOG bm_named_mutex_destroy, CloseHandle failed, err=6"));
    }

    void lockFileIsPrivateAndNotInherited()
    {
        const QByteArray name = uniqueName();
        bm_named_mutex_t lock;
        QCOMPARE(bm_named_local_mutex_init(&lock, name.constData()), 0);
        struct stat st;
        QCOMPARE(fstat(lock.fd, &st), 0);
        // Only the bits for group and others are tested; what the owner may do is left open.
        QCOMPARE(int(st.st_mode & 077), 0);
        // With this flag the kernel closes the descriptor on exec, so a program started from this
        // process does not inherit the lock file.
        QVERIFY(fcntl(lock.fd, F_GETFD) & FD_CLOEXEC);
        bm_named_mutex_destroy(&lock);
    }

    void globalLock()
    {
        const QByteArray name = uniqueName();
        bm_named_mutex_t first, second;
        QCOMPARE(bm_named_mutex_init(&first, name.constData()), 0);
        QCOMPARE(bm_named_mutex_init(&second, name.constData()), 0);
        QCOMPARE(bm_named_mutex_acquire_nb(&first), 0);
        QCOMPARE(bm_named_mutex_acquire_nb(&second), 258);
        char objectName[BM_MAX_PATH], path[BM_MAX_PATH];
        // The path is worked out only for the cleanup and the name check: an init without "local"
        // in its name corresponds to the "Global" prefix.
        QCOMPARE(bm_named_mutex_paths("Global", name.constData(), objectName, sizeof objectName, path, sizeof path), 0);
        QCOMPARE(QByteArray(objectName), "Global\\bm_mutex_" + name);
        bm_named_mutex_destroy(&first);
        bm_named_mutex_destroy(&second);
        QFile::remove(QString::fromUtf8(path));
    }

    void mutexOwner()
    {
        bm_mutex_t mutex;
        QCOMPARE(bm_mutex_init_recursive(&mutex), 0);
        QCOMPARE(bm_mutex_release(&mutex), 5);
        QCOMPARE(bm_mutex_acquire(&mutex), 0);
        // The owner gets -1 for a repeated acquire, and such repeats are not counted: after three
        // calls by this thread, the single release further down frees the mutex for another
        // thread.
        QCOMPARE(bm_mutex_acquire(&mutex), -1);
        QCOMPARE(bm_mutex_acquire_nb(&mutex), -1);
        int otherRelease = 0, otherTry = 0;
        // Ownership belongs to a thread, not to the process. The other thread gets 5 on release
        // and 258 on a try, and join() makes its plain int results readable here.
        std::thread([&] {
            otherRelease = bm_mutex_release(&mutex);
            otherTry = bm_mutex_acquire_nb(&mutex);
        }).join();
        QCOMPARE(otherRelease, 5);
        QCOMPARE(otherTry, 258);
        QCOMPARE(bm_mutex_release(&mutex), 0);
        // Starts at a value that is neither success nor one of the codes seen here, so a result
        // that was never written cannot pass.
        int otherAcquire = -2;
        std::thread([&] {
            otherAcquire = bm_mutex_acquire(&mutex);
            bm_mutex_release(&mutex);
        }).join();
        QCOMPARE(otherAcquire, 0);
        QCOMPARE(bm_mutex_destroy(&mutex), 0);
        QCOMPARE(mutex.handle, -1);
        QCOMPARE(bm_mutex_acquire(&mutex), 6);
    }

    // A forked child runs as a thread of its own: it does not own what its parent held.
    void aForkedChildIsNotTheOwner()
    {
        bm_mutex_t mutex;
        QCOMPARE(bm_mutex_init(&mutex), 0);
        QCOMPARE(bm_mutex_acquire(&mutex), 0);
        const pid_t child = fork();
        // _exit ends the child without running the parent's exit handlers or the remaining tests,
        // and hands the release code over as the exit status, where 5 fits the eight bits
        // available.
        if (child == 0)
            _exit(bm_mutex_release(&mutex));
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 5);
        // The child's attempt left the parent's ownership untouched, so this release still
        // succeeds.
        QCOMPARE(bm_mutex_release(&mutex), 0);
        QCOMPARE(bm_mutex_destroy(&mutex), 0);
    }

    void mutexExcludes()
    {
        bm_mutex_t mutex;
        QCOMPARE(bm_mutex_init(&mutex), 0);
        // Deliberately a plain long: if both threads were inside at once, increments could be lost
        // and the sum would miss 2 * 20000 = 40000.
        long counter = 0;
        auto work = [&] {
            for (int i = 0; i < 20000; ++i) {
                bm_mutex_acquire(&mutex);
                ++counter;
                bm_mutex_release(&mutex);
            }
        };
        std::thread a(work), b(work);
        a.join();
        b.join();
        QCOMPARE(counter, 40000L);
        bm_mutex_destroy(&mutex);
    }

    void condTimesOutWithTheMutexHeld()
    {
        bm_mutex_t mutex;
        bm_cond_t cond;
        QCOMPARE(bm_mutex_init(&mutex), 0);
        QCOMPARE(bm_cond_init(&cond, &mutex), 0);
        QCOMPARE(bm_cond_timedwait(&cond, nullptr), 5); // the caller must hold the mutex
        QCOMPARE(bm_mutex_acquire(&mutex), 0);
        // Seconds and microseconds: 500000 microseconds are the 500 ms measured below, with one
        // millisecond allowed for rounding.
        const bm_timeval_t timeout = { 0, 500000 };
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(bm_cond_timedwait(&cond, &timeout), 10060);
        QVERIFY(timer.elapsed() >= 499);
        // An owner's repeated acquire gives -1, so this code proves that the timed-out wait took
        // the mutex back before returning. As repeats are not counted, one release is enough.
        QCOMPARE(bm_mutex_acquire(&mutex), -1); // held again by this thread
        QCOMPARE(bm_mutex_release(&mutex), 0);
        QCOMPARE(bm_cond_destroy(&cond), 0);
        QCOMPARE(bm_cond_destroy(&cond), 6);
        bm_mutex_destroy(&mutex);
    }

    void condSignalSticksUntilAWaiterReturns()
    {
        bm_mutex_t mutex;
        bm_cond_t cond;
        bm_mutex_init(&mutex);
        bm_cond_init(&cond, &mutex);
        bm_mutex_acquire(&mutex);
        // Nobody is waiting yet, and the signal is kept: the first wait below returns 0 although
        // its timeout is zero.
        QCOMPARE(bm_cond_signal(&cond), 0);
        const bm_timeval_t zero = { 0, 0 };
        QCOMPARE(bm_cond_timedwait(&cond, &zero), 0);
        // The first waiter that returned reset the event.
        QCOMPARE(bm_cond_timedwait(&cond, &zero), 10060);
        bm_mutex_release(&mutex);
        bm_cond_destroy(&cond);
        bm_mutex_destroy(&mutex);
    }

    void condWakesAWaitingThread()
    {
        bm_mutex_t mutex;
        bm_cond_t cond;
        bm_mutex_init(&mutex);
        bm_cond_init(&cond, &mutex);
        std::atomic<int> result{ -2 };
        std::atomic<bool> ready{ false };
        std::thread waiter([&] {
            bm_mutex_acquire(&mutex);
            // Set while the mutex is held, so once the main thread sees it and then gets the
            // mutex, the waiter must have given it up inside bm_cond_wait.
            ready = true;
            result = bm_cond_wait(&cond);
            bm_mutex_release(&mutex);
        });
        QTRY_VERIFY(ready.load());
        // Once the waiter has let the mutex go it is waiting, or about to meet the set event.
        QCOMPARE(bm_mutex_acquire(&mutex), 0);
        QCOMPARE(bm_cond_signal(&cond), 0);
        QCOMPARE(bm_mutex_release(&mutex), 0);
        waiter.join();
        QCOMPARE(result.load(), 0);
        bm_cond_destroy(&cond);
        bm_mutex_destroy(&mutex);
    }

    // Both ends of the accepted range, 0 and BM_SEM_MAX, and the first value beyond each, which
    // gives 22.
    void semaphore_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("initResult");
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("maximum") << BM_SEM_MAX << 0;
        QTest::newRow("negative") << -1 << 22;
        QTest::newRow("above maximum") << BM_SEM_MAX + 1 << 22;
    }
    void semaphore()
    {
        QFETCH(int, count);
        QFETCH(int, initResult);
        bm_sem_t sem;
        QCOMPARE(bm_sem_init(&sem, count), initResult);
        // After a refused init there is no semaphore to use or destroy, so the row ends with the
        // log check.
        if (initResult) {
            QCOMPARE(libraryLogLines.value(0), "LOG bm_sem_init failed, err=" + QByteArray::number(initResult));
            return;
        }
        // A full semaphore refuses a post. The other accepted row moves the count from 0 to 1 and
        // back, so its last try, allowed 20 ms, runs out with 10035.
        if (count == BM_SEM_MAX) {
            QCOMPARE(bm_sem_post(&sem), 298);
            QCOMPARE(libraryLogLines.value(0), QByteArray("LOG bm_sem_post, ReleaseSemaphore failed, err=298"));
        } else {
            QCOMPARE(bm_sem_trywait(&sem, 0), 10035);
            QCOMPARE(bm_sem_post(&sem), 0);
            QCOMPARE(bm_sem_trywait(&sem, 0), 0);
            QCOMPARE(bm_sem_trywait(&sem, 20), 10035);
        }
        QCOMPARE(bm_sem_destroy(&sem), 0);
        QCOMPARE(sem.handle, -1);
        // A wait on a destroyed semaphore returns 6 at once instead of blocking the test.
        QCOMPARE(bm_sem_wait(&sem), 6);
    }

    void semaphoreWaitsForAPost()
    {
        bm_sem_t sem;
        QCOMPARE(bm_sem_init(&sem, 0), 0);
        std::atomic<int> result{ -2 };
        std::thread waiter([&] { result = bm_sem_wait(&sem); });
        // The post may come before or after the waiter blocks; in both cases the count goes from 0
        // to 1 and back to 0, which the try after join() confirms.
        QCOMPARE(bm_sem_post(&sem), 0);
        waiter.join();
        QCOMPARE(result.load(), 0);
        QCOMPARE(bm_sem_trywait(&sem, 0), 10035);
        bm_sem_destroy(&sem);
    }
};

int TestBmSync::s_counter = 0;

// The include that follows brings in the moc output for the Q_OBJECT class; because the class is
// defined in a source file, its meta-object code would otherwise be missing at link time.
SKYLET_TEST_MAIN(TestBmSync)
#include "tst_bm_sync.moc"
