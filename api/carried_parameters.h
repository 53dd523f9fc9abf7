// Parameters that travel with the execute, when the server speaks the
// extension's parameters: SQLBindParameter's bindings and the parameter-set
// attributes are kept here (the pointers point into the application), and
// every execute sends the values of all of them in the same call, for every
// set of an array, and lays the output values of its reply into the
// application's buffers.  Data at execution is answered with the
// application's own token, and SQLPutData sends the application's bytes.
#pragma once

#include "common/odbc_api.h"

#include "call_diagnostics.h"
#include "extension_features.h"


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

// The parameter-set attributes: SQL_ATTR_PARAMSET_SIZE, _PARAM_BIND_TYPE,
// _PARAM_BIND_OFFSET_PTR, _PARAMS_PROCESSED_PTR, _PARAM_STATUS_PTR.
bool IsParameterSetAttribute(SQLINTEGER attribute);
// False, changing nothing, for an array size of 0 or no room.
bool SetParameterSetAttribute(unsigned long long statement, SQLINTEGER attribute, SQLPOINTER value);
SQLULEN ParameterSetAttributeValue(unsigned long long statement, SQLINTEGER attribute);

// RpcExtExecute with the statement's parameters; text null for SQLExecute.
// Posts what it refuses or what fails.
SQLRETURN ExecuteCarried(const CallTarget& call, SQLHSTMT statement, const SQLWCHAR* text, long textLength);

// SQLParamData and SQLPutData through the extension.
SQLRETURN ParamDataCarried(const CallTarget& call, SQLHSTMT statement, SQLPOINTER* value);
SQLRETURN PutDataCarried(const CallTarget& call, SQLHSTMT statement, SQLPOINTER data, SQLLEN length);
