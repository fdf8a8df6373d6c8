// Reads Analyze pairs with the segmentation program's own reader and prints, per file,
// "depth height width count minimum maximum sum" of the voxels as that reader gives them;
// exits 1 at the first file it cannot read.
#include <cstdio>

#include "img/ImgIO.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        HeapMatrix3D<short> volume;
        if (!ReadImgToMatrix3D(argv[i], volume)) {
            std::printf("unreadable %s\n", argv[i]);
            return 1;
        }
        long long count = 0, sum = 0;
        int low = 32767, high = -32768;
        for (int z = 0; z < volume.Depth(); ++z)
            for (int y = 0; y < volume.Height(); ++y)
                for (int x = 0; x < volume.Width(); ++x) {
                    const int v = volume(z, y, x);
                    ++count;
                    sum += v;
                    low = v < low ? v : low;
                    high = v > high ? v : high;
                }
        std::printf("%d %d %d %lld %d %d %lld\n", volume.Depth(), volume.Height(), volume.Width(),
                    count, low, high, sum);
    }
    return 0;
}
