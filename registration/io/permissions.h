// The permission test of the file probes: owner, supplementary-group and other bits against
// the process's cached identity. The superuser gets no exception.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include "registration/rgl_types.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace rgl_detail {

// The process's identity as one probe caches it: a zero user or count is fetched again.
struct IdentityCache
{
    static constexpr int kMaxGroups = 65536;
    uid_t user = 0;
    gid_t group[kMaxGroups] = {};
    int count = 0;
};

// Which bits a probe tests and the codes it gives when the deciding bit is clear.
struct PermissionRule
{
    mode_t owner_bit;
    mode_t group_bit;
    mode_t other_bit;
    RGL_Error owner_code;
    RGL_Error group_code;
    RGL_Error other_code;
};

RGL_Error check_permissions(IdentityCache& cache, const PermissionRule& rule,
                            const struct stat& buf);

}  // namespace rgl_detail
