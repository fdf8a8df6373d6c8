// What the volume formats' name handling of both halves reads into a file name: the words it
// takes for a format's extension, and the images an Analyze header belongs to. A name a user
// gives must mean its own file: a bare extension word would be read and written as other files,
// and an output's header must not become the header of an image the run does not write.
#ifndef SAFEFILES_FORMATNAMES_H
#define SAFEFILES_FORMATNAMES_H

#include <string>
#include <vector>

namespace safefiles {

// "" unless the file name (the last component of path, a final ".gz" aside) is, in any letter
// case, nothing but a word the name handling knows as a format's extension ("img", "hdr",
// "3dm", "nii", "duff", ...): such a name is taken for the extension, so that other files are
// read or written ("img" as img.img and img.hdr). Otherwise why, e.g. "img is only the
// extension of a file format, which would be taken for the format and read or written as other
// files; give a base name before it (such as x.img)".
std::string WhyOnlyAFormatWord(const std::string& path);

// Whether the word (an extension, in any letter case) is one the name handling of either half
// knows as a file format's ("img", "nii", "3dm", "gz", ...).
bool IsFormatWord(const std::string& word);

// The images an Analyze header `header` (X.hdr, in any letter case) serves: the volume names
// X.img in the header's letter case, letter by letter (m.HDR: m.IMG), and that with ".gz".
// Only these are images of the header: a file beside them without a volume extension (notes,
// a DICOM file named X) is no image of it. Empty for a name that is no header.
std::vector<std::string> ImagesOfHeader(const std::string& header);

// The names quadrel's volume reader may read as the image of `header`, in the order it looks
// for them: X.img (in the header's letter case), X.img.gz, then X itself and X.gz (read only
// when no volume-named image is there).
std::vector<std::string> NamesReadWithHeader(const std::string& header);

// "" unless an existing regular file (links followed) is an image of `header` (ImagesOfHeader)
// and none of `written`, the files the run writes: writing the header would leave that image
// with a header made for other data. Otherwise why, naming both files ("its header o/m.hdr is
// also the header of the image o/m.img, which this run does not write; choose another name").
std::string WhyHeaderBelongsToAnotherImage(const std::string& header,
                                           const std::vector<std::string>& written);

}  // namespace safefiles

#endif
