// The remote side of the binding records: returning server buffers when
// records go, and recording a binding made anew.
//
// ReleaseBindings makes remote calls and must run inside a guard; a call
// that raises there ends the release, and the records not yet taken stay.
#pragma once

#include "binding_registry.h"

// Frees the server pair of every record of the statement, in record order
// (value, then indicator), taking each record out before its pair goes, so
// that no address is ever freed twice.
void ReleaseBindings(BindingRegistry& registry, unsigned long long statement);

// ReleaseBindings on the column records, then on the parameter records, in
// a guard of its own whose failure is reported.
void ReleaseStatementBindings(unsigned long long statement);

// Records record for its column or parameter number after the server has
// been asked to bind it.  An earlier record of that number goes whether or
// not the new one can be stored, so that no transfer touches the buffer the
// application bound before; its server pair is freed only when the server
// has rebound the number (serverRebound), since until then the server may
// still use it.  A record that is not stored returns its own server pair
// at once when the server bound it.  False when the record could not be
// stored for want of memory.
bool RecordBinding(BindingRegistry& registry, const BindingRecord& record, bool serverRebound);
