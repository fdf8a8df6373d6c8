// The SHA-256 digest of a file's bytes: how runvane tells an earlier result that a module left as
// it was (its change time moved, say, by a link made and removed) from one it wrote over.
#ifndef RUNVANE_FILEDIGEST_H
#define RUNVANE_FILEDIGEST_H

#include <array>
#include <cstddef>
#include <cstdint>

using FileDigest = std::array<uint8_t, 32>;

// The digest of size bytes at data.
FileDigest DigestOfBytes(const void* data, size_t size) noexcept;

// Reads the open file fd from its start to its end into digest; false when a read fails.
// Allocates nothing, so that a clean-up can call it.
bool DigestOfFile(int fd, FileDigest& digest) noexcept;

#endif
