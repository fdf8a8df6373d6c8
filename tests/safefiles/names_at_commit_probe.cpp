// A run's commit as the programs make it, for the allocation-failure test of the names read again
// at the commit (names_at_commit_probe_test.py): in the folder given, the outputs o.img and o.hdr
// (relative names, as a user gives them) are noted as checked, written and put in place
// together. A line "committing" marks where the commit starts; memory running out ends it at
// the top with "probe: out of memory" on standard error and status 1, as in every program.
#include <unistd.h>

#include <cstdio>
#include <new>

#include "safefiles/CheckedNames.h"
#include "safefiles/FileSet.h"
#include "safefiles/NameReading.h"
#include "safefiles/WriteFile.h"

namespace {

int WriteOutputs()
{
    safefiles::NamesCheckedForRun names;
    for (const char* name : {"o.img", "o.hdr"})
        safefiles::NoteOutputChecked(safefiles::ReadName(name));
    std::fputs("committing\n", stdout);
    std::fflush(stdout);
    safefiles::CommitTogether together;
    safefiles::FileSet pair;
    for (const char* name : {"o.img", "o.hdr"})
        if (!safefiles::WriteMember(pair, name,
                                    [](std::FILE* out) { return std::fputs("new", out) >= 0; }))
            return 1;
    return pair.Commit() && together.Commit() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: names_at_commit_probe FOLDER\n");
        return 2;
    }
    try {
        return WriteOutputs();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "probe: out of memory\n");
        return 1;
    }
}
