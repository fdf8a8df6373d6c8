// The processes below one process, as the keeper finds and signals them: through the children
// lists of the tree's own processes, and by reading every process of the system (kernels
// without those lists), which must find the same processes.
#include "runvane/ProcessTree.h"

#include "RunvanePipeline.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

using runvane_test::pipeline::WaitForEnd;

namespace {

// The processes of a small tree below a child of the test, as that child reported them.
struct SmallTree
{
    pid_t root = 0;
    pid_t fromThread = 0;  // a child started by a second thread of the root
    pid_t middle = 0;      // a child of the root with a child of its own
    pid_t grandchild = 0;  // the middle one's child
    pid_t zombie = 0;      // a child that ended and was not reaped
};

// Sends the role and the process id of the caller's new child through fd, in one write.
void SendPid(int fd, int role, pid_t pid)
{
    const int record[2] = {role, static_cast<int>(pid)};
    if (write(fd, record, sizeof record) != static_cast<ssize_t>(sizeof record))
        _exit(3);
}

// Forks a child that waits, killed when the forking thread ends; its id in the parent.
pid_t ForkIdle()
{
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;)
            pause();
    }
    return pid;
}

int g_reportFd = -1;

void* ForkFromThread(void*)
{
    SendPid(g_reportFd, 0, ForkIdle());
    for (;;)
        pause();
}

[[noreturn]] void BuildTreeInChild(int reportFd)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    g_reportFd = reportFd;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, ForkFromThread, nullptr) != 0)
        _exit(3);
    const pid_t middle = fork();
    if (middle == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        SendPid(reportFd, 2, ForkIdle());
        for (;;)
            pause();
    }
    SendPid(reportFd, 1, middle);
    const pid_t zombie = fork();
    if (zombie == 0)
        _exit(0);
    SendPid(reportFd, 3, zombie);
    for (;;)
        pause();
}

// Starts the tree; its processes once each has reported.
SmallTree StartSmallTree()
{
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    SmallTree tree;
    tree.root = fork();
    if (tree.root == 0)
        BuildTreeInChild(report[1]);
    close(report[1]);
    pid_t* roles[] = {&tree.fromThread, &tree.middle, &tree.grandchild, &tree.zombie};
    for (int i = 0; i < 4; ++i) {
        int record[2] = {};
        EXPECT_EQ(read(report[0], record, sizeof record), static_cast<ssize_t>(sizeof record));
        if (record[0] >= 0 && record[0] < 4)
            *roles[record[0]] = record[1];
    }
    close(report[0]);
    return tree;
}

void EndSmallTree(const SmallTree& tree)
{
    for (pid_t pid : {tree.fromThread, tree.middle, tree.grandchild})
        kill(pid, SIGKILL);
    kill(tree.root, SIGKILL);
    waitpid(tree.root, nullptr, 0);
}

// The state /proc shows for pid ('?' when it cannot be read).
char StateOf(pid_t pid)
{
    char text[512] = {};
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat)
        return '?';
    const size_t got = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    const std::string line(text, got);
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : '?';
}

// Waits until pid shows state (with the tests' patience).
bool ShowsState(pid_t pid, char state)
{
    return testsupport::WaitUntil([pid, state] { return StateOf(pid) == state; });
}

std::map<pid_t, char> Listed(pid_t root, TreeListing listing, size_t capacity = 64)
{
    TreeProcess found[64];
    const size_t count = ProcessesBelow(root, found, capacity, listing);
    std::map<pid_t, char> listed;
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(listed.emplace(found[i].pid, found[i].state).second)
            << "process " << found[i].pid << " listed twice";
    return listed;
}

const char* NameOf(TreeListing listing)
{
    return listing == TreeListing::ChildrenLists ? "children lists" : "whole system";
}

}  // namespace

// Both ways find every process below the root and nothing else, with its state: a child that
// a second thread started, a grandchild, a stopped child, a zombie.
TEST(ProcessTree, BothListingsFindTheWholeTreeWithStates)
{
    const SmallTree tree = StartSmallTree();
    ASSERT_EQ(kill(tree.middle, SIGSTOP), 0);
    ASSERT_TRUE(ShowsState(tree.middle, 'T'));
    ASSERT_TRUE(ShowsState(tree.zombie, 'Z'));
    for (TreeListing listing : {TreeListing::ChildrenLists, TreeListing::WholeSystem}) {
        SCOPED_TRACE(NameOf(listing));
        const std::map<pid_t, char> listed = Listed(tree.root, listing);
        EXPECT_EQ(listed.size(), 4u);
        for (pid_t pid : {tree.fromThread, tree.middle, tree.grandchild, tree.zombie})
            EXPECT_EQ(listed.count(pid), 1u) << "process " << pid << " not listed";
        EXPECT_EQ(listed.count(tree.root), 0u);
        EXPECT_EQ(listed.count(getpid()), 0u);
        if (listed.count(tree.middle) != 0 && listed.count(tree.zombie) != 0) {
            EXPECT_EQ(listed.at(tree.middle), 'T');
            EXPECT_EQ(listed.at(tree.zombie), 'Z');
        }
        // No room for more: as many as there is room for, each one of the tree.
        const std::map<pid_t, char> two = Listed(tree.root, listing, 2);
        EXPECT_EQ(two.size(), 2u);
        for (const auto& [pid, state] : two)
            EXPECT_EQ(listed.count(pid), 1u) << "process " << pid << " is not of the tree";
        // A process without children, a zombie, and an id no process has have nothing below.
        EXPECT_TRUE(Listed(tree.grandchild, listing).empty());
        EXPECT_TRUE(Listed(tree.zombie, listing).empty());
        EXPECT_TRUE(Listed(2147483647, listing).empty());
    }
    EndSmallTree(tree);
}

// Every process below the root gets the signal, a stopped one too; the root itself does not.
TEST(ProcessTree, SignalReachesEveryProcessBelowTheRootOnly)
{
    const SmallTree tree = StartSmallTree();
    ASSERT_EQ(kill(tree.middle, SIGSTOP), 0);
    ASSERT_TRUE(ShowsState(tree.middle, 'T'));
    SignalProcessesBelow(tree.root, SIGTERM);
    for (pid_t pid : {tree.fromThread, tree.middle, tree.grandchild})
        EXPECT_TRUE(WaitForEnd(pid)) << "process " << pid << " lives";
    EXPECT_EQ(kill(tree.root, 0), 0);
    EXPECT_NE(StateOf(tree.root), 'Z');
    EndSmallTree(tree);
}
