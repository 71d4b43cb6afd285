#pragma once

#include <functional>

// A few threads that share the rows of a picture. Row loops over big pictures are bound by
// computation on some effects; each band of rows is independent, so the result does not depend
// on how many threads there are.

// Threads a loop may use: the processors available unless set.
int WorkerThreads();
// 1 runs every loop on the calling thread. Values below 1 go back to the processors available.
void SetWorkerThreads(int count);

// Calls band(first, last) for contiguous bands of at least minimumBand items that cover
// [0, count) and returns when all are done; each thread takes the next band left, so one thread
// may run several. Fewer than 2 * minimumBand items, a single thread, or a call made while
// another loop is running (from a band, or from a second thread) run as one band on the calling
// thread. band must not throw.
void ForEachBand(int count, int minimumBand, const std::function<void(int first, int last)>& band);
