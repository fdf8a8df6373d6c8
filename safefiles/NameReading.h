// The one reading of a name a run reads or writes, used by every program: what the name's final
// component says its file is (one rule of extensions, letter case and ".gz"), the files of a
// volume pair it stands for, where it leads (its links followed hop by hop) and what is there.
// Every check of names (roles, inputs against outputs, machinery names, shared headers, blanks
// and backslashes) works on it, so one name gets one answer in every program and role.
#ifndef SAFEFILES_NAMEREADING_H
#define SAFEFILES_NAMEREADING_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "safefiles/PathIdentity.h"

namespace safefiles {

// How a name given is used.
enum class NameUse { File, Folder };

// What a name's final component says its file is: the extension after its last '.' (before a
// final ".gz"), in lower case ("" when there is none), and whether ".gz" follows it. Letter
// case never matters: s.IMG is an Analyze image as s.img is.
struct NameFormat
{
    std::string extension;
    bool compressed = false;

    bool operator==(const NameFormat& other) const
    {
        return extension == other.extension && compressed == other.compressed;
    }
    bool operator!=(const NameFormat& other) const { return !(*this == other); }
};
NameFormat FormatOfName(const std::string& path);

// The name as written for messages: ".img.gz", ".nii", "" for none.
std::string Spelled(const NameFormat& format);

// Why a name, as given, cannot mean the one file (or folder) it names; "" when it can. Refused:
// an empty name, a file name ending in '/' or '.', a backslash (the name handling makes it a
// folder separator), blanks at the start or end of a folder's or file's name or before the
// extension (the name handling drops them), a file name without a base name before its
// extension (".img"), a file name that is only a format's extension ("img", "nii.gz"), and a
// ".gz" name that does not say what it compresses ("x.gz", "x.hdr.gz": only x.img.gz,
// x.nii.gz and x.duff.gz are compressed volumes).
std::string WhyNameNotAsGiven(const std::string& name, NameUse use);
// The same without the first two (an empty name, a file name ending in '/'), for names whose
// trailing '/' a caller has looked at: trailing '/' are not looked at.
std::string WhyNameWouldChange(const std::string& name, NameUse use);

// Where a name leads and what is there, read at one moment.
struct NameReading
{
    std::string given;
    // The name given, then where each symbolic link on the way points (a relative target taken
    // from the link's folder), up to the first name that is no link.
    std::vector<std::string> hops;
    // The last hop as an absolute path with "." and ".." folded and its folders' links resolved:
    // the name a write of the name goes to, and the one a read opens.
    std::string leadsTo;
    // "" when the links could be followed; otherwise why not, naming the name: a loop ("o.nii is
    // a link loop, which leads to no file: o.nii -> o2.nii -> o.nii", a loop among the folders
    // on the way included), more links than the system follows, or a link that cannot be read.
    std::string why;
    // The error of a name that could not be looked up or resolved for another reason (EACCES:
    // a folder on the way that may not be searched), 0 otherwise: such a name is not known to
    // be missing, and `leadsTo` is not known to be where it leads. Memory running out is never
    // such an error: ReadName throws std::bad_alloc.
    int error = 0;
    FileKind kind = FileKind::Missing;  // what is at leadsTo
    dev_t device = 0;                   // its identity, when it exists
    ino_t inode = 0;

    bool IsLink() const { return hops.size() > 1; }
    bool Exists() const { return kind != FileKind::Missing; }
    // Known to be missing: nothing at the name, and no link on the way to it.
    bool Missing() const { return why.empty() && error == 0 && !IsLink() && !Exists(); }
    // A link whose end is missing: the name exists, but leads nowhere.
    bool LeadsNowhere() const { return why.empty() && error == 0 && IsLink() && !Exists(); }
    // The same existing file (device and inode) as the other reading's.
    bool SameFileAs(const NameReading& other) const;
};
NameReading ReadName(const std::string& name);

// The files a volume name stands for: for an Analyze name (x.img, x.hdr, x.img.gz, in any
// letter case) its image and its header, the header in the image's letter case (x.IMG: x.HDR;
// x.img.gz: x.hdr); for any other name the name itself as `image` and no header.
struct VolumeFiles
{
    std::string image;
    std::string header;  // "" for a one-file format
};
VolumeFiles VolumeFilesOf(const std::string& name);

// Whether the name says an Analyze file read uncompressed (x.img or x.hdr, in any letter case).
bool IsAnalyzeName(const std::string& name);

// The Analyze pairs that names (a folder's entries) stand for: each name that says an
// uncompressed Analyze file stands for the pair VolumeFilesOf gives (S.IMG and S.HDR for
// either), each pair once with which of its two names were among the names. A folder listed
// this way reads s.img, S.IMG and x.Img as the programs read them. An image without its header
// and a header without its image of one stem in two letter cases (S.IMG and S.hdr) are one
// entry, the image's pair with that header as headerInAnotherCase: the programs read neither
// with the other, and the two are named together rather than as two pairs. The pairs come in
// the order of their image names (or header names), then those without one, in the order of
// the other.
enum class PairOrder { ByImage, ByHeader };
struct ListedPair
{
    VolumeFiles files;
    bool imageListed = false;
    bool headerListed = false;
    std::string headerInAnotherCase;  // "S.hdr" beside S.IMG; "" for none

    bool Complete() const { return imageListed && headerListed; }
};
std::vector<ListedPair> AnalyzePairsAmong(const std::vector<std::string>& names, PairOrder order);

// Why an entry with a header in another letter case is no volume: "its header is S.HDR, in the
// image's letter case, and S.hdr beside it is no header of it"; "" for any other entry.
std::string WhyCasesMakeNoPair(const ListedPair& pair);

// Why the name could not be followed to where it leads (reading.error: "o.img cannot be
// followed to where it leads: Permission denied"); "" when it could, or when reading.why says
// why not. A name that cannot be resolved is never judged by its spelling.
std::string WhyNotResolved(const NameReading& reading);

// Why a name leads nowhere ("in.img leads to /d/gone.img, which does not exist"); "" unless
// reading.LeadsNowhere(). A name that exists is never read as missing.
std::string WhyLeadsNowhere(const NameReading& reading);

// "" when the name leads to a name of its own format (extension and compression, in any letter
// case); otherwise why, naming both ("m.img leads to /d/m.img.gz, a name of another format
// (.img.gz); the data would be written or read as another format than the name says").
std::string WhyFormatChangesOnTheWay(const NameReading& reading);

// For a name a run reads: "" when its links lead to a name of its own format or to a name
// that says no format at all (a content store's key such as objs/SHA256-s1--ab12...: the data
// is read as the name given says); otherwise why, as WhyFormatChangesOnTheWay says it (a name
// that says another format, .img.gz for .img, .hdr for .img).
std::string WhyInputFormatChangesOnTheWay(const NameReading& reading);

// For the names a run writes: "" when the two files of a volume pair lead into one pair: the
// header leads to the header of the image's end (one folder, one stem, the pair's letter
// case); otherwise why, naming both places ("the image o.img leads to /d/other/real.img but its
// header o.hdr to /d/o.hdr; the two files of a pair must lead into one pair"). A write through
// one half would otherwise split a user's pair. An input's halves are each read where their
// own links lead, wherever that is (a content store keeps them in two folders, two stems).
std::string WhyPairSplits(const NameReading& image, const NameReading& header);

// "" unless the Analyze header serves more than one existing image (m.hdr: m.img and
// m.img.gz, FormatNames' ImagesOfHeader; a file without a volume extension counts only as
// `imageRead`, the image the run itself reads with the header): which one it describes cannot
// be told. Otherwise why, naming the header and both images.
std::string WhyHeaderServesTwoImages(const std::string& header,
                                     const std::string& imageRead = std::string());

// Why the files of an input volume (its image, and its header: "" for a one-file format)
// cannot be read as the one volume its name says: a file whose links cannot be followed or lead
// to a name of another format (WhyInputFormatChangesOnTheWay), or a header that serves two
// images; "" when they can. Each half is read where its own links lead.
std::string WhyInputNotOneVolume(const std::string& image, const std::string& header);

// "" unless a name of the input's reading (the name given or a name its links lead through)
// has the shape of a name the writing of `outputs` makes beside them (a lock file, temporary,
// kept earlier file, record or mark: safefiles/NameShapes.h): a sweep or a release of this
// run would take the input for its own. Otherwise why, naming the input, the name and the
// output.
std::string WhyInputHasAnOutputsMachineryShape(const NameReading& input,
                                               const std::vector<NameReading>& outputs);

}  // namespace safefiles

#endif
