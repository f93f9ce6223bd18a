// The encoder's hot loops are compiled twice, for AVX2 and for the x86-64 baseline, and the
// loader picks one for the machine. Both give identical results: the same float operations in
// the same order (no fused multiply-add: contraction is off for the whole build).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MP3ENC_VECTOR_PATHS __attribute__((target_clones("avx2", "default")))
#else
#define MP3ENC_VECTOR_PATHS
#endif
