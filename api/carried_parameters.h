// Parameters that travel with the execute, when the server speaks the
// extension's parameters: SQLBindParameter's bindings and the parameter-set
// attributes are kept here (the pointers point into the application), and
// every execute sends the values of all of them in the same call, for every
// set of an array, and lays the output values of its reply into the
// application's buffers.  Data at execution is answered with the
// application's own token, and SQLPutData sends the application's bytes.
// The hosted driver gets a null buffer or indicator where the application
// gave none, and the application's output buffers get only the bytes it
// wrote.
#pragma once

#include "common/odbc_api.h"

#include "call_diagnostics.h"
#include "extension_features.h"
#include "kept_attributes.h"


// SQLBindParameter's binding, kept for the statement in place of any
// earlier binding of the number.  SQL_ERROR with a diagnostic for a value
// ODBC does not allow.
SQLRETURN KeepCarriedParameter(const CallTarget& call, unsigned long long statement, SQLUSMALLINT number,
                               SQLSMALLINT inputOutputType, SQLSMALLINT valueType, SQLSMALLINT parameterType,
                               SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value, SQLLEN bufferLength,
                               SQLLEN* indicator);

// The number is bound through the recorded path now, or no longer at all.
void ForgetCarriedParameter(unsigned long long statement, SQLUSMALLINT number);

// The statement's parameters were reset, or the statement is gone (with
// its parameter-set attributes).
void ForgetCarriedParameters(unsigned long long statement);
void ForgetParameterSetAttributes(unsigned long long statement);

// Whether the statement has kept parameters (data at execution then asks
// the extension).
bool HasCarriedParameters(unsigned long long statement);

// SQLSetStmtAttrW of one: the hosted driver answers it first (an integer
// with its value, a pointer, which means nothing in the server, as null;
// every execute sets the server's own), and only what it took is kept.  A
// size that does not fit the wire's 32 bits or that the server cannot
// receive is refused (HY024); a size the hosted driver changed (01S02) is
// read back from it before it is next used.
SQLRETURN SetParameterSetAttribute(const CallTarget& call, SQLHSTMT statement, SQLINTEGER attribute,
                                   SQLPOINTER value);
SQLULEN ParameterSetAttributeValue(unsigned long long statement, SQLINTEGER attribute);

// RpcExtExecute with the statement's parameters; text null for SQLExecute.
// Posts what it refuses or what fails.
SQLRETURN ExecuteCarried(const CallTarget& call, SQLHSTMT statement, const SQLWCHAR* text, long textLength);

// SQLParamData and SQLPutData through the extension.  The SQLParamData that
// ends an execute lays the output values into the application's buffers.
SQLRETURN ParamDataCarried(const CallTarget& call, SQLHSTMT statement, SQLPOINTER* value);
SQLRETURN PutDataCarried(const CallTarget& call, SQLHSTMT statement, SQLPOINTER data, SQLLEN length);

// The recorded path's data at execution (bound_parameters.cpp): before the
// execute, the server's buffer of each parameter given at execution holds
// a marker, its place among them from 1 (up to 255; the wire brings one
// byte of the hosted driver's token back).  The application's token of the
// parameter whose marker came back, and whether one has it.
bool RecordedToken(unsigned long long statement, unsigned char marker, SQLPOINTER* token);
