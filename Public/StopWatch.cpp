/*
 * Sums processor time from clock() over Start-Stop intervals, converting ticks with
 * CLOCKS_PER_SEC; Elapsed stops a running watch before returning the sum.
 */
#include "Public/StopWatch.h"

#include <cassert>

StopWatch::StopWatch(bool startNow)
{
    Reset();
    if (startNow)
        Start();
}

void StopWatch::Reset()
{
    seconds = 0.0;
    running = false;
}

void StopWatch::Start()
{
    assert(!running);
    running = true;
    start = clock();
}

void StopWatch::Stop()
{
    seconds += static_cast<double>(clock() - start) / static_cast<double>(CLOCKS_PER_SEC);
    assert(running);
    running = false;
}

double StopWatch::Elapsed()
{
    if (running)
        Stop();
    return seconds;
}
