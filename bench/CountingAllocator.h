// Heap allocation counting for the benchmarks and for tests that check some code allocates nothing:
// a binary that links CountingAllocator.cpp has the global operator new and delete (every form)
// replaced by malloc and free with a counter, which it reads before and after the work it measures.
#pragma once

namespace bench {

// Allocations counted so far.
long long allocations();

// While on, only the calling thread's allocations count (for runs with helper threads whose
// allocations are not the measured work); while off, as at start, every thread's count.
void countOnlyThisThread(bool on);

}  // namespace bench
