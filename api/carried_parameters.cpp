// Parameters that travel with the execute (see carried_parameters.h).
//
// The values go parameter after parameter, each as its values for every
// set and then its 32-bit indicators; each value takes the same number of
// bytes (a fixed type's size, the application's buffer length, or for a
// text or binary value without a buffer length the longest value of the
// array), so that the server can bind them column-wise.  Output values come
// back in the same layout and are copied into the application's buffers
// for every set when the execute succeeded (an execute that goes on with
// data at execution brings none back); the processed count and the
// statuses only where the hosted driver wrote them.
#include "carried_parameters.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <mutex>

#include "LumetraOdbcExt.h"
#include "binding_release.h"
#include "common/c_type_sizes.h"
#include "transport/remote_guard.h"
#include "growable_array.h"
#include "remote_handle.h"
#include "transport/extension.h"
#include "transport/extension_client.h"

namespace {

struct CarriedParameter {
    unsigned long long statement = 0;
    SQLUSMALLINT number = 0;
    SQLSMALLINT inputOutputType = SQL_PARAM_INPUT;
    SQLSMALLINT valueType = 0;
    SQLSMALLINT parameterType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimalDigits = 0;
    SQLPOINTER value = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* indicator = nullptr;
};

struct ParameterSet {
    unsigned long long statement = 0;
    SQLULEN size = 1;                          // SQL_ATTR_PARAMSET_SIZE
    SQLULEN bindType = SQL_PARAM_BIND_BY_COLUMN;  // SQL_ATTR_PARAM_BIND_TYPE
    SQLULEN* bindOffset = nullptr;              // SQL_ATTR_PARAM_BIND_OFFSET_PTR
    SQLULEN* processed = nullptr;               // SQL_ATTR_PARAMS_PROCESSED_PTR
    SQLUSMALLINT* status = nullptr;             // SQL_ATTR_PARAM_STATUS_PTR
    SQLSMALLINT askedType = 0;                  // C type of the parameter data at execution last asked for
};

std::mutex Lock;
GrowableArray<CarriedParameter> Parameters;
GrowableArray<ParameterSet> Sets;

int IndexOfParameter(unsigned long long statement, SQLUSMALLINT number) {
    for (int i = 0; i < Parameters.count; ++i) {
        if (Parameters.items[i].statement == statement && Parameters.items[i].number == number) return i;
    }
    return -1;
}

int IndexOfSet(unsigned long long statement) {
    for (int i = 0; i < Sets.count; ++i) {
        if (Sets.items[i].statement == statement) return i;
    }
    return -1;
}

ParameterSet FindSet(unsigned long long statement) {
    int index = IndexOfSet(statement);
    if (index >= 0) return Sets.items[index];
    ParameterSet defaults;
    defaults.statement = statement;
    return defaults;
}

bool StoreSet(const ParameterSet& set) {
    int index = IndexOfSet(set.statement);
    return SetAtGrow(Sets, index >= 0 ? index : Sets.count, set);
}

// The statement's parameters in binding order, copied out.
void CopyParameters(unsigned long long statement, GrowableArray<CarriedParameter>* out) {
    std::lock_guard<std::mutex> hold(Lock);
    for (int i = 0; i < Parameters.count; ++i) {
        if (Parameters.items[i].statement == statement) Append(*out, Parameters.items[i]);
    }
}

bool IsText(SQLSMALLINT valueType) { return valueType == SQL_C_CHAR || valueType == SQL_C_WCHAR; }

// Where the application keeps the value and the indicator of one set.
unsigned char* ValueOf(const CarriedParameter& p, const ParameterSet& set, SQLULEN row) {
    if (p.value == nullptr) return nullptr;
    SQLULEN offset = set.bindOffset != nullptr ? *set.bindOffset : 0;
    long fixed = FixedCTypeSize(p.valueType);
    SQLULEN stride = set.bindType != SQL_PARAM_BIND_BY_COLUMN ? set.bindType
                     : fixed > 0                              ? static_cast<SQLULEN>(fixed)
                                                              : static_cast<SQLULEN>(p.bufferLength);
    return static_cast<unsigned char*>(p.value) + offset + row * stride;
}

SQLLEN* IndicatorOf(const CarriedParameter& p, const ParameterSet& set, SQLULEN row) {
    if (p.indicator == nullptr) return nullptr;
    SQLULEN offset = set.bindOffset != nullptr ? *set.bindOffset : 0;
    SQLULEN stride = set.bindType != SQL_PARAM_BIND_BY_COLUMN ? set.bindType : sizeof(SQLLEN);
    return reinterpret_cast<SQLLEN*>(reinterpret_cast<unsigned char*>(p.indicator) + offset + row * stride);
}

// The indicator of one set as it travels: the application's, or the one
// ODBC implies without it (a fixed type's size, a terminated text).
SQLLEN IndicatorValue(const CarriedParameter& p, const ParameterSet& set, SQLULEN row) {
    SQLLEN* indicator = IndicatorOf(p, set, row);
    if (indicator != nullptr) return *indicator;
    return ImpliedIndicator(p.valueType);
}

// The bytes one input value takes: through its terminator for a
// terminated text, its length otherwise; none for a null or a default.
SQLLEN DataBytes(const CarriedParameter& p, const unsigned char* value, SQLLEN indicator) {
    if (indicator >= 0) return indicator;
    if (indicator != SQL_NTS || value == nullptr) return 0;
    if (p.valueType == SQL_C_WCHAR) {
        return static_cast<SQLLEN>((wcslen(reinterpret_cast<const wchar_t*>(value)) + 1) * sizeof(wchar_t));
    }
    if (p.valueType == SQL_C_CHAR) return static_cast<SQLLEN>(strlen(reinterpret_cast<const char*>(value)) + 1);
    return 0;
}

// The bytes each value of the parameter takes on the wire.
SQLLEN ElementSize(const CarriedParameter& p, const ParameterSet& set) {
    long fixed = FixedCTypeSize(p.valueType);
    if (fixed > 0) return fixed;
    if (p.bufferLength > 0 || p.inputOutputType != SQL_PARAM_INPUT) return p.bufferLength;
    SQLLEN longest = 0;
    for (SQLULEN row = 0; row < set.size; ++row) {
        SQLLEN indicator = IndicatorValue(p, set, row);
        if (AtExecution(indicator)) continue;
        SQLLEN bytes = DataBytes(p, ValueOf(p, set, row), indicator);
        if (bytes > longest) longest = bytes;
    }
    return longest;
}

struct WireParameters {
    GrowableArray<ExtParameter> parameters;
    GrowableArray<unsigned char> values;
    long replyLength = 0;
};

void FreeWire(WireParameters& wire) {
    FreeArray(wire.parameters);
    FreeArray(wire.values);
}

// Lays the application's values into the wire's layout.  False with a
// diagnostic when a size is out of range or memory is short; an access
// fault on the application's memory raises to the caller's guard.
bool LayOut(const CallTarget& call, const GrowableArray<CarriedParameter>& carried, const ParameterSet& set,
            WireParameters* wire) {
    long long total = 0, reply = 0;
    for (int i = 0; i < carried.count; ++i) {
        const CarriedParameter& p = carried.items[i];
        SQLLEN element = ElementSize(p, set);
        long long bytes = static_cast<long long>(set.size) * (element + 4);
        if (element > ExtParameterValuesLimit || total + bytes > ExtParameterValuesLimit) {
            PostInvalidLength(call, L"the parameter values are larger than the server can receive");
            return false;
        }
        ExtParameter one = {};
        one.Number = static_cast<short>(p.number);
        one.InputOutputType = p.inputOutputType;
        one.ValueType = p.valueType;
        one.ParameterType = p.parameterType;
        one.ColumnSize = static_cast<long>(p.columnSize);
        one.DecimalDigits = p.decimalDigits;
        one.BufferLength = static_cast<long>(element);
        if (!Append(wire->parameters, one)) {
            PostOutOfMemory(call);
            return false;
        }
        total += bytes;
        if (p.inputOutputType != SQL_PARAM_INPUT) reply += bytes;
    }
    if (!SetCapacity(wire->values, static_cast<int>(total > 0 ? total : 1))) {
        PostOutOfMemory(call);
        return false;
    }
    wire->values.count = static_cast<int>(total);
    memset(wire->values.items, 0, static_cast<size_t>(total));
    wire->replyLength = static_cast<long>(reply);
    unsigned char* at = wire->values.items;
    for (int i = 0; i < carried.count; ++i) {
        const CarriedParameter& p = carried.items[i];
        long element = wire->parameters.items[i].BufferLength;
        unsigned char* indicators = at + set.size * element;
        for (SQLULEN row = 0; row < set.size; ++row) {
            SQLLEN indicator = IndicatorValue(p, set, row);
            const unsigned char* value = ValueOf(p, set, row);
            // Nothing is read from a value given at execution (the buffer
            // holds the application's token), an output-only value or a null.
            if (p.inputOutputType != SQL_PARAM_OUTPUT && !AtExecution(indicator) && indicator != SQL_NULL_DATA &&
                indicator != SQL_DEFAULT_PARAM && value != nullptr) {
                SQLLEN bytes = p.bufferLength > 0 || FixedCTypeSize(p.valueType) > 0 ? element
                                                                                     : DataBytes(p, value, indicator);
                if (bytes > element) bytes = element;
                memcpy(at + row * element, value, static_cast<size_t>(bytes));
            }
            long low = static_cast<long>(indicator);
            memcpy(indicators + row * 4, &low, 4);
        }
        at += set.size * (element + 4);
    }
    return true;
}

// Lays the reply's output values into the application's buffers.
void TakeReply(const GrowableArray<CarriedParameter>& carried, const ParameterSet& set, const WireParameters& wire,
               const unsigned char* reply) {
    for (int i = 0; i < carried.count; ++i) {
        const CarriedParameter& p = carried.items[i];
        if (p.inputOutputType == SQL_PARAM_INPUT) continue;
        long element = wire.parameters.items[i].BufferLength;
        const unsigned char* indicators = reply + set.size * element;
        for (SQLULEN row = 0; row < set.size; ++row) {
            unsigned char* value = ValueOf(p, set, row);
            if (value != nullptr && element > 0) memcpy(value, reply + row * element, static_cast<size_t>(element));
            long low = 0;
            memcpy(&low, indicators + row * 4, 4);
            SQLLEN* indicator = IndicatorOf(p, set, row);
            if (indicator != nullptr) *indicator = low;
        }
        reply += set.size * (element + 4);
    }
}

}  // namespace


SQLRETURN KeepCarriedParameter(const CallTarget& call, unsigned long long statement, SQLUSMALLINT number,
                               SQLSMALLINT inputOutputType, SQLSMALLINT valueType, SQLSMALLINT parameterType,
                               SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value, SQLLEN bufferLength,
                               SQLLEN* indicator) {
    if (number == 0) {
        PostInvalidAttributeValue(call, L"parameters are numbered from 1");
        return SQL_ERROR;
    }
    if (inputOutputType != SQL_PARAM_INPUT && inputOutputType != SQL_PARAM_OUTPUT &&
        inputOutputType != SQL_PARAM_INPUT_OUTPUT) {
        PostInvalidAttributeValue(call, L"an input/output type ODBC does not know");
        return SQL_ERROR;
    }
    if (bufferLength < 0 || bufferLength > ExtParameterValuesLimit) {
        PostInvalidLength(call, L"a buffer length the server cannot receive");
        return SQL_ERROR;
    }
    CarriedParameter p;
    p.statement = statement;
    p.number = number;
    p.inputOutputType = inputOutputType;
    p.valueType = valueType;
    p.parameterType = parameterType;
    p.columnSize = columnSize;
    p.decimalDigits = decimalDigits;
    p.value = value;
    p.bufferLength = bufferLength;
    p.indicator = indicator;
    // A recorded binding of the number (SQLSetParam) no longer moves data.
    BindingRecord unbound;
    unbound.statement = statement;
    unbound.number = number;
    RecordBinding(ParameterBindings, unbound, false);
    std::lock_guard<std::mutex> hold(Lock);
    int index = IndexOfParameter(statement, number);
    if (!SetAtGrow(Parameters, index >= 0 ? index : Parameters.count, p)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

void ForgetCarriedParameter(unsigned long long statement, SQLUSMALLINT number) {
    std::lock_guard<std::mutex> hold(Lock);
    int index = IndexOfParameter(statement, number);
    if (index >= 0) RemoveAt(Parameters, index);
}

void ForgetCarriedParameters(unsigned long long statement) {
    std::lock_guard<std::mutex> hold(Lock);
    for (int i = Parameters.count - 1; i >= 0; --i) {
        if (Parameters.items[i].statement == statement) RemoveAt(Parameters, i);
    }
}

void ForgetParameterSetAttributes(unsigned long long statement) {
    std::lock_guard<std::mutex> hold(Lock);
    int index = IndexOfSet(statement);
    if (index >= 0) RemoveAt(Sets, index);
}

bool HasCarriedParameters(unsigned long long statement) {
    std::lock_guard<std::mutex> hold(Lock);
    for (int i = 0; i < Parameters.count; ++i) {
        if (Parameters.items[i].statement == statement) return true;
    }
    return false;
}

bool IsParameterSetAttribute(SQLINTEGER attribute) {
    switch (attribute) {
        case SQL_ATTR_PARAMSET_SIZE:
        case SQL_ATTR_PARAM_BIND_TYPE:
        case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        case SQL_ATTR_PARAMS_PROCESSED_PTR:
        case SQL_ATTR_PARAM_STATUS_PTR:
            return true;
        default:
            return false;
    }
}

bool SetParameterSetAttribute(unsigned long long statement, SQLINTEGER attribute, SQLPOINTER value) {
    SQLULEN number = reinterpret_cast<SQLULEN>(value);
    if (attribute == SQL_ATTR_PARAMSET_SIZE && number == 0) return false;
    std::lock_guard<std::mutex> hold(Lock);
    ParameterSet set = FindSet(statement);
    switch (attribute) {
        case SQL_ATTR_PARAMSET_SIZE: set.size = number; break;
        case SQL_ATTR_PARAM_BIND_TYPE: set.bindType = number; break;
        case SQL_ATTR_PARAM_BIND_OFFSET_PTR: set.bindOffset = static_cast<SQLULEN*>(value); break;
        case SQL_ATTR_PARAMS_PROCESSED_PTR: set.processed = static_cast<SQLULEN*>(value); break;
        case SQL_ATTR_PARAM_STATUS_PTR: set.status = static_cast<SQLUSMALLINT*>(value); break;
        default: return false;
    }
    return StoreSet(set);
}

SQLULEN ParameterSetAttributeValue(unsigned long long statement, SQLINTEGER attribute) {
    std::lock_guard<std::mutex> hold(Lock);
    ParameterSet set = FindSet(statement);
    switch (attribute) {
        case SQL_ATTR_PARAMSET_SIZE: return set.size;
        case SQL_ATTR_PARAM_BIND_TYPE: return set.bindType;
        case SQL_ATTR_PARAM_BIND_OFFSET_PTR: return reinterpret_cast<SQLULEN>(set.bindOffset);
        case SQL_ATTR_PARAMS_PROCESSED_PTR: return reinterpret_cast<SQLULEN>(set.processed);
        case SQL_ATTR_PARAM_STATUS_PTR: return reinterpret_cast<SQLULEN>(set.status);
        default: return 0;
    }
}

SQLRETURN ExecuteCarried(const CallTarget& call, SQLHSTMT statement, const SQLWCHAR* text, long textLength) {
    unsigned long long key = HandleValue(statement);
    ParameterSet set;
    {
        std::lock_guard<std::mutex> hold(Lock);
        set = FindSet(key);
    }
    if (set.size > 1 && CountBindings(ParameterBindings, key) > 0) {
        PostNotCarried(call, L"parameters bound with SQLSetParam or SQLBindParam hold one value each");
        return SQL_ERROR;
    }
    if (set.size > static_cast<SQLULEN>(ExtParameterValuesLimit)) {
        PostInvalidLength(call, L"a parameter array larger than the server can receive");
        return SQL_ERROR;
    }
    GrowableArray<CarriedParameter> carried;
    CopyParameters(key, &carried);
    WireParameters wire;
    GrowableArray<unsigned char> reply;
    GrowableArray<short> statuses;
    SQLRETURN result = SQL_ERROR;
    bool laidOut = false;
    DWORD code = 0;
    auto layOut = [&] { laidOut = LayOut(call, carried, set, &wire); };
    if (!CallGuardedLocally(layOut, &code)) {
        PostInvalidNull(call, L"a parameter's buffer or indicator cannot be read");
    } else if (laidOut && SetCapacity(reply, wire.replyLength > 0 ? wire.replyLength : 1) &&
               SetCapacity(statuses, static_cast<int>(set.size))) {
        long replyLength = 0, processed = -1;
        wchar_t none = 0;
        ExtParameter noParameter = {};
        unsigned char noValue = 0;
        bool called = CallReported(call, [&] {
            result = RpcExtExecute(ServerBinding, RemoteHandle(statement),
                                   text != nullptr ? reinterpret_cast<wchar_t*>(const_cast<SQLWCHAR*>(text)) : &none,
                                   text != nullptr ? textLength : 0, static_cast<long>(set.size),
                                   wire.parameters.count,
                                   wire.parameters.count > 0 ? wire.parameters.items : &noParameter,
                                   wire.values.count, wire.values.count > 0 ? wire.values.items : &noValue,
                                   wire.replyLength, reply.items, &replyLength, &processed, statuses.items);
        });
        if (called && replyLength != wire.replyLength) {
            // A reply of another shape cannot be laid out: nothing is taken.
            if (wire.replyLength > 0) {
                PostNotCarried(call, L"the server's reply does not hold the output parameters");
                result = SQL_ERROR;
            }
        } else if (called) {
            auto take = [&] {
                // Output values exist once the statement has run; after
                // SQL_NEED_DATA or a failure the buffers keep what they held.
                if (SQL_SUCCEEDED(result)) TakeReply(carried, set, wire, reply.items);
                if (set.processed != nullptr && processed >= 0) *set.processed = static_cast<SQLULEN>(processed);
                for (SQLULEN row = 0; set.status != nullptr && row < set.size; ++row) {
                    if (statuses.items[row] != ExtStatusUnset) set.status[row] = static_cast<SQLUSMALLINT>(statuses.items[row]);
                }
            };
            if (!CallGuardedLocally(take, &code)) {
                PostInvalidNull(call, L"an output parameter's buffer cannot be written");
                result = SQL_ERROR;
            }
        }
    } else if (laidOut) {
        PostOutOfMemory(call);
    }
    FreeWire(wire);
    FreeArray(reply);
    FreeArray(statuses);
    FreeArray(carried);
    return result;
}

SQLRETURN ParamDataCarried(const CallTarget& call, SQLHSTMT statement, SQLPOINTER* value) {
    long index = -1, row = 0;
    SQLRETURN result = SQL_ERROR;
    if (!CallReported(call, [&] { result = RpcExtParamData(ServerBinding, RemoteHandle(statement), &index, &row); })) {
        return SQL_ERROR;
    }
    if (result != SQL_NEED_DATA) {
        if (SQL_SUCCEEDED(result) && value != nullptr) CallReported(call, [&] { *value = nullptr; });
        return result;
    }
    unsigned long long key = HandleValue(statement);
    GrowableArray<CarriedParameter> carried;
    CopyParameters(key, &carried);
    SQLPOINTER token = nullptr;
    std::lock_guard<std::mutex> hold(Lock);
    ParameterSet set = FindSet(key);
    if (index >= 0 && index < carried.count && row >= 0 && static_cast<SQLULEN>(row) < set.size) {
        DWORD code = 0;
        auto address = [&] { token = ValueOf(carried.items[index], set, static_cast<SQLULEN>(row)); };
        CallGuardedLocally(address, &code);
        set.askedType = carried.items[index].valueType;
        StoreSet(set);
    }
    FreeArray(carried);
    if (token == nullptr) {
        PostNotCarried(call, L"the server asked for a parameter that was not bound here");
        return SQL_ERROR;
    }
    if (value == nullptr) {
        PostInvalidNull(call, L"the token's variable is a null pointer");
        return SQL_ERROR;
    }
    if (!CallReported(call, [&] { *value = token; })) return SQL_ERROR;
    return result;
}

SQLRETURN PutDataCarried(const CallTarget& call, SQLHSTMT statement, SQLPOINTER data, SQLLEN length) {
    SQLSMALLINT askedType = 0;
    {
        std::lock_guard<std::mutex> hold(Lock);
        askedType = FindSet(HandleValue(statement)).askedType;
    }
    SQLLEN bytes = 0;
    if (length >= 0) {
        bytes = length;
    } else if (length == SQL_NTS && data != nullptr && IsText(askedType)) {
        CarriedParameter text;
        text.valueType = askedType;
        DWORD code = 0;
        auto count = [&] { bytes = DataBytes(text, static_cast<unsigned char*>(data), SQL_NTS); };
        if (!CallGuardedLocally(count, &code)) {
            PostInvalidNull(call, L"the data cannot be read");
            return SQL_ERROR;
        }
        bytes -= askedType == SQL_C_WCHAR ? static_cast<SQLLEN>(sizeof(wchar_t)) : 1;  // the terminator stays here
    } else if (length != SQL_NULL_DATA && length != SQL_DEFAULT_PARAM) {
        PostInvalidLength(call, L"a length ODBC does not allow here");
        return SQL_ERROR;
    }
    if (bytes > ExtParameterValuesLimit) {
        PostInvalidLength(call, L"a piece larger than the server can receive");
        return SQL_ERROR;
    }
    if (bytes > 0 && data == nullptr) {
        PostInvalidNull(call, L"the data is a null pointer");
        return SQL_ERROR;
    }
    unsigned char none = 0;
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        result = RpcExtPutData(ServerBinding, RemoteHandle(statement),
                               bytes > 0 ? static_cast<unsigned char*>(data) : &none, static_cast<long>(bytes),
                               length == SQL_NTS ? static_cast<long>(bytes) : static_cast<long>(length));
    });
    return result;
}
