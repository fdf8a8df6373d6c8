// A process, forked by a test, that holds a driver's lock of a name (safefiles/DriverRun.h) as
// runvane does while its modules run, until the test lets it go.
#ifndef TESTS_SUPPORT_DRIVERLOCKHOLDER_H
#define TESTS_SUPPORT_DRIVERLOCKHOLDER_H

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "safefiles/DriverRun.h"
#include "safefiles/NameLock.h"
#include "tests/support/RunProgram.h"

namespace testsupport {

class DriverLockHolder
{
public:
    // Forks the holder: it takes the driver's lock of final, then runs `below` (the processes it
    // starts are its descendants; its result is the holder's exit status), and is ready once
    // that returns.
    explicit DriverLockHolder(
        const std::string& final, const std::function<int()>& below = [] { return 0; })
    {
        std::fflush(stdout);
        m_pid = fork();
        // Each side keeps only its ends: a wait on the other side ends with that side's end.
        CloseEnd(m_pid != 0 ? m_ready.ends[1] : m_ready.ends[0]);
        CloseEnd(m_pid != 0 ? m_release.ends[0] : m_release.ends[1]);
        if (m_pid != 0)
            return;
        safefiles::NameLocks lock;
        const int status = lock.TryAdd(safefiles::DriverLockedNameOf(final)) ? below() : 3;
        SendByte(m_ready.ends[1]);
        AwaitByte(m_release.ends[0]);
        lock.Release();
        _exit(status);
    }
    ~DriverLockHolder()
    {
        if (m_pid > 0 && !m_ended)
            End();
    }
    DriverLockHolder(const DriverLockHolder&) = delete;
    DriverLockHolder& operator=(const DriverLockHolder&) = delete;

    // Waits until the holder holds the lock and `below` has returned (or the holder ended).
    void AwaitReady() { AwaitByte(m_ready.ends[0]); }
    // Lets the lock go; the holder's exit status.
    int End()
    {
        m_ended = true;
        SendByte(m_release.ends[1]);
        return WaitBounded(m_pid).status;
    }

private:
    static void CloseEnd(int& end)
    {
        close(end);
        end = -1;
    }

    Pipe m_ready, m_release;
    pid_t m_pid = -1;
    bool m_ended = false;
};

}  // namespace testsupport

#endif
