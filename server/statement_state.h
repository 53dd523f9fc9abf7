// What the extension's procedures keep per hosted statement beyond its
// memory blocks: its rowset (the row-array attributes the server set, the
// layout its columns are bound in, the rows of its last rowset) and the
// layout of its last execute's parameters.  It goes with the statement
// (freed, dropped, or with its connection), so that a later statement the
// hosted driver gives the same handle value starts afresh.
#pragma once

#include <windows.h>
#include <sql.h>

void ForgetLastRowset(SQLHANDLE statement);
// The statement's columns were bound anew outside the extension's rowset:
// the next rowset binds them again.  singleRows: some column holds one row
// only, so the hosted driver is told to fetch one row at a time.
void ForgetRowsetLayout(SQLHANDLE statement, bool singleRows);
void ForgetExecuteLayout(SQLHANDLE statement);
