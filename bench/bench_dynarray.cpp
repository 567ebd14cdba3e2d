// ArrayAdd, ArrayGet and ArrayDel on 100,000 records against std::vector
// doing the same, in one run.
#include <benchmark/benchmark.h>

#include <vector>

#include "dynarray.h"

namespace {

// Times adding, reading and front removal on an _Array, each followed by the same job on a
// std::vector of the same record type. The add benchmarks build a new array in every iteration,
// the read benchmarks fill one before the loop, and the removal benchmarks refill theirs with the
// clock stopped. An _Array is made with ArrayStart and has to be released with ArrayKill.
struct Rec {
  ULONG n;
  char pad[60];
};
constexpr ULONG kCount = 100000;

void BM_ArrayAdd(benchmark::State &state) {
  for (auto _ : state) {
    _Array *arr = ArrayStart(sizeof(Rec));
    Rec r{};
    for (ULONG i = 0; i < kCount; i++) {
      r.n = i;
      ArrayAdd(arr, &r);
    }
    benchmark::DoNotOptimize(arr->Arr);
    // Releasing the array is part of the measured time, as is the vector's destructor in the
    // counterpart below.
    ArrayKill(arr);
  }
}
BENCHMARK(BM_ArrayAdd)->Unit(benchmark::kMillisecond);

void BM_VectorPushBack(benchmark::State &state) {
  for (auto _ : state) {
    std::vector<Rec> v;
    Rec r{};
    for (ULONG i = 0; i < kCount; i++) {
      r.n = i;
      v.push_back(r);
    }
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMillisecond);

void BM_ArrayGet(benchmark::State &state) {
  _Array *arr = ArrayStart(sizeof(Rec));
  Rec r{};
  // Every record keeps n at 0, like the value-initialised vector in BM_VectorAt, so both loops sum
  // the same data.
  for (ULONG i = 0; i < kCount; i++) ArrayAdd(arr, &r);
  for (auto _ : state) {
    ULONG sum = 0;
    for (ULONG i = 0; i < kCount; i++) sum += reinterpret_cast<Rec *>(ArrayGet(arr, i))->n;
    benchmark::DoNotOptimize(sum);
  }
  ArrayKill(arr);
}
BENCHMARK(BM_ArrayGet)->Unit(benchmark::kMicrosecond);

void BM_VectorAt(benchmark::State &state) {
  std::vector<Rec> v(kCount);
  for (auto _ : state) {
    ULONG sum = 0;
    // at() checks the index on every access, which operator[] would not.
    for (ULONG i = 0; i < kCount; i++) sum += v.at(i).n;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_VectorAt)->Unit(benchmark::kMicrosecond);

// Removing from the front moves the whole tail each time: 1,000 removals
// from 100,000 records.
void BM_ArrayDelFront(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    _Array *arr = ArrayStart(sizeof(Rec));
    Rec r{};
    for (ULONG i = 0; i < kCount; i++) ArrayAdd(arr, &r);
    state.ResumeTiming();
    // The array shrinks from 100,000 to 99,000 records, so the tail behind the removed record is
    // 99,999 records at first and 99,000 at the last.
    for (int i = 0; i < 1000; i++) ArrayDel(arr, 0);
    state.PauseTiming();
    ArrayKill(arr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ArrayDelFront)->Unit(benchmark::kMillisecond);

void BM_VectorEraseFront(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Rec> v(kCount);
    state.ResumeTiming();
    for (int i = 0; i < 1000; i++) v.erase(v.begin());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_VectorEraseFront)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
