// The operation table: every operation sits at its own number, with the request kind and class
// its dispatch needs.
#include "qvdbrecords.h"

#include <gtest/gtest.h>

namespace {

TEST(QvdbRecords, OperationTableRowsMatchTheirNumbersKindsAndClasses) {
  int recordClass = 0, named = 0;
  for (int op = QVDB_OP_FIRST; op <= QVDB_OP_LAST; ++op) {
    const QvdbOperationInfo& row = kQvdbOperations[op];
    SCOPED_TRACE(op);
    EXPECT_EQ(row.operation, op);
    if (op == QVDB_OP_INITIATE) {
      EXPECT_EQ(row.kind, 0);
      continue;
    }
    EXPECT_GE(row.kind, QVDB_KIND_SESSION);
    EXPECT_LE(row.kind, QVDB_KIND_RECORD);
    // Record-class operations all take the record request built from the I/O buffer.
    if (row.requestClass == QVDB_CLASS_RECORD) {
      EXPECT_EQ(row.kind, QVDB_KIND_RECORD);
      ++recordClass;
    }
    if (row.requestClass == QVDB_CLASS_NAMED) ++named;
  }
  EXPECT_EQ(recordClass, 19);
  EXPECT_EQ(named, 8);
  EXPECT_EQ(kQvdbOperations[QVDB_OP_TABLESGETNAMES].requestClass, QVDB_CLASS_NONE);
  EXPECT_EQ(kQvdbOperations[QVDB_OP_TERMINATE].kind, QVDB_KIND_SESSION);
  EXPECT_EQ(kQvdbOperations[QVDB_OP_TABLECOPY].requestClass, QVDB_CLASS_TABLECOPY);
}

}  // namespace
