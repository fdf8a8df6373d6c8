// Files written through safefiles temporaries; see safe_write.h.
#include "io/safe_write.h"

#include "safefiles/WriteFile.h"

namespace rgl_detail {

namespace {

// A payload that notes whether it ran and how it ended.
class WatchedPayload
{
public:
    explicit WatchedPayload(const Payload& payload) : m_payload(payload) {}

    bool operator()(std::FILE* out)
    {
        m_ran = true;
        m_succeeded = m_payload(out);
        return m_succeeded;
    }

    // The end of a write that safefiles reports as `done` or not.
    WriteEnd end(bool done) const
    {
        if (done)
            return WriteEnd::written;
        if (!m_ran)
            return WriteEnd::not_created;
        return m_succeeded ? WriteEnd::not_completed : WriteEnd::payload_failed;
    }

private:
    const Payload& m_payload;
    bool m_ran = false;
    bool m_succeeded = false;
};

}  // namespace

WriteEnd write_member(safefiles::FileSet& files, const std::string& name, const Payload& payload)
{
    WatchedPayload watched(payload);
    return watched.end(safefiles::WriteMember(files, name, std::ref(watched)));
}

WriteEnd write_file(const std::string& name, const Payload& payload)
{
    safefiles::FileSet file;
    const WriteEnd end = write_member(file, name, payload);
    if (end != WriteEnd::written)
        return end;
    return file.Commit() ? WriteEnd::written : WriteEnd::not_placed;
}

}  // namespace rgl_detail
