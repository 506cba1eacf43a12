// The quick run of a bench (KESTROM_BENCH_QUICK=1, as the test run starts
// every bench): the smallest size and one round, to show that the bench
// still runs to its end and still prints its figure. Its figures mean
// nothing there; a bench is timed only in its full run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace quickrun {

inline bool On()
{
    const char* q = std::getenv("KESTROM_BENCH_QUICK");
    return q && *q && *q != '0';
}

// The full size, or the small one in the quick run.
template <typename T>
inline T Size(T full, T small)
{
    return On() ? small : full;
}

// Rounds (pairs, iterations, repeats): one in the quick run.
inline int Rounds(int full) { return On() ? 1 : full; }

// For a Google Benchmark that runs for a time: one iteration in the quick run.
inline void Once(benchmark::internal::Benchmark* b)
{
    if (On())
        b->Iterations(1);
}
// The same for one that runs for at least Tenths tenths of a second.
template <int Tenths>
inline void MinTime(benchmark::internal::Benchmark* b)
{
    if (On())
        b->Iterations(1);
    else
        b->MinTime(Tenths / 10.0);
}

}  // namespace quickrun
