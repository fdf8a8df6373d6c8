// Shared pieces of the training-directory tests: labelled source pairs written as Analyze
// volumes, a reader of ".3dm" byte volumes that decodes the layout by hand, and the run of the
// preparation with its standard output captured.
#ifndef TESTS_SULCI_SULCITESTSUPPORT_H
#define TESTS_SULCI_SULCITESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "img/ImgIO.h"
#include "pbt/PbtSwitches.h"
#include "sulci/sulProcesses_GMM.h"
#include "tests/gmm-gmr/GmmTestSupport.h"

namespace sulcitest {

using gmmtest::ReadBytes;
using gmmtest::ReadText;
using gmmtest::ScratchDir;
using gmmtest::WriteText;

// A ".3dm" volume decoded by hand: three little-endian int16 dimensions (depth, height,
// width), then the elements of elementBytes each, x fastest.
struct Dm3
{
    int depth = 0, height = 0, width = 0;
    std::vector<unsigned char> body;

    size_t Count() const { return static_cast<size_t>(depth) * height * width; }
    int Byte(int z, int y, int x) const
    {
        return body[(static_cast<size_t>(z) * height + y) * width + x];
    }
    int Short(int z, int y, int x) const
    {
        const size_t i = 2 * ((static_cast<size_t>(z) * height + y) * width + x);
        return static_cast<int16_t>(body[i] | (body[i + 1] << 8));
    }
};

inline Dm3 ReadDm3(const std::string& path)
{
    const std::vector<unsigned char> bytes = ReadBytes(path);
    Dm3 v;
    if (bytes.size() < 6)
        return v;
    auto dim = [&](size_t i) {
        return static_cast<int>(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    };
    v.depth = dim(0);
    v.height = dim(2);
    v.width = dim(4);
    v.body.assign(bytes.begin() + 6, bytes.end());
    return v;
}

// A labelled subject: label volume from a function of (z, y, x), intensities by label (a
// value per label index in `levels`, else background) with mild reproducible noise.
struct Subject
{
    HeapMatrix3D<short> intensity;
    HeapMatrix3D<short> labels;
};

inline Subject MakeSubject(int d, int h, int w, const std::function<int(int, int, int)>& label,
                           const std::function<int(int)>& level, uint32_t seed)
{
    Subject s;
    s.intensity.SetDimension(d, h, w);
    s.labels.SetDimension(d, h, w);
    gmmtest::Normal noise(seed);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int l = label(z, y, x);
                s.labels(z, y, x) = static_cast<short>(l);
                s.intensity(z, y, x) = static_cast<short>(level(l) + noise.Next(0, 4));
            }
    return s;
}

// Writes "dir/NAME.brain.hdr/.img" and "dir/NAME.label.hdr/.img".
inline void WritePair(const std::string& dir, const std::string& name, const Subject& s)
{
    ASSERT_EQ(SaveMatrix3DToImg((dir + "/" + name + ".brain.img").c_str(), s.intensity), 1);
    ASSERT_EQ(SaveMatrix3DToImg((dir + "/" + name + ".label.img").c_str(), s.labels), 1);
}

// Runs the preparation; out receives what it printed, on standard output and then on standard
// error (where the volume readers' refusals are).
inline bool Prepare(const std::string& source, const std::string& target, int structures,
                    std::string& out, std::vector<int> firstLabels = {})
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok =
        Sulci_Process::ProcessDataAndLabel(source.c_str(), target.c_str(), structures, firstLabels);
    out = testing::internal::GetCapturedStdout();
    out += testing::internal::GetCapturedStderr();
    return ok;
}

}  // namespace sulcitest

#endif
