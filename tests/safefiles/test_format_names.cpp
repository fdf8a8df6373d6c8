// What the name handling reads into a name: a file name that is only a format's extension, and
// the images an Analyze header serves, so that an output never rewrites another image's header.
#include "safefiles/FormatNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

std::string OnlyAWord(const std::string& name)
{
    return name +
           " is only the extension of a file format, which would be taken for the format and "
           "mean other files; give a base name before it (x." +
           name + ")";
}

}  // namespace

TEST(FormatNames, ANameThatIsOnlyAFormatsExtensionIsRefused)
{
    const struct
    {
        std::string path;
        std::string named;  // the file name said to be a word; "" when the name is kept
    } cases[] = {
        {"img", "img"},
        {"hdr", "hdr"},
        {"3dm", "3dm"},
        {"mx3", "mx3"},
        {"mnc", "mnc"},
        {"nii", "nii"},
        {"gz", "gz"},
        {"duff", "duff"},
        {"uif", "uif"},
        {"tif", "tif"},
        {"tiff", "tiff"},
        {"IMG", "IMG"},
        {"Hdr", "Hdr"},
        {"DUFF", "DUFF"},
        {"o/img", "img"},
        {"/abs/d.x/3dm", "3dm"},
        {"nii.gz", "nii.gz"},
        {"img.GZ", "img.GZ"},
        {"d/duff.gz", "duff.gz"},
        // Names of their own.
        {"x.img", ""},
        {"img.img", ""},
        {"img.hdr", ""},
        {"imgs", ""},
        {"dimg", ""},
        {"o", ""},
        {"sub", ""},
        {"img/x.img", ""},
        {"d.img/x", ""},
        {"gz.x", ""},
        {"img.gz.gz", ""},
        {"x.nii.gz", ""},
        {".img", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.path + "]");
        EXPECT_EQ(safefiles::WhyOnlyAFormatWord(c.path), c.named.empty() ? "" : OnlyAWord(c.named));
    }
}

TEST(FormatNames, TheImagesOfAHeaderFollowItsLetterCase)
{
    const auto gzipped = [](const std::string& name) {
        return std::vector<std::string>{name + ".gz", name + ".GZ", name + ".Gz", name + ".gZ"};
    };
    const auto images = [&](const std::string& image) {
        std::vector<std::string> all = {image};
        for (const std::string& name : gzipped(image))
            all.push_back(name);
        return all;
    };
    // Only volume names: a file o/m beside o/m.hdr (notes, a DICOM file) is no image of it.
    EXPECT_EQ(safefiles::ImagesOfHeader("o/m.hdr"), images("o/m.img"));
    EXPECT_EQ(safefiles::ImagesOfHeader("m.HDR"), images("m.IMG"));
    EXPECT_EQ(safefiles::ImagesOfHeader("m.Hdr"), images("m.Img"));
    // The image "a.b" has the extension ".b": its header is a.hdr, not a.b.hdr.
    EXPECT_EQ(safefiles::ImagesOfHeader("d/a.b.hdr"), images("d/a.b.img"));
    for (const char* none : {"m.img", "m.nii", "d.hdr/m", "m", "m.hdr.gz"})
        EXPECT_TRUE(safefiles::ImagesOfHeader(none).empty()) << none;
}

// quadrel's reader looks for the image of a header in one order, the volume names first; the
// check of an input header reads the one it will read.
TEST(FormatNames, TheNamesReadWithAHeaderComeInTheReadersOrder)
{
    EXPECT_EQ(safefiles::NamesReadWithHeader("o/m.hdr"),
              (std::vector<std::string>{"o/m.img", "o/m.img.gz", "o/m", "o/m.gz"}));
    EXPECT_EQ(safefiles::NamesReadWithHeader("d.x/S.HDR"),
              (std::vector<std::string>{"d.x/S.IMG", "d.x/S.IMG.gz", "d.x/S", "d.x/S.gz"}));
    for (const char* none : {"m.img", "m", "m.hdr.gz"})
        EXPECT_TRUE(safefiles::NamesReadWithHeader(none).empty()) << none;
}

TEST(FormatNames, FormatWordsInAnyLetterCase)
{
    for (const char* word : {"img", "HDR", "Nii", "3dm", "gz", "duff", "mnc", "tif"})
        EXPECT_TRUE(safefiles::IsFormatWord(word)) << word;
    for (const char* word : {"", "txt", "dcm", "SHA256-s1--ab12", "brain"})
        EXPECT_FALSE(safefiles::IsFormatWord(word)) << word;
}

// A header that would also serve an existing image the run does not write is refused, naming
// both; an image the run writes (by any name), a folder, or nothing at all leaves it free.
TEST(FormatNames, AHeaderOfAnImageTheRunDoesNotWriteIsNamed)
{
    testsupport::ScratchDir scratch;
    ASSERT_TRUE(scratch.Ok());
    const std::string d = scratch.Path() + "/";
    const auto why = [&](const std::string& header, const std::string& image) {
        return "its header " + d + header + " is also the header of the image " + d + image +
               ", which this run does not write; choose another name";
    };
    ASSERT_TRUE(testsupport::WriteBytes(d + "m.img", std::string("user's image")));
    ASSERT_TRUE(testsupport::WriteBytes(d + "u.IMG.gz", std::string("user's image")));
    ASSERT_TRUE(testsupport::WriteBytes(d + "plain", std::string("user's image")));
    fs::create_symlink("m.img", d + "alias.img");
    fs::create_directory(d + "folder");
    fs::create_directory(d + "f.img");

    EXPECT_EQ(safefiles::WhyHeaderBelongsToAnotherImage(d + "m.hdr", {d + "m.img.gz", d + "m.hdr"}),
              why("m.hdr", "m.img"));
    EXPECT_EQ(safefiles::WhyHeaderBelongsToAnotherImage(d + "m.hdr", {d + "m.img", d + "m.hdr"}),
              "");
    EXPECT_EQ(
        safefiles::WhyHeaderBelongsToAnotherImage(d + "m.hdr", {d + "alias.img", d + "m.hdr"}), "");
    EXPECT_EQ(safefiles::WhyHeaderBelongsToAnotherImage(d + "u.HDR", {d + "u.IMG", d + "u.HDR"}),
              why("u.HDR", "u.IMG.gz"));
    EXPECT_EQ(safefiles::WhyHeaderBelongsToAnotherImage(d + "u.hdr", {d + "u.img", d + "u.hdr"}),
              "");
    // A file without a volume extension (notes, a DICOM file) is no image of the header.
    EXPECT_EQ(safefiles::WhyHeaderBelongsToAnotherImage(d + "plain.hdr",
                                                        {d + "plain.img", d + "plain.hdr"}),
              "");
    EXPECT_EQ(safefiles::WhyHeaderBelongsToAnotherImage(d + "alias.hdr", {d + "alias.hdr"}),
              why("alias.hdr", "alias.img"));
    for (const char* free : {"folder.hdr", "f.hdr", "new.hdr", "m.img", "m.nii"})
        EXPECT_EQ(safefiles::WhyHeaderBelongsToAnotherImage(d + free, {d + free}), "") << free;
}
