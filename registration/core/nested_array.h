// Building blocks of the library's multi-level arrays: one contiguous block of elements with
// one table of pointers per level above it. Dimensions are listed innermost first.
//
// A zero dimension yields an array with no elements: its top table (at least one entry) holds
// null entries only, so the release functions free the table alone. Products of dimensions
// above 4294967295 are refused with a null result.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace rgl_detail {

template <class T, size_t N>
struct Nested
{
    using type = typename Nested<T, N - 1>::type*;
};
template <class T>
struct Nested<T, 1>
{
    using type = T*;
};
// T with N levels of indirection: NestedT<double, 3> is double***.
template <class T, size_t N>
using NestedT = typename Nested<T, N>::type;

constexpr uint64_t kMaxCount = 0xFFFFFFFFu;

// `count` entries (at least one, so that a zero count still gives a table to release).
template <class E>
E* allocate_entries(uint64_t count)
{
    return static_cast<E*>(std::malloc(std::max<uint64_t>(count, 1) * sizeof(E)));
}

// Product of dims in 64 bits; kMaxCount + 1 when it exceeds the 32-bit range.
template <size_t K>
uint64_t element_count(const std::array<uint32_t, K>& dims, size_t first = 0, size_t last = K)
{
    uint64_t product = 1;
    for (size_t i = first; i < last; ++i) {
        product *= dims[i];
        if (product > kMaxCount)
            return kMaxCount + 1;
    }
    return product;
}

// A table of `count` null entries (the whole array when it has no elements).
template <class E>
E* null_table(uint64_t count)
{
    E* table = allocate_entries<E>(count);
    if (table != nullptr)
        std::fill(table, table + std::max<uint64_t>(count, 1), nullptr);
    return table;
}

// Releases an array of N levels: entry 0 of each table is the start of the level below. Null,
// or a table whose entry 0 is null, is released as far as it was built.
template <class T, size_t N>
void release(NestedT<T, N> array)
{
    if (array == nullptr)
        return;
    if constexpr (N > 1) {
        if (array[0] != nullptr)
            release<T, N - 1>(array[0]);
    }
    std::free(array);
}

// Builds a rectangular array over dims (all non-zero, product within range): the top table is
// allocated first, then the array of one level less over (d1, ..., d(N-2), d(N-1) * dN).
template <class T, size_t N>
NestedT<T, N> build_rectangular(const std::array<uint32_t, N>& dims)
{
    if constexpr (N == 1) {
        return allocate_entries<T>(dims[0]);
    } else {
        using Sub = NestedT<T, N - 1>;
        Sub* top = allocate_entries<Sub>(dims[N - 1]);
        if (top == nullptr)
            return nullptr;
        std::array<uint32_t, N - 1> sub_dims;
        std::copy(dims.begin(), dims.end() - 1, sub_dims.begin());
        sub_dims[N - 2] = dims[N - 2] * dims[N - 1];
        Sub sub = build_rectangular<T, N - 1>(sub_dims);
        if (sub == nullptr) {
            std::free(top);
            return nullptr;
        }
        for (uint64_t i = 0; i < dims[N - 1]; ++i)
            top[i] = sub + i * dims[N - 2];
        return top;
    }
}

template <class T, size_t N>
NestedT<T, N> allocate_rectangular(const std::array<uint32_t, N>& dims)
{
    const uint64_t count = element_count(dims);
    if (count > kMaxCount)
        return nullptr;
    if (count == 0) {
        if constexpr (N == 1)
            return allocate_entries<T>(0);
        else
            return null_table<NestedT<T, N - 1>>(dims[N - 1]);
    }
    return build_rectangular<T, N>(dims);
}

// `count` lower triangles of order `order` (rows of 1, 2, ..., order doubles), rows back to
// back over one block: the row table comes first, then the block.
double** build_triangles(uint32_t order, uint32_t count);

// Builds a triangular array of depth N from its N-1 arguments (all non-zero, counts within
// range): the innermost argument is the order of the triangles, the others stack
// rectangular tables on top of them.
template <size_t N>
NestedT<double, N> build_triangular(const std::array<uint32_t, N - 1>& args)
{
    if constexpr (N == 2) {
        return build_triangles(args[0], 1);
    } else {
        using Sub = NestedT<double, N - 1>;
        const uint32_t outer = args[N - 2];
        const uint32_t fan = args[N - 3];
        Sub* top = allocate_entries<Sub>(outer);
        if (top == nullptr)
            return nullptr;
        Sub sub;
        if constexpr (N == 3) {
            sub = build_triangles(fan, outer);
        } else {
            std::array<uint32_t, N - 2> sub_args;
            std::copy(args.begin(), args.end() - 1, sub_args.begin());
            sub_args[N - 3] = fan * outer;
            sub = build_triangular<N - 1>(sub_args);
        }
        if (sub == nullptr) {
            std::free(top);
            return nullptr;
        }
        for (uint64_t i = 0; i < outer; ++i)
            top[i] = sub + i * fan;
        return top;
    }
}

// Doubles held by a triangular array, or kMaxCount + 1 when any count leaves the 32-bit range.
template <size_t K>
uint64_t triangular_count(const std::array<uint32_t, K>& args)
{
    const uint64_t order = args[0];
    const uint64_t triangle = order * (order + 1) / 2;
    const uint64_t rows = element_count(args);
    const uint64_t triangles = element_count(args, 1);
    if (triangle > kMaxCount || rows > kMaxCount || triangles > kMaxCount)
        return kMaxCount + 1;
    const uint64_t total = triangle * triangles;
    return total > kMaxCount ? kMaxCount + 1 : total;
}

template <size_t N>
NestedT<double, N> allocate_triangular(const std::array<uint32_t, N - 1>& args)
{
    const uint64_t count = triangular_count(args);
    if (count > kMaxCount)
        return nullptr;
    if (count == 0)
        return null_table<NestedT<double, N - 1>>(args[N - 2]);
    return build_triangular<N>(args);
}

}  // namespace rgl_detail
