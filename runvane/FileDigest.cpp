// SHA-256 (FIPS 180-4) of a file's bytes, read through a buffer on the stack.
#include "runvane/FileDigest.h"

#include <unistd.h>

#include <cerrno>

namespace {

// One constant per compression round, read by Compress as kRoundConstants[i] for round i in 0..63.
constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t RotateRight(uint32_t x, int n)
{
    // Every call here passes n between 2 and 25, so neither shift reaches 32, which would be
    // undefined for a 32-bit value.
    return (x >> n) | (x << (32 - n));
}

// The running state of one digest.
class Sha256
{
public:
    // Copies bytes into the 64-byte block and compresses each full block. Example: 100 bytes into
    // an empty block compress one block of 64 and leave m_filled at 36.
    void Add(const uint8_t* data, size_t size)
    {
        m_length += size;
        while (size > 0) {
            const size_t take = size < 64 - m_filled ? size : 64 - m_filled;
            for (size_t i = 0; i < take; ++i)
                m_block[m_filled + i] = data[i];
            m_filled += take;
            data += take;
            size -= take;
            if (m_filled == 64) {
                Compress();
                m_filled = 0;
            }
        }
    }

    FileDigest Finish()
    {
        // The bit length is taken before padding, because the padding Adds below also raise
        // m_length.
        const uint64_t bits = static_cast<uint64_t>(m_length) * 8;
        const uint8_t one = 0x80, zero = 0;
        Add(&one, 1);
        // Zeros run until 56 bytes sit in the block, leaving room for the 8 length bytes. Example:
        // after 60 data bytes the 0x80 makes 61, three zeros fill and compress the block, then 56
        // more zeros follow.
        while (m_filled != 56)
            Add(&zero, 1);
        uint8_t length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        Add(length, 8);
        FileDigest digest;
        for (int i = 0; i < 32; ++i)
            digest[i] = static_cast<uint8_t>(m_state[i / 4] >> (24 - 8 * (i % 4)));
        return digest;
    }

private:
    void Compress()
    {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<uint32_t>(m_block[4 * i]) << 24 |
                   static_cast<uint32_t>(m_block[4 * i + 1]) << 16 |
                   static_cast<uint32_t>(m_block[4 * i + 2]) << 8 | m_block[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 =
                RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 =
                RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
            // Each later word mixes four earlier ones; the sum wraps modulo 2^32.
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = m_state[i];
        for (int i = 0; i < 64; ++i) {
            const uint32_t s1 =
                RotateRight(v[4], 6) ^ RotateRight(v[4], 11) ^ RotateRight(v[4], 25);
            const uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const uint32_t t1 = v[7] + s1 + choice + kRoundConstants[i] + w[i];
            const uint32_t s0 =
                RotateRight(v[0], 2) ^ RotateRight(v[0], 13) ^ RotateRight(v[0], 22);
            const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            // The eight working words shift down one place, so v[4] is the old v[3] plus t1 and
            // v[0] takes the new value.
            for (int j = 7; j > 0; --j)
                v[j] = v[j - 1];
            v[4] += t1;
            v[0] = t1 + s0 + majority;
        }
        for (int i = 0; i < 8; ++i)
            m_state[i] += v[i];
    }

    uint32_t m_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t m_block[64] = {};
    size_t m_filled = 0;
    uint64_t m_length = 0;
};

}  // namespace

FileDigest DigestOfBytes(const void* data, size_t size) noexcept
{
    Sha256 sha;
    sha.Add(static_cast<const uint8_t*>(data), size);
    return sha.Finish();
}

bool DigestOfFile(int fd, FileDigest& digest) noexcept
{
    // Rewinding makes the digest cover the whole file whatever fd's offset was; a descriptor that
    // cannot seek gives false.
    if (lseek(fd, 0, SEEK_SET) < 0)
        return false;
    Sha256 sha;
    // The buffer is on the stack, so no memory is allocated.
    uint8_t buffer[16384];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            // A read cut short by a signal is retried, not treated as failure.
            if (errno == EINTR)
                continue;
            return false;
        }
        sha.Add(buffer, static_cast<size_t>(got));
    }
    // An empty file still gets a digest: one padded block.
    digest = sha.Finish();
    return true;
}
