// Checks made before a run computes anything: every refusal prints its message on standard error
// and the caller ends with status 1 before the temporary directory is made.
#ifndef QUADREL_RUN_CHECKS_H
#define QUADREL_RUN_CHECKS_H

// Internal header: quadrel_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_QUADREL_INTERNALS
#error "internal header of the quadrel library: use its public headers instead"
// Puts the atlas labels (loaded by loadInputs) on the atlas brain's grid and the mask, when one is
// named, on the subject's, each placed in the world by its own header (putOnGridOf): rearranged
// where a file stores that grid with its axes in another order or reversed, refused (false after
// one line naming both files and how their placements differ) where the grids are not one.
bool inputsOnOneGrid(Quadrel09& run, const std::string& subjectFile, const Vol3DBase& subject,
                     const std::string& maskFile, Vol3D<unsigned char>& mask);

#endif

#include <memory>
#include <string>
#include <vector>

#include "vol3d/vol3d.h"

class Quadrel09;

// A file named on the command line and the option that named it ("-o", "--atlas", ...).
struct NamedFile
{
    std::string option;
    std::string name;
};

// Outputs (volume names, or transform files with `volume` false): no two write one file (a link,
// dangling or not, counts as where it points), and every file they write is followed without a
// loop to a name of the format its name says, lies in an existing writable directory and, when
// it exists, is a regular file (not a directory, FIFO or device), with no lock file beside it
// that would block it (safefiles::WhyLockFileBlocks), and no name that is, or leads through
// links to, a name of the writers' own shapes (safefiles::WhyMachineryName); the two files of
// a volume pair lead into one pair. Where each file's name leads is noted for the commit
// (safefiles/CheckedNames.h).
bool outputsWritable(const std::vector<NamedFile>& volumeOutputs,
                     const std::vector<NamedFile>& fileOutputs);

// No volume output's header is also the header of an existing image the run does not write
// (safefiles::WhyHeaderBelongsToAnotherImage: -o m.img.gz beside a user's m.img, -o m.img beside
// m.img.gz, in the header's letter case): that image would be left with a header written for
// other data. False after a message naming both.
bool headersServeTheirOwnImages(const std::vector<NamedFile>& volumeOutputs,
                                const std::vector<NamedFile>& fileOutputs);

// No output writes over a file of an input volume (compared by resolved path and by file
// identity, so links and the two files of an Analyze pair count).
bool outputsSpareInputs(const std::vector<NamedFile>& volumeOutputs,
                        const std::vector<NamedFile>& fileOutputs,
                        const std::vector<NamedFile>& inputs);

// Every input is the one volume its name says (safefiles/NameReading.h): the name given exists
// and is followed without a loop to a file (a link that leads nowhere is named with where it
// leads), no link on the way leads to a name of another format (a name that says none, a
// content store's key, is read as the name given says), each file of a pair is read where its
// own links lead (two folders, two stems), and its header serves no second existing image
// (m.hdr of m.img and m.img.gz); and no input names a FIFO, device or folder (nor its Analyze
// partner): such a file
// is refused before anything opens it, since reading one may wait forever. A missing partner
// is left to the readers, which report it. Each file read is noted (safefiles/
// CheckedNames.h): no sweep of the run removes it.
bool inputsAreFiles(const std::vector<NamedFile>& inputs);

// No file an input is read from has the shape of a name the writing of the outputs makes beside
// them (a temporary, lock file, kept copy, record or mark of an output): the run would take it
// for its own and remove it. False after a message naming both.
bool inputsAreNotOutputsMachinery(const std::vector<NamedFile>& volumeOutputs,
                                  const std::vector<NamedFile>& fileOutputs,
                                  const std::vector<NamedFile>& inputs);

// A directory given for the temporary files exists and is writable.
bool temporaryDirectoryUsable(const std::string& directory);

// The temporary files the registration records in its transforms, in the run's temporary
// directory (made in run.tempDirectoryBase), have names that its records can hold; otherwise
// prints which option gave the directory and the limit, and returns false.
bool temporaryNamesFit(const Quadrel09& run, const std::string& option);

// Fewest voxels along each axis of a subject that the registration can work with.
constexpr int kFewestVoxelsPerAxis = 8;

// Reads and checks every input: the subject (numbers, large enough, something to register),
// the mask when one is named (any voxel type; inside where not 0), the atlas brain (numbers,
// something to register) and the atlas labels (numbers, a voxel that holds a label 1 to 255
// as it is copied, every value a whole number from 0 to 255). The atlas volumes stay in `run`
// for the copying steps. False after the one line of the first problem.
bool loadInputs(const std::string& subjectFile, const std::string& maskFile, Quadrel09& run,
                std::unique_ptr<Vol3DBase>& subject, Vol3D<unsigned char>& mask);

// Puts the atlas labels (loaded by loadInputs) on the atlas brain's grid and the mask, when one is
// named, on the subject's, each placed in the world by its own header (putOnGridOf): rearranged
// where a file stores that grid with its axes in another order or reversed, refused (false after
// one line naming both files and how their placements differ) where the grids are not one.
bool inputsOnOneGrid(Quadrel09& run, const std::string& subjectFile, const Vol3DBase& subject,
                     const std::string& maskFile, Vol3D<unsigned char>& mask);

#endif
