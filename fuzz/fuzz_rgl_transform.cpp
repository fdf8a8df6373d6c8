// Transform files of the registration library: the same bytes read as a ".rgl" linear
// transform (RGL_read_rgl16) and as a ".warp" polynomial warp (RGL_read_rglw); each reader
// also takes the other kind.
#include <cstring>

#include "fuzz_support.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_transform.h"

namespace {

template <class Record>
Record Described()
{
    Record record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.s_file, "standard.img");
    std::strcpy(record.r_file, "reslice.img");
    std::strcpy(record.comment, "seed");
    record.s = RGL_Key_info{16, 8, 8, 4, 1.0, 1.0, 2.0};
    record.r = RGL_Key_info{16, 6, 6, 3, 1.5, 1.5, 2.5};
    return record;
}

// Files as the library's writers produce them: a linear transform and warps of orders 1 and 2.
void WriteSeeds(const std::string& dir)
{
    double rows[4][4] = {{1, 0.1, 0, 0}, {0, 1, 0.2, 0}, {0, 0, 1, 0}, {2, 3, 4, 1}};
    double* e[4] = {rows[0], rows[1], rows[2], rows[3]};
    const RGL_Rgl16 linear = Described<RGL_Rgl16>();
    RGL_write_rgl16((dir + "/linear.rgl").c_str(), 1, e, 1, &linear);

    for (uint32_t order : {1u, 2u}) {
        RGL_Warp warp = Described<RGL_Warp>();
        warp.order = order;
        warp.coord = 3;
        warp.coeffp = order == 1 ? 4 : 10;
        double** coefficients = RGL_matrix2(warp.coeffp, warp.coord);
        if (coefficients == nullptr)
            return;
        for (uint32_t c = 0; c < warp.coord; ++c)
            for (uint32_t p = 0; p < warp.coeffp; ++p)
                coefficients[c][p] = (p == c + 1) ? 1.0 : 0.01 * (p + c);
        RGL_write_rglw((dir + "/order" + std::to_string(order) + ".warp").c_str(), 1, coefficients,
                       &warp);
        RGL_free_2(coefficients);
    }
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string rgl = fuzz_support::TakeInput("in.rgl", data, size);
    const std::string warp = fuzz_support::WorkFile("in.warp");
    fuzz_support::WriteFile(warp, data, size);
    RGL_Rgl16 linear;
    RGL_read_rgl16(rgl.c_str(), &linear);
    RGL_Warp header;
    RGL_Error error = 0;
    if (double** coefficients = RGL_read_rglw(warp.c_str(), &header, &error))
        RGL_free_2(coefficients);
    return 0;
}
