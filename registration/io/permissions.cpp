// The permission test shared by the read and write probes (each with its own cache).
#include "io/permissions.h"

#include <unistd.h>

RGL_Error rgl_detail::check_permissions(IdentityCache& cache, const PermissionRule& rule,
                                        const struct stat& buf)
{
    if (cache.user == 0)
        cache.user = geteuid();
    if (buf.st_uid == cache.user)
        return (buf.st_mode & rule.owner_bit) ? 0 : rule.owner_code;
    if (cache.count == 0)
        cache.count = getgroups(IdentityCache::kMaxGroups, cache.group);
    for (int i = 0; i < cache.count; ++i)
        if (buf.st_gid == cache.group[i])
            return (buf.st_mode & rule.group_bit) ? 0 : rule.group_code;
    return (buf.st_mode & rule.other_bit) ? 0 : rule.other_code;
}
