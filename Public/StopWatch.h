// Processor-time stop-watch used to time training steps.
#ifndef PUBLIC_STOPWATCH_H
#define PUBLIC_STOPWATCH_H

#include <ctime>

// Accumulates processor seconds over start-stop intervals. Starting a running watch or
// stopping a stopped one is a programming error (assertion).
class StopWatch
{
public:
    StopWatch() { Reset(); }
    explicit StopWatch(bool start);

    // 0 seconds, not running.
    void Reset();
    void Start();
    void Stop();
    // Accumulated seconds; reading a running watch stops it first, so a caller that goes on
    // timing calls Start() again.
    double Elapsed();

private:
    bool running = false;
    clock_t start = 0;
    double seconds = 0.0;
};

#endif
