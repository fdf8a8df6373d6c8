// What the keeper between runvane and a module program costs. BM_KeeperScan times one look
// for the processes below a small tree (a process with three idle children), with no other
// process started and with a crowd of 1,500 idle processes elsewhere on the machine, through
// the children lists of the tree (the keeper's way where the kernel has them: the look should
// cost the same in both) and by reading every process of the system (the fallback). BM_KeeperWhileModuleRuns runs "sleep 1" through the
// keeper and reports the keeper's share of a core while the module runs (keeper_cpu_percent),
// with and without the crowd. BM_StartThroughKeeper and BM_StartDirectly time a module start:
// "true" run through the keeper (runvane's way) against a plain fork, exec and wait.
//
//   bench_runvane_keeper [--benchmark_filter=...]
//
// Run it on an otherwise quiet machine: the crowd is 1,500 processes of this user.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "runvane/ProcessTree.h"
#include "runvane/ProgramRunner.h"

namespace {

constexpr int kCrowdSize = 1500;

// Waits forever, killed when the parent dies (or at once when it died before).
[[noreturn]] void IdleUntilParentDies(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    for (;;)
        pause();
}

// A process with count idle children (each killed when it dies), ended with the object, which
// reaps them all: this process is a subreaper, so the children come to it. Its children are
// below it, none below the benchmark's other processes.
class IdleTree
{
public:
    explicit IdleTree(int count)
    {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        const pid_t benchmark = getpid();
        m_pid = fork();
        if (m_pid < 0)
            std::abort();
        if (m_pid == 0) {
            const pid_t root = getpid();
            for (int i = 0; i < count; ++i)
                if (fork() == 0)
                    IdleUntilParentDies(root);
            IdleUntilParentDies(benchmark);
        }
        // Every child started: the root's children are all there to be seen.
        while (Children() < count)
            usleep(1000);
    }
    ~IdleTree()
    {
        const size_t count = ProcessesBelow(m_pid, m_below, kCrowdSize + 1);
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        for (size_t i = 0; i < count; ++i)
            waitpid(m_below[i].pid, nullptr, 0);
    }
    IdleTree(const IdleTree&) = delete;
    IdleTree& operator=(const IdleTree&) = delete;

    pid_t Pid() const { return m_pid; }

private:
    int Children() const
    {
        return static_cast<int>(ProcessesBelow(m_pid, m_below, kCrowdSize + 1));
    }

    mutable TreeProcess m_below[kCrowdSize + 1];
    pid_t m_pid = 0;
};

long ChildrenCpuMicroseconds()
{
    struct rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

void BM_KeeperScan(benchmark::State& state)
{
    const IdleTree crowd(static_cast<int>(state.range(0)));
    const IdleTree module(3);
    const TreeListing listing =
        state.range(1) == 0 ? TreeListing::ChildrenLists : TreeListing::WholeSystem;
    TreeProcess found[16];
    for (auto _ : state)
        if (ProcessesBelow(module.Pid(), found, 16, listing) != 3)
            std::abort();
    state.SetLabel(std::to_string(state.range(0)) + " other processes, " +
                   (state.range(1) == 0 ? "children lists" : "whole system"));
}

void BM_KeeperWhileModuleRuns(benchmark::State& state)
{
    const IdleTree crowd(static_cast<int>(state.range(0)));
    double cpuPercent = 0;
    for (auto _ : state) {
        const long cpuBefore = ChildrenCpuMicroseconds();
        const auto start = std::chrono::steady_clock::now();
        if (!StartAndWait("sleep", {"sleep", "1"}).Succeeded())
            std::abort();
        const std::chrono::duration<double, std::micro> wall =
            std::chrono::steady_clock::now() - start;
        cpuPercent +=
            100.0 * static_cast<double>(ChildrenCpuMicroseconds() - cpuBefore) / wall.count();
    }
    state.counters["keeper_cpu_percent"] = cpuPercent / static_cast<double>(state.iterations());
    state.SetLabel(std::to_string(state.range(0)) + " other processes");
}

void BM_StartThroughKeeper(benchmark::State& state)
{
    const IdleTree crowd(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!StartAndWait("/bin/true", {"true"}).Succeeded())
            std::abort();
    state.SetLabel(std::to_string(state.range(0)) + " other processes");
}

void BM_StartDirectly(benchmark::State& state)
{
    const IdleTree crowd(static_cast<int>(state.range(0)));
    char program[] = "/bin/true";
    char* const argv[] = {program, nullptr};
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            execv(program, argv);
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || status != 0)
            std::abort();
    }
    state.SetLabel(std::to_string(state.range(0)) + " other processes");
}

BENCHMARK(BM_KeeperScan)->ArgsProduct({{0, kCrowdSize}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeeperWhileModuleRuns)
    ->Arg(0)
    ->Arg(kCrowdSize)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StartThroughKeeper)
    ->Arg(0)
    ->Arg(kCrowdSize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StartDirectly)->Arg(0)->Arg(kCrowdSize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
