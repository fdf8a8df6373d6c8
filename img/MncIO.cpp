// MINC volume access over the MINC library's volume_io.
#include "img/MncIO.h"

#include <array>
#include <cstdint>

// The MINC library's volume_io entry points this file uses, declared here rather than through
// <volume_io.h>, whose headers also need HDF5's on the include path. The volume handle and
// the input options are only passed through, so they are opaque pointers here.
extern "C" {
// Called only with three dimensions, null dimension names, the file's own data type and a non-null
// handle address; the handle it writes is owned by LibraryVolume from then on.
int input_volume(char* filename, int n_dimensions, char** dim_names, int nc_data_type,
                 int signed_flag, double voxel_min, double voxel_max, int create_volume_flag,
                 void** volume, void* options);
void get_volume_sizes(void* volume, int sizes[]);
void convert_world_to_voxel(void* volume, double x_world, double y_world, double z_world,
                            double voxel[]);
void convert_voxel_to_world(void* volume, double voxel[], double* x_world, double* y_world,
                            double* z_world);
double get_volume_real_value(void* volume, int v0, int v1, int v2, int v3, int v4);
void delete_volume(void* volume);
}

namespace {

// Values of the library's enumerations used in the calls.
constexpr int kMincStatusOk = 0;    // VIO_OK
constexpr int kMincNoDataType = 0;  // NC_NAT: keep the file's type

// A volume held by the MINC library.
class LibraryVolume : public MncVolume
{
public:
    explicit LibraryVolume(void* volume) : m_volume(volume) {}
    ~LibraryVolume() override { delete_volume(m_volume); }
    // Each LibraryVolume calls delete_volume on its handle when destroyed, so a copy would free
    // the same handle twice.
    LibraryVolume(const LibraryVolume&) = delete;
    LibraryVolume& operator=(const LibraryVolume&) = delete;

    void GetSizes(int sizes[3]) const override { get_volume_sizes(m_volume, sizes); }
    void WorldToVoxel(double x, double y, double z, double voxel[3]) const override
    {
        convert_world_to_voxel(m_volume, x, y, z, voxel);
    }
    void VoxelToWorld(const double voxel[3], double& x, double& y, double& z) const override
    {
        // convert_voxel_to_world takes a non-const array, so the const input is copied into a
        // local one first.
        double v[3] = {voxel[0], voxel[1], voxel[2]};
        convert_voxel_to_world(m_volume, v, &x, &y, &z);
    }
    double RealValue(int i, int j, int k) const override
    {
        // The two trailing indices stay 0 because the volume was opened with three dimensions.
        return get_volume_real_value(m_volume, i, j, k, 0, 0);
    }

private:
    void* m_volume;
};

// Leaves room for the terminator, so names of at most 999 characters are accepted, both here and
// in MncOpenVolume.
constexpr size_t kNameBufferSize = 1000;

// Swapped by MncSetVolumeOpener, which never leaves it null, so MncOpenVolume can call it without
// a check.
MncVolumeOpener g_opener = MncOpenLibraryVolume;
// The open volume; null when none is open.
std::unique_ptr<MncVolume> pgb_volume;

// A real voxel value truncated toward zero to an int, keeping its low 16 bits.
short VoxelToShort(double value)
{
    // NaN and values whose truncation would not fit int32_t keep INT32_MIN, whose low 16 bits are
    // 0; the range test runs first so the cast is only done on values that fit.
    int32_t truncated = INT32_MIN;
    if (value > -2147483649.0 && value < 2147483648.0)
        truncated = static_cast<int32_t>(value);
    // The low 16 bits, read as two's complement: 70000.7 gives 70000, then 4464; 40000 gives
    // -25536; -1.5 gives -1.
    return static_cast<short>(static_cast<uint16_t>(static_cast<uint32_t>(truncated)));
}

}  // namespace

std::unique_ptr<MncVolume> MncOpenLibraryVolume(const std::string& filename)
{
    if (filename.size() >= kNameBufferSize)
        return nullptr;
    // input_volume takes a non-const char*, so the name goes into a zero-filled buffer, which also
    // supplies the terminator.
    std::array<char, kNameBufferSize> name{};
    filename.copy(name.data(), filename.size());
    void* volume = nullptr;
    const int status =
        input_volume(name.data(), 3, nullptr, kMincNoDataType, 0, 0.0, 0.0, 1, &volume, nullptr);
    // A success status with no handle is refused too, so LibraryVolume never holds null.
    if (status != kMincStatusOk || volume == nullptr)
        return nullptr;
    return std::make_unique<LibraryVolume>(volume);
}

void MncSetVolumeOpener(MncVolumeOpener opener)
{
    g_opener = opener != nullptr ? opener : MncOpenLibraryVolume;
}

void MncOpenVolume(const char* filename)
{
    // Closing first means a failed open leaves no volume, not the one that was open before.
    MncCloseVolume();
    if (filename == nullptr)
        return;
    const std::string name(filename);
    if (name.size() <= 1 || name.size() >= kNameBufferSize)
        return;
    // A null result leaves pgb_volume empty, and every query then returns zeros.
    pgb_volume = g_opener(name);
}

void MncCloseVolume()
{
    pgb_volume.reset();
}

void MncGetVolumeSize(int& first, int& second, int& third)
{
    first = second = third = 0;
    if (!pgb_volume)
        return;
    int sizes[3] = {0, 0, 0};
    pgb_volume->GetSizes(sizes);
    first = sizes[0];
    second = sizes[1];
    third = sizes[2];
}

void MncGetVolumeCoordFromWorld(double& vi, double& vj, double& vk, double x, double y, double z)
{
    double voxel[3] = {0.0, 0.0, 0.0};
    if (pgb_volume)
        pgb_volume->WorldToVoxel(x, y, z, voxel);
    vi = voxel[0];
    vj = voxel[1];
    vk = voxel[2];
}

void MncGetWorldCoordFromVolume(double& x, double& y, double& z, double vi, double vj, double vk)
{
    x = y = z = 0.0;
    if (!pgb_volume)
        return;
    const double voxel[3] = {vi, vj, vk};
    pgb_volume->VoxelToWorld(voxel, x, y, z);
}

void MncGetVolume(short*** out)
{
    int first, second, third;
    // Without a volume all three sizes are 0, so the loops never run and pgb_volume is never
    // dereferenced; out must be at least first x second x third.
    MncGetVolumeSize(first, second, third);
    for (int i = 0; i < first; ++i)
        for (int j = 0; j < second; ++j)
            for (int k = 0; k < third; ++k)
                out[i][j][k] = VoxelToShort(pgb_volume->RealValue(i, j, k));
}

void MncGetVolumeFlipped(short*** out)
{
    int first, second, third;
    MncGetVolumeSize(first, second, third);
    // Also guarantees a volume is open before pgb_volume is used below.
    if (first <= 0 || second <= 0 || third <= 0)
        return;
    double vi, vj, centre;
    // Only the third coordinate is kept; vi and vj are unused.
    MncGetVolumeCoordFromWorld(vi, vj, centre, 0.0, 0.0, 0.0);
    for (int i = 0; i < first; ++i)
        for (int j = 0; j < second; ++j)
            for (int k = 0; k < third; ++k) {
                // With centre 10.0 and third 21, k = 0 goes to 20 and k = 20 to 0. With centre
                // 10.5 and third 20, k = 0 (21) and k = 1 (20) are dropped.
                const double mirrored = 2 * centre - k;
                // Written as a negated test so a NaN centre drops every voxel; -1.0 is the bound
                // because values in (-1, 0) truncate to 0.
                if (!(mirrored > -1.0 && mirrored < third))
                    continue;
                // When 2c is not whole, 0.5 and -0.5 both land on 0, and the larger k (giving
                // -0.5) is written last.
                const int target = static_cast<int>(mirrored);
                out[i][j][target] = VoxelToShort(pgb_volume->RealValue(i, j, k));
            }
}
