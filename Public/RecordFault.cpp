/*
 * Collectors form a per-thread stack through m_outer: each constructor pushes itself, and each
 * destructor restores the collector it shadowed, so collectors must end in reverse order of
 * creation. A fault goes to the top collector, which keeps only the first one it receives, or to
 * standard error when there is none.
 */
#include "Public/RecordFault.h"

#include <cstdio>

namespace {

thread_local RecordFaultCollector* t_collector = nullptr;

}  // namespace

RecordFaultCollector::RecordFaultCollector() : m_outer(t_collector)
{
    t_collector = this;
}

RecordFaultCollector::~RecordFaultCollector()
{
    t_collector = m_outer;
}

void ReportRecordFault(const std::string& reason)
{
    if (t_collector == nullptr) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return;
    }
    if (!t_collector->m_noted) {
        t_collector->m_noted = true;
        t_collector->m_first = reason;
    }
}
