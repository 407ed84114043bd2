// Assertion box and debugger trace lines of the retrieval classes.
#pragma once

#include <win/types.h>

#include <cstdarg>
#include <cstdint>

// Shows "<expression>: file:<file> line:<n>" in an Abort/Retry/Ignore box titled
// "Assert Fail" after tracing it with "QVAssert %s".
QV_CAPI void QVAssertFail(const char* expression, const char* file, int line);
// Formats into a bounded 258-byte line (longer output is cut) and sends it to the debugger
// output with a line feed appended (QVTrace) or as it is (QVTraceNoNewline).
QV_CAPI void QVTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
QV_CAPI void QVTraceNoNewline(const char* format, ...) __attribute__((format(printf, 1, 2)));
QV_CAPI void QVTraceV(const char* format, va_list args);
// Sixteen bytes a line: hexadecimal from column 0, characters from column 53.
QV_CAPI void QVHexDump(const void* bytes, uint32_t count);

#define QVASSERT(expr) ((expr) ? (void)0 : QVAssertFail(#expr, __FILE__, __LINE__))
