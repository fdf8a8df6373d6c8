/*
 * Prints a message on standard error when a list node can't be allocated, then exits with status
 * 1.
 */
#include "Public/LinkList.h"

#include <cstdio>
#include <cstdlib>

void ReportListNodeAllocationFailure()
{
    std::fprintf(stderr, "LinkList: memory allocation of a list node failed\n");
    std::exit(1);
}
