// What the extension's procedures keep per hosted statement beyond its
// memory blocks: the rows of its last rowset and the layout of its last
// execute's parameters.  It goes with the statement (freed, dropped, or with
// its connection), so that a later statement the hosted driver gives the
// same handle value starts afresh.
#pragma once

#include <windows.h>
#include <sql.h>

void ForgetLastRowset(SQLHANDLE statement);
void ForgetExecuteLayout(SQLHANDLE statement);
