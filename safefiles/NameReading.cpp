/*
 * Reads names the way every program reads them. It splits a file name's last component into a
 * lower-case extension and a ".gz" flag, refuses spellings the name handling would change, follows
 * links hop by hop with lstat and readlink, and groups a folder's entries into Analyze
 * image/header pairs. ReadName builds the NameReading that most checks here take. Each Why…
 * function returns "" when it finds nothing and a message otherwise, so callers can chain them and
 * keep the first non-empty answer.
 */
#include "safefiles/NameReading.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "safefiles/CheckedNames.h"
#include "safefiles/FormatNames.h"
#include "safefiles/NameShapes.h"

namespace safefiles {

namespace {

// The system's own limit of links followed in one name.
constexpr size_t kMostLinks = 40;

// The volume formats whose files are read or written compressed.
const char* const kCompressedFormats[] = {"img", "nii", "duff"};

// Each byte goes through unsigned char, so bytes above 127 never reach tolower as negative values.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// `lower` ("hdr") in the letter case of `model` ("IMG"), letter by letter.
std::string InCaseOf(std::string lower, const std::string& model)
{
    // Only positions both strings have are matched: "hdr" in the case of "IMG" gives "HDR", of
    // "Img" gives "Hdr"; letters of `lower` beyond `model` stay lower case.
    for (size_t i = 0; i < lower.size() && i < model.size(); ++i)
        if (std::isupper(static_cast<unsigned char>(model[i])))
            lower[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(lower[i])));
    return lower;
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The length of the name without a final ".gz" in any letter case.
size_t LengthWithoutGz(const std::string& name)
{
    // The dot > 0 test keeps a bare ".gz" whole (length 3); "x.GZ" gives 1.
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && Lower(name.substr(dot)) == ".gz" ? dot
                                                                                   : name.size();
}

bool StartsOrEndsWithBlank(const std::string& text)
{
    // Only the space character counts as a blank here.
    return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

// Why a ".gz" file name does not say what it compresses; "" when it does or is no ".gz" name.
std::string WhyGzipNameSaysNoFormat(const std::string& fileName)
{
    // An unchanged length means the name has no ".gz" ending, which this check leaves alone.
    const size_t length = LengthWithoutGz(fileName);
    if (length == fileName.size())
        return "";
    const std::string inner = fileName.substr(0, length);
    const size_t dot = inner.rfind('.');
    // "x.gz" (inner "x") and ".hdr.gz" (inner ".hdr", dot at 0) both say no format.
    if (dot == std::string::npos || dot == 0)
        return fileName + " does not say what it compresses; name the format before .gz (" + inner +
               ".img.gz or " + inner + ".nii.gz)";
    const std::string extension = Lower(inner.substr(dot + 1));
    // "x.hdr.gz" has inner extension "hdr", which is not in the list, so it is refused with the
    // advice to drop ".gz".
    for (const char* compressed : kCompressedFormats)
        if (extension == compressed)
            return "";
    return fileName + ": only images are read and written compressed (x.img.gz, x.nii.gz); " +
           "give the name without .gz";
}

// Why the file name (no folder part) would not mean its own file.
std::string WhyFileNameNotAsGiven(const std::string& fileName)
{
    // With no dot, substr(0, npos) keeps the whole name as base; base is empty only when the name
    // starts with its last dot (".img").
    const size_t dot = fileName.rfind('.');
    const std::string base = fileName.substr(0, dot);
    if (dot != std::string::npos && base.empty())
        return "a file name needs a base name before its extension (x.img, not .img)";
    // The base is checked as well as the whole name, so "x .img" (base "x ") is caught.
    if (StartsOrEndsWithBlank(base) || StartsOrEndsWithBlank(fileName))
        return "file names starting or ending with a blank, or with a blank before the "
               "extension, are not supported here";
    if (!fileName.empty() && fileName.back() == '.')
        return "a file name cannot end with '.'; give the extension after it (x.img, not x.)";
    // A name that is only a format word is reported before the ".gz" check runs.
    const std::string word = WhyOnlyAFormatWord(fileName);
    return word.empty() ? WhyGzipNameSaysNoFormat(fileName) : word;
}

FileKind KindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    return FileKind::Other;
}

// "a -> b -> c" of the hops.
std::string Chain(const std::vector<std::string>& hops)
{
    std::string chain;
    for (const std::string& hop : hops)
        chain += (chain.empty() ? "" : " -> ") + hop;
    return chain;
}

// Where the link at `link` points (a relative target taken from the link's folder); "" when it
// cannot be read.
std::string LinkTarget(const std::string& link)
{
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = readlink(link.c_str(), target.data(), PATH_MAX);
    // A failed read (-1) and an empty target both give "", which ReadName reports as an unreadable
    // link.
    if (length <= 0)
        return "";
    const std::string read(target.data(), static_cast<size_t>(length));
    const size_t slash = link.rfind('/');
    // An absolute target is kept; a relative one is joined to the link's folder ("d/l" pointing to
    // "t" gives "d/t"). A link named without a folder keeps its target as read.
    return read[0] == '/' || slash == std::string::npos ? read : link.substr(0, slash + 1) + read;
}

}  // namespace

NameFormat FormatOfName(const std::string& path)
{
    // For "/a/S.IMG.gz": name "S.IMG.gz", length 5, compressed true, inner "S.IMG", extension
    // "img". For ".img" the dot is at 0, so the extension stays "".
    const std::string name = FileNameOf(path);
    NameFormat format;
    const size_t length = LengthWithoutGz(name);
    format.compressed = length != name.size();
    const std::string inner = name.substr(0, length);
    const size_t dot = inner.rfind('.');
    if (dot != std::string::npos && dot > 0)
        format.extension = Lower(inner.substr(dot + 1));
    return format;
}

std::string Spelled(const NameFormat& format)
{
    // {"img", compressed} gives ".img.gz"; an empty extension that is compressed gives ".gz".
    std::string spelled = format.extension.empty() ? "" : "." + format.extension;
    return format.compressed ? spelled + ".gz" : spelled;
}

std::string WhyNameWouldChange(const std::string& name, NameUse use)
{
    const bool isFile = use == NameUse::File;
    // The backslash test covers the whole name, folders included.
    if (name.find('\\') != std::string::npos)
        return isFile ? "file names holding '\\' are not supported here"
                      : "folder names holding '\\' are not supported here";
    std::string path = name;
    // Trailing slashes are dropped, but a lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // For a folder, the whole path is the folder part; for a file, the part before its last slash.
    const size_t slash = isFile ? path.rfind('/') : path.size();
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    // Only the first and last characters of the whole folder part are looked at.
    if (StartsOrEndsWithBlank(folder))
        return "folder names starting or ending with a blank are not supported here";
    if (!isFile)
        return "";
    return WhyFileNameNotAsGiven(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string WhyNameNotAsGiven(const std::string& name, NameUse use)
{
    const bool isFile = use == NameUse::File;
    // These two cases come first because WhyNameWouldChange strips trailing slashes and would let
    // them pass.
    if (name.empty())
        return isFile ? "an empty name names no file" : "an empty name names no folder";
    if (isFile && name.back() == '/')
        return "a file name cannot end with '/'";
    return WhyNameWouldChange(name, use);
}

bool NameReading::SameFileAs(const NameReading& other) const
{
    // Missing readings keep device and inode 0; the Exists tests keep two missing names from
    // counting as one file.
    return Exists() && other.Exists() && device == other.device && inode == other.inode;
}

NameReading ReadName(const std::string& name)
{
    NameReading reading;
    reading.given = name;
    // The name itself is the first hop, which is why IsLink tests for more than one hop.
    reading.hops.push_back(name);
    // Links are told apart by device and inode, not by spelling, so a loop reached through
    // differently spelled names is still found.
    std::vector<std::pair<dev_t, ino_t>> linksPassed;
    while (true) {
        const std::string current = reading.hops.back();
        struct stat info = {};
        // lstat looks at the link itself and does not follow it; only the folders on the way are
        // followed, which is where an ELOOP comes from.
        if (lstat(current.c_str(), &info) != 0) {
            // ENOENT and ENOTDIR leave the reading known missing (no why, no error, kind Missing).
            // Any other failure is kept in `error`.
            if (errno == ENOMEM)
                throw std::bad_alloc();  // memory ran out: not a name that cannot be followed
            if (errno == ELOOP)
                reading.why = name + " cannot be followed: a folder on its way is a link loop";
            else if (errno != ENOENT && errno != ENOTDIR)
                reading.error = errno;
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            reading.kind = KindOfMode(info.st_mode);
            reading.device = info.st_dev;
            reading.inode = info.st_ino;
            break;
        }
        const std::pair<dev_t, ino_t> link(info.st_dev, info.st_ino);
        bool again = false;
        for (const auto& passed : linksPassed)
            again = again || passed == link;
        if (again) {
            reading.why = name + " is a link loop, which leads to no file: " + Chain(reading.hops);
            break;
        }
        // After 40 links have been passed, the next link is refused rather than followed.
        if (linksPassed.size() >= kMostLinks) {
            reading.why = name + " leads through more than " + std::to_string(kMostLinks) +
                          " links, which the system does not follow";
            break;
        }
        linksPassed.push_back(link);
        // The target becomes the next hop, and the loop lstats it in turn.
        const std::string target = LinkTarget(current);
        if (target.empty()) {
            reading.why = name + " cannot be followed: its link " + current + " cannot be read";
            break;
        }
        reading.hops.push_back(target);
    }
    // leadsTo is resolved even after a failure, so it is always set; Resolve's error is recorded
    // only when neither `why` nor an lstat error is already there.
    const Resolution resolution = Resolve(reading.hops.back());
    reading.leadsTo = resolution.path.string();
    if (reading.why.empty() && reading.error == 0)
        reading.error = resolution.error;
    return reading;
}

VolumeFiles VolumeFilesOf(const std::string& name)
{
    // "d/S.IMG" gives written "IMG" and base "d/S.", so {"d/S.IMG", "d/S.HDR"}. "x.img.gz" gives
    // {"x.img.gz", "x.hdr"}. "x.hdr.gz" matches neither branch and is taken as a one-file name.
    const NameFormat format = FormatOfName(name);
    const std::string inner = name.substr(0, LengthWithoutGz(name));
    const size_t dot = inner.rfind('.');
    const std::string written = dot == std::string::npos ? "" : inner.substr(dot + 1);
    const std::string base = inner.substr(0, dot == std::string::npos ? inner.size() : dot + 1);
    if (format.extension == "img")
        return {name, base + InCaseOf("hdr", written)};
    if (format.extension == "hdr" && !format.compressed)
        return {base + InCaseOf("img", written), name};
    return {name, ""};
}

std::string WhyNotResolved(const NameReading& reading)
{
    // A reading with a `why` is left to that message; only an `error` gives text here.
    if (!reading.why.empty() || reading.error == 0)
        return "";
    return reading.given + " cannot be followed to where it leads: " + std::strerror(reading.error);
}

bool IsAnalyzeName(const std::string& name)
{
    const NameFormat format = FormatOfName(name);
    return !format.compressed && (format.extension == "img" || format.extension == "hdr");
}

namespace {

bool ImageAlone(const ListedPair& pair)
{
    // An image that already holds a header in another case is no longer alone, so it is never
    // joined a second time.
    return pair.imageListed && !pair.headerListed && pair.headerInAnotherCase.empty();
}

bool HeaderAlone(const ListedPair& pair)
{
    return pair.headerListed && !pair.imageListed;
}

// The name before its extension, byte for byte ("S" of "S.IMG").
std::string StemOf(const std::string& name)
{
    // With no dot the whole name is the stem; the comparison is byte for byte, so "S" and "s"
    // differ.
    return name.substr(0, name.rfind('.'));
}

// Makes each image without its header and a header without its image of the same stem (S.IMG
// and S.hdr) one entry, where the first of the two stood.
void JoinStraysOfOneStem(std::vector<ListedPair>& pairs)
{
    // The partner is searched for only after `first` and erased there, so `first` stays valid. The
    // joined entry keeps the image's pair, and the stray header's real name goes to
    // headerInAnotherCase. S.hdr's derived image is "S.img", whose stem "S" matches S.IMG's.
    for (auto first = pairs.begin(); first != pairs.end(); ++first) {
        const bool image = ImageAlone(*first);
        if (!image && !HeaderAlone(*first))
            continue;
        const auto partner = std::find_if(first + 1, pairs.end(), [&](const ListedPair& other) {
            return (image ? HeaderAlone(other) : ImageAlone(other)) &&
                   StemOf(other.files.image) == StemOf(first->files.image);
        });
        if (partner == pairs.end())
            continue;
        ListedPair joined = image ? *first : *partner;
        joined.headerInAnotherCase = (image ? *partner : *first).files.header;
        *first = std::move(joined);
        pairs.erase(partner);
    }
}

}  // namespace

std::vector<ListedPair> AnalyzePairsAmong(const std::vector<std::string>& names, PairOrder order)
{
    std::vector<ListedPair> pairs;
    const std::string first = order == PairOrder::ByImage ? "img" : "hdr";
    // The first pass takes only names with the leading extension and the second pass the rest, so
    // with ByImage the pairs of listed images come first, then header-only pairs in header order.
    for (const bool ordering : {true, false})
        for (const std::string& name : names) {
            if (!IsAnalyzeName(name) || (FormatOfName(name).extension == first) != ordering)
                continue;
            const VolumeFiles files = VolumeFilesOf(name);
            // Entries are keyed on the derived image name: S.img and S.hdr meet in one entry,
            // while S.IMG and S.hdr (image names "S.IMG" and "S.img") stay two until the join
            // below.
            auto listed = std::find_if(pairs.begin(), pairs.end(), [&](const ListedPair& pair) {
                return pair.files.image == files.image;
            });
            if (listed == pairs.end())
                listed = pairs.insert(pairs.end(), ListedPair{files, false, false});
            (name == files.image ? listed->imageListed : listed->headerListed) = true;
        }
    JoinStraysOfOneStem(pairs);
    return pairs;
}

std::string WhyCasesMakeNoPair(const ListedPair& pair)
{
    if (pair.headerInAnotherCase.empty())
        return "";
    return "its header is " + pair.files.header + ", in the image's letter case, and " +
           pair.headerInAnotherCase + " beside it is no header of it";
}

std::string WhyLeadsNowhere(const NameReading& reading)
{
    if (!reading.LeadsNowhere())
        return "";
    return reading.given + " leads to " + reading.hops.back() + ", which does not exist";
}

std::string WhyFormatChangesOnTheWay(const NameReading& reading)
{
    // Only links whose hops could all be followed are compared; a name that is no link leads to
    // itself.
    if (!reading.IsLink() || !reading.why.empty())
        return "";
    const NameFormat end = FormatOfName(reading.leadsTo);
    // Formats are compared in lower case, so S.IMG leading to s.img passes.
    if (end == FormatOfName(reading.given))
        return "";
    const std::string spelled = Spelled(end);
    return reading.given + " leads to " + reading.leadsTo + ", a name of another format (" +
           (spelled.empty() ? std::string("none") : spelled) +
           "): its data would be taken for another format than its name says";
}

std::string WhyInputFormatChangesOnTheWay(const NameReading& reading)
{
    const NameFormat end = FormatOfName(reading.leadsTo);
    if (!end.compressed && !IsFormatWord(end.extension))
        return "";  // a name that says no format (a content store's key): read as given
    return WhyFormatChangesOnTheWay(reading);
}

std::string WhyPairSplits(const NameReading& image, const NameReading& header)
{
    // A half whose links could not be followed is reported first, the image before the header.
    for (const NameReading* half : {&image, &header})
        if (!half->why.empty())
            return half->why;
    // The header must be exactly the header derived from the image's end, in that end's letter
    // case.
    if (VolumeFilesOf(image.leadsTo).header == header.leadsTo)
        return "";
    return "the image " + image.given + " leads to " + image.leadsTo + " but its header " +
           header.given + " to " + header.leadsTo +
           "; the two files of a pair must lead into one pair (one folder, one stem)";
}

std::string WhyHeaderServesTwoImages(const std::string& header, const std::string& imageRead)
{
    std::vector<std::string> found;
    // Only regular files count as images. The image the run reads is added once when it is not
    // already among them, and the first two found are named.
    for (const std::string& image : ImagesOfHeader(header))
        if (KindOf(image) == FileKind::Regular)
            found.push_back(image);
    if (!imageRead.empty() && std::find(found.begin(), found.end(), imageRead) == found.end() &&
        KindOf(imageRead) == FileKind::Regular)
        found.push_back(imageRead);
    if (found.size() < 2)
        return "";
    return "the header " + header + " serves two images, " + found[0] + " and " + found[1] +
           ", and which one it describes cannot be told; rename or remove one of them";
}

std::string WhyInputNotOneVolume(const std::string& image, const std::string& header)
{
    // An empty header is skipped. Each half is read afresh, and the shared-header check runs only
    // after both halves pass.
    for (const std::string& file : {image, header}) {
        if (file.empty())
            continue;
        const NameReading half = ReadName(file);
        const std::string why = half.why.empty() ? WhyInputFormatChangesOnTheWay(half) : half.why;
        if (!why.empty())
            return why;
    }
    return header.empty() ? std::string() : WhyHeaderServesTwoImages(header, image);
}

std::string WhyInputHasAnOutputsMachineryShape(const NameReading& input,
                                               const std::vector<NameReading>& outputs)
{
    // Every hop is checked, the given name included. The first hop whose owning name's place
    // equals an output's leadsTo gives the message.
    for (const std::string& hop : input.hops) {
        const MachineryShape shape = MachineryShapeOf(hop);
        if (shape.of.empty())
            continue;
        const std::string of = PlaceOf(shape.of);
        for (const NameReading& output : outputs) {
            if (of != output.leadsTo)
                continue;
            const std::string which =
                hop == input.given ? input.given : input.given + " leads to " + hop + ", which";
            return which + " has the shape of " + shape.what + ", an output of this run: " +
                   "the writing of that output would take it for its own and remove it; " +
                   "rename it";
        }
    }
    return "";
}

}  // namespace safefiles
