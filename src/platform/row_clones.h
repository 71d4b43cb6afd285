#pragma once

// Row loops that vectorise far better with AVX2 get an AVX2 clone on x86-64, picked at load time.
// A ThreadSanitizer build goes without: the clones' resolvers run before its runtime is ready.
#if defined(__x86_64__) && !defined(VORNIX_NO_TARGET_CLONES)
#define VORNIX_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VORNIX_AVX2_CLONES
#endif
