// What the parser's source files share: the heap routines and the case-blind comparison.
#pragma once

#include <qvimapparse.h>

#ifdef QVIMAPPARSE_STANDALONE
#include <cstdlib>
inline void* QV_MALLOC(long size) { return std::calloc(1, static_cast<size_t>(size) + 1); }
// A block whose bytes the caller writes itself.
inline void* QV_MALLOCRAW(long size) { return std::malloc(static_cast<size_t>(size) + 1); }
inline void QV_FREE(void* block) { std::free(block); }
#else
#include <qvhelpers.h>
#endif

bool qvi_same_no_case(const char* a, const char* b);
