// The commit record a file set leaves beside a user's files while it puts them in place: a
// later run reads every such record it finds in the folder it writes into. A record that reads
// must write back to the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "safefiles/CommitRecord.h"

namespace {

void WriteSeeds(const std::string& dir)
{
    safefiles::CommitRecord record;
    record.placing = "/data/out/.o.img.set-12-3";
    record.records = {"/data/out/.o.img.rec-12-1", "/data/g/.g.img.rec-12-2"};
    record.files = {{"/data/out/o.img", "/data/out/.o.img.keep-12-4", "/data/out/.o.part-12-0.img",
                     "2049:131:4096:1700000000.5"},
                    {"/data/g/g.img", "", "/data/g/.g.part-12-1.img", "2049:132:348:1700000000.7"}};
    const std::string bytes = safefiles::EncodeRecord(record);
    FILE* file = std::fopen((dir + "/record").c_str(), "wb");
    if (file == nullptr)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_support::TakeInput(".o.img.rec-1-1", data, size);
    safefiles::CommitRecord record;
    if (safefiles::ReadRecord(path, record) &&
        safefiles::EncodeRecord(record) != std::string(reinterpret_cast<const char*>(data), size))
        std::abort();
    return 0;
}
