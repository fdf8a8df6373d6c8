// Why a record read from a stream was refused, reported once: on standard error by default, or
// kept for the reader of a whole file, which names the file and the reason in its one line.
#ifndef PUBLIC_RECORDFAULT_H
#define PUBLIC_RECORDFAULT_H

#include <string>

// Reports why a record cannot be read ("Matrix record: truncated or oversized record"): kept
// by the innermost RecordFaultCollector of this thread when one is alive (only its first
// fault), else printed as a line on standard error.
void ReportRecordFault(const std::string& reason);

// While alive, keeps the first record fault reported on this thread instead of printing it.
class RecordFaultCollector
{
public:
    RecordFaultCollector();
    ~RecordFaultCollector();
    RecordFaultCollector(const RecordFaultCollector&) = delete;
    RecordFaultCollector& operator=(const RecordFaultCollector&) = delete;

    // The first fault reported since construction; empty when none was.
    const std::string& First() const { return m_first; }

private:
    friend void ReportRecordFault(const std::string& reason);
    std::string m_first;
    bool m_noted = false;
    RecordFaultCollector* m_outer;
};

#endif
