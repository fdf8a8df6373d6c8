// Walks a folder tree the library's ways, for tests that run it with a small stack:
//   folder_tree_walker remove FOLDER     removes it (status 0 when it went)
//   folder_tree_walker visit FOLDER      visits every entry it can reach (status 0)
//   folder_tree_walker interrupt FOLDER  registers it to go whole, then raises SIGTERM
#include <fcntl.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "safefiles/FolderEntries.h"
#include "safefiles/InterruptRegistry.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    const char* folder = argv[2];
    if (mode == "remove") {
        const int error = safefiles::RemoveFolderTree(AT_FDCWD, folder);
        if (error != 0)
            std::printf("%s\n", std::strerror(error));
        return error == 0 ? 0 : 1;
    }
    if (mode == "visit") {
        long entries = 0;
        safefiles::VisitFolderTree(folder, [&entries](const std::string&) {
            ++entries;
            return true;
        });
        std::printf("%ld entries\n", entries);
        return 0;
    }
    if (mode == "interrupt") {
        safefiles::InterruptHandlers handlers;
        safefiles::SetInterruptReport("walker");
        safefiles::RegisterForInterrupt(safefiles::OnInterrupt::RemoveWholeFolder, folder);
        raise(SIGTERM);
        return 3;
    }
    return 2;
}
