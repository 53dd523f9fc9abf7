// Parameters that travel with the execute (see carried_parameters.h).
//
// The values go parameter after parameter, each as its values for every
// set and then its 32-bit indicators; each value takes the same number of
// bytes (a fixed type's size, the application's buffer length, or for a
// text or binary value without a buffer length the longest value of the
// array), so that the server can bind them column-wise.  An output or
// input/output parameter's values go as the application's buffers hold
// them, whatever they mean, and come back in the same layout as the hosted
// driver left them: the bytes that differ from those sent are the ones it
// wrote, and only those land in the application's buffers, after any
// outcome of the execute (an execute that goes on with data at execution
// brings its outputs back with the SQLParamData that ends it).  The
// processed count and the statuses land only where the hosted driver wrote
// them.
#include "carried_parameters.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <mutex>

#include "LumetraOdbcExt.h"
#include "LumetraOdbcRpc.h"
#include "binding_release.h"
#include "counted_columns.h"
#include "deferred_frees.h"
#include "extension_features.h"
#include "common/c_type_sizes.h"
#include "transport/channel_client.h"
#include "transport/remote_guard.h"
#include "growable_array.h"
#include "remote_handle.h"
#include "transport/extension.h"
#include "transport/extension_client.h"
#include "transport/values_at_length.h"
#include "wire_arguments.h"
#include "text_extent.h"

namespace {

// The largest parameter-set size the server can receive: every set takes
// at least a 4-byte indicator of each parameter in the values.
const SQLULEN LargestParameterSet = static_cast<SQLULEN>(ExtParameterValuesLimit / 4);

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
    // The hosted driver answered the size with SQL_SUCCESS_WITH_INFO: it
    // took a size of its own, read back before the size is next used.
    bool sizeChanged = false;
    SQLSMALLINT askedType = 0;                  // C type of the parameter data at execution last asked for
    // An execute that answered SQL_NEED_DATA: the output regions it sent
    // (malloc'd, owned by the stored entry), which the SQLParamData that
    // ends it compares the hosted driver's reply with.
    bool awaitingData = false;
    unsigned char* sentOutputs = nullptr;
    long sentLength = 0;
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

// Stores the set in place of the statement's; the outputs an execute sent
// go with the entry that no longer holds them.
bool StoreSet(const ParameterSet& set) {
    int index = IndexOfSet(set.statement);
    if (index >= 0 && Sets.items[index].sentOutputs != set.sentOutputs) free(Sets.items[index].sentOutputs);
    return SetAtGrow(Sets, index >= 0 ? index : Sets.count, set);
}

// No execute waits for data at execution any more (StoreSet frees what
// it sent).
void EndAwaitingData(ParameterSet* set) {
    set->sentOutputs = nullptr;
    set->sentLength = 0;
    set->awaitingData = false;
}

// The statement's parameters in binding order, copied out.
void CopyParameters(unsigned long long statement, GrowableArray<CarriedParameter>* out) {
    std::lock_guard<std::mutex> hold(Lock);
    for (int i = 0; i < Parameters.count; ++i) {
        if (Parameters.items[i].statement == statement) Append(*out, Parameters.items[i]);
    }
}

bool IsText(SQLSMALLINT valueType) { return valueType == SQL_C_CHAR || valueType == SQL_C_WCHAR; }
bool IsOutput(const CarriedParameter& p) { return p.inputOutputType != SQL_PARAM_INPUT; }

bool IsPointerAttribute(SQLINTEGER attribute) {
    return attribute == SQL_ATTR_PARAM_BIND_OFFSET_PTR || attribute == SQL_ATTR_PARAMS_PROCESSED_PTR ||
           attribute == SQL_ATTR_PARAM_STATUS_PTR;
}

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

// The bytes each value of the parameter takes on the wire: an output's is
// its buffer as the application described it.
SQLLEN ElementSize(const CarriedParameter& p, const ParameterSet& set) {
    long fixed = FixedCTypeSize(p.valueType);
    if (fixed > 0) return fixed;
    if (p.bufferLength > 0 || IsOutput(p)) return p.bufferLength;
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
    GrowableArray<ExtBoundParameter> parameters;
    GrowableArray<unsigned char> values;
    // The bytes of each value the hosted driver reads, parameter after
    // parameter, set after set: what goes at the values' own lengths.
    GrowableArray<long> lengths;
    // The output regions as they go, in the reply's layout.
    GrowableArray<unsigned char> sentOutputs;
};

void FreeWire(WireParameters& wire) {
    FreeArray(wire.parameters);
    FreeArray(wire.values);
    FreeArray(wire.lengths);
    FreeArray(wire.sentOutputs);
}

// Whether a value of the set goes as the application's buffer holds it:
// an input's when it holds the value (not a null, a default or a token of
// data at execution), an output's always, so that what the hosted driver
// does not write comes back as it was.
bool SendsValue(const CarriedParameter& p, SQLLEN indicator) {
    if (p.inputOutputType == SQL_PARAM_OUTPUT || p.inputOutputType == SQL_PARAM_INPUT_OUTPUT) return true;
    return !AtExecution(indicator) && indicator != SQL_NULL_DATA && indicator != SQL_DEFAULT_PARAM;
}

// The bytes of a value that is sent (SendsValue) the hosted driver may read
// from a buffer of `element` bytes: an output's whole, an input's as
// InputValueBytes says.
long ReadBytes(const CarriedParameter& p, const unsigned char* value, SQLLEN indicator, long element) {
    if (IsOutput(p)) return element;
    return InputValueBytes(p.valueType, value, indicator, element);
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
        ExtBoundParameter one = {};
        one.Number = p.number;
        one.InputOutputType = p.inputOutputType;
        one.ValueType = p.valueType;
        one.ParameterType = p.parameterType;
        one.ColumnSize = static_cast<long>(p.columnSize);
        one.DecimalDigits = p.decimalDigits;
        one.BufferLength = static_cast<long>(element);
        one.Given = (p.value != nullptr ? ExtGivenData : 0) | (p.indicator != nullptr ? ExtGivenIndicator : 0);
        if (!Append(wire->parameters, one)) {
            PostOutOfMemory(call);
            return false;
        }
        total += bytes;
        if (IsOutput(p)) reply += bytes;
    }
    long long values = static_cast<long long>(carried.count) * static_cast<long long>(set.size);
    if (values > INT_MAX || !SetCapacity(wire->lengths, static_cast<int>(values > 0 ? values : 1)) ||
        !SetCapacity(wire->values, static_cast<int>(total > 0 ? total : 1)) ||
        !SetCapacity(wire->sentOutputs, static_cast<int>(reply > 0 ? reply : 1))) {
        PostOutOfMemory(call);
        return false;
    }
    wire->values.count = static_cast<int>(total);
    memset(wire->values.items, 0, static_cast<size_t>(total));
    unsigned char* at = wire->values.items;
    for (int i = 0; i < carried.count; ++i) {
        const CarriedParameter& p = carried.items[i];
        long element = wire->parameters.items[i].BufferLength;
        unsigned char* indicators = at + set.size * element;
        for (SQLULEN row = 0; row < set.size; ++row) {
            SQLLEN indicator = IndicatorValue(p, set, row);
            const unsigned char* value = ValueOf(p, set, row);
            long read = 0;
            if (value != nullptr && SendsValue(p, indicator)) {
                SQLLEN bytes = IsOutput(p) || p.bufferLength > 0 || FixedCTypeSize(p.valueType) > 0
                                   ? element
                                   : DataBytes(p, value, indicator);
                if (bytes > element) bytes = element;
                memcpy(at + row * element, value, static_cast<size_t>(bytes));
                read = p.bufferLength > 0 ? ReadBytes(p, at + row * element, indicator, element)
                                          : static_cast<long>(bytes);
            }
            if (!Append(wire->lengths, read)) {
                PostOutOfMemory(call);
                return false;
            }
            long low = static_cast<long>(indicator);
            memcpy(indicators + row * 4, &low, 4);
        }
        long long bytes = static_cast<long long>(set.size) * (element + 4);
        if (IsOutput(p)) {
            memcpy(wire->sentOutputs.items + wire->sentOutputs.count, at, static_cast<size_t>(bytes));
            wire->sentOutputs.count += static_cast<int>(bytes);
        }
        at += bytes;
    }
    return true;
}

// The laid-out values at their own lengths (transport/values_at_length.h).
// False when memory is short or they are larger than the server receives.
bool AtTheirLengths(const WireParameters& wire, SQLULEN sets, GrowableArray<unsigned char>* out) {
    long long total = 0;
    for (int i = 0; i < wire.lengths.count; ++i) total += ValueAtLengthBytes(wire.lengths.items[i]);
    if (total > ExtParameterValuesLimit || !SetCapacity(*out, static_cast<int>(total > 0 ? total : 1))) return false;
    out->count = static_cast<int>(total);
    memset(out->items, 0, static_cast<size_t>(out->count));
    unsigned char* to = out->items;
    const unsigned char* region = wire.values.items;
    int value = 0;
    for (int i = 0; i < wire.parameters.count; ++i) {
        long element = wire.parameters.items[i].BufferLength;
        const unsigned char* indicators = region + sets * element;
        for (SQLULEN row = 0; row < sets; ++row, ++value) {
            long count = wire.lengths.items[value];
            memcpy(to, indicators + row * 4, 4);
            memcpy(to + 4, &count, 4);
            memcpy(to + 8, region + row * element, static_cast<size_t>(count));
            to += ValueAtLengthBytes(count);
        }
        region = indicators + sets * 4;
    }
    return true;
}

// The execute's remote call: with the frees kept before it, the values at
// their own lengths and the count of columns back where the server takes
// them (*counted: -1 without one).  False when it raised or memory ran
// short, with a diagnostic.
bool SendExecute(const CallTarget& call, SQLHSTMT statement, const WireParameters& wire, SQLULEN sets,
                 const SQLWCHAR* text, long textLength, long expected, unsigned char* reply, long* replyLength,
                 long* processed, short* statuses, SQLRETURN* result, SQLSMALLINT* counted) {
    wchar_t none = 0;
    ExtBoundParameter noParameter = {};
    unsigned char noValue = 0;
    wchar_t* sentText = text != nullptr ? reinterpret_cast<wchar_t*>(const_cast<SQLWCHAR*>(text)) : &none;
    long sentLength = text != nullptr ? textLength : 0;
    ExtBoundParameter* parameters = wire.parameters.count > 0 ? wire.parameters.items : &noParameter;
    if (!ExecuteCountsColumns()) {
        unsigned char* values = wire.values.count > 0 ? wire.values.items : &noValue;
        return CallReported(call, [&] {
            *result = RpcExtExecuteAsBound(ServerBinding, RemoteHandle(statement), sentText, sentLength,
                                           static_cast<long>(sets), wire.parameters.count, parameters,
                                           wire.values.count, values, expected, reply, replyLength, processed,
                                           statuses);
        });
    }
    GrowableArray<unsigned char> atLengths;
    if (!AtTheirLengths(wire, sets, &atLengths)) {
        FreeArray(atLengths);
        PostOutOfMemory(call);
        return false;
    }
    short columnsResult = SQL_ERROR, columns = 0;
    DriverHandle* target = call.target;
    bool called = CallReported(call, [&] {
        short before = TakeKeptFrees(target);
        ChannelExecute execute = {RemoteHandle(statement), before, sentLength, sentText, static_cast<long>(sets),
                                  wire.parameters.count, parameters, atLengths.count, atLengths.items, expected,
                                  reply, replyLength, processed, statuses, &columnsResult, &columns};
        short answer = SQL_ERROR;
        if (ChannelExecuteCall(execute, &answer)) {
            *result = answer;
            return;
        }
        *result = RpcExtExecuteWithColumns(ServerBinding, RemoteHandle(statement), before, sentText, sentLength,
                                           static_cast<long>(sets), wire.parameters.count, parameters,
                                           atLengths.count, atLengths.items, expected, reply, replyLength, processed,
                                           statuses, &columnsResult, &columns);
    });
    FreeArray(atLengths);
    *counted = called && columnsResult == SQL_SUCCESS ? columns : -1;
    return called;
}

// Lays into the application's buffers what the hosted driver wrote: the
// bytes of the reply that differ from those sent, and an indicator whose
// 32 bits differ, widened with its sign.
void TakeReply(const GrowableArray<CarriedParameter>& carried, const ParameterSet& set, const unsigned char* reply,
               const unsigned char* sent) {
    for (int i = 0; i < carried.count; ++i) {
        const CarriedParameter& p = carried.items[i];
        if (!IsOutput(p)) continue;
        long element = static_cast<long>(ElementSize(p, set));
        for (SQLULEN row = 0; row < set.size; ++row) {
            unsigned char* value = ValueOf(p, set, row);
            const unsigned char* came = reply + row * element;
            const unsigned char* went = sent + row * element;
            for (long b = 0; value != nullptr && b < element; ++b) {
                if (came[b] != went[b]) value[b] = came[b];
            }
            long low = 0, before = 0;
            memcpy(&low, reply + set.size * element + row * 4, 4);
            memcpy(&before, sent + set.size * element + row * 4, 4);
            SQLLEN* indicator = IndicatorOf(p, set, row);
            if (indicator != nullptr && low != before) *indicator = low;
        }
        long long bytes = static_cast<long long>(set.size) * (element + 4);
        reply += bytes;
        sent += bytes;
    }
}

// The processed count and the statuses where the hosted driver wrote them.
void TakeCounters(const ParameterSet& set, long processed, const short* statuses) {
    if (set.processed != nullptr && processed >= 0) *set.processed = static_cast<SQLULEN>(processed);
    for (SQLULEN row = 0; set.status != nullptr && row < set.size; ++row) {
        if (statuses[row] != ExtStatusUnset) set.status[row] = static_cast<SQLUSMALLINT>(statuses[row]);
    }
}

// The size the hosted driver took instead of the one asked for: read back
// once, before the size is used.  Silent: on failure the earlier size stays.
void SettleSize(SQLHANDLE statement, ParameterSet* set) {
    if (!set->sizeChanged) return;
    set->sizeChanged = false;
    if (!GettersThroughExtension()) return;
    unsigned char value[8] = {};
    long length = 0;
    SQLRETURN result = SQL_ERROR;
    CallGuarded([&] {
        result = RpcExtGetValue(ServerBinding, ExtValueStmtAttr, RemoteHandle(statement), 0, SQL_ATTR_PARAMSET_SIZE,
                                sizeof(value), value, &length);
    });
    // The server's SQLULEN is 32 bits.
    unsigned long taken = 0;
    memcpy(&taken, value, sizeof(taken));
    if (SQL_SUCCEEDED(result) && taken > 0 && taken <= LargestParameterSet) set->size = taken;
}

ParameterSet SettledSet(SQLHANDLE statement) {
    unsigned long long key = HandleValue(statement);
    ParameterSet set;
    {
        std::lock_guard<std::mutex> hold(Lock);
        set = FindSet(key);
    }
    if (!set.sizeChanged) return set;
    SettleSize(statement, &set);
    std::lock_guard<std::mutex> hold(Lock);
    ParameterSet stored = FindSet(key);
    stored.size = set.size;
    stored.sizeChanged = false;
    StoreSet(stored);
    return stored;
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
    if (index < 0) return;
    free(Sets.items[index].sentOutputs);
    RemoveAt(Sets, index);
}

bool HasCarriedParameters(unsigned long long statement) {
    std::lock_guard<std::mutex> hold(Lock);
    for (int i = 0; i < Parameters.count; ++i) {
        if (Parameters.items[i].statement == statement) return true;
    }
    return false;
}

SQLRETURN SetParameterSetAttribute(const CallTarget& call, SQLHSTMT statement, SQLINTEGER attribute,
                                   SQLPOINTER value) {
    bool pointer = IsPointerAttribute(attribute);
    if (!pointer && !FitsWire32Bits(value)) {
        PostInvalidAttributeValue(call, L"the value does not fit the 32 bits the server receives");
        return SQL_ERROR;
    }
    hyper remote = RemoteHandle(statement);
    long sent = pointer ? 0 : LowWireLong(value);
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] { result = RpcSQLSetStmtAttrInt(remote, attribute, sent, 0); });
    if (!SQL_SUCCEEDED(result)) return result;  // its refusal; nothing is kept

    SQLULEN number = reinterpret_cast<SQLULEN>(value);
    if (attribute == SQL_ATTR_PARAMSET_SIZE && result == SQL_SUCCESS && (number == 0 || number > LargestParameterSet)) {
        // The hosted driver took it, the server could not: the hosted
        // driver gets the size kept here back.
        SQLULEN kept = ParameterSetAttributeValue(HandleValue(statement), attribute);
        CallGuarded([&] { RpcSQLSetStmtAttrInt(remote, attribute, static_cast<long>(kept), 0); });
        PostInvalidAttributeValue(call, L"a parameter array of no sets, or larger than the server can receive");
        return SQL_ERROR;
    }
    std::lock_guard<std::mutex> hold(Lock);
    ParameterSet set = FindSet(HandleValue(statement));
    switch (attribute) {
        case SQL_ATTR_PARAMSET_SIZE:
            if (result == SQL_SUCCESS_WITH_INFO) {
                set.sizeChanged = true;
            } else {
                set.size = number;
                set.sizeChanged = false;
            }
            break;
        case SQL_ATTR_PARAM_BIND_TYPE: set.bindType = number; break;
        case SQL_ATTR_PARAM_BIND_OFFSET_PTR: set.bindOffset = static_cast<SQLULEN*>(value); break;
        case SQL_ATTR_PARAMS_PROCESSED_PTR: set.processed = static_cast<SQLULEN*>(value); break;
        case SQL_ATTR_PARAM_STATUS_PTR: set.status = static_cast<SQLUSMALLINT*>(value); break;
        default: break;
    }
    if (!StoreSet(set)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    return result;
}

SQLULEN ParameterSetAttributeValue(unsigned long long statement, SQLINTEGER attribute) {
    ParameterSet set = SettledSet(reinterpret_cast<SQLHANDLE>(static_cast<UINT_PTR>(statement)));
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
    ParameterSet set = SettledSet(statement);
    if (set.size > 1 && CountBindings(ParameterBindings, key) > 0) {
        PostNotCarried(call, L"parameters bound with SQLSetParam or SQLBindParam hold one value each");
        return SQL_ERROR;
    }
    if (set.size > LargestParameterSet) {
        PostInvalidLength(call, L"a parameter array larger than the server can receive");
        return SQL_ERROR;
    }
    GrowableArray<CarriedParameter> carried;
    CopyParameters(key, &carried);
    WireParameters wire;
    GrowableArray<unsigned char> reply;
    GrowableArray<short> statuses;
    SQLRETURN result = SQL_ERROR;
    bool laidOut = false, awaiting = false;
    DWORD code = 0;
    auto layOut = [&] { laidOut = LayOut(call, carried, set, &wire); };
    long expected = 0;
    if (!CallGuardedLocally(layOut, &code)) {
        PostInvalidNull(call, L"a parameter's buffer or indicator cannot be read");
    } else if (laidOut && SetCapacity(reply, wire.sentOutputs.count > 0 ? wire.sentOutputs.count : 1) &&
               SetCapacity(statuses, static_cast<int>(set.size))) {
        expected = wire.sentOutputs.count;
        long replyLength = 0, processed = -1;
        SQLSMALLINT counted = -1;
        bool called = SendExecute(call, statement, wire, set.size, text, textLength, expected, reply.items,
                                  &replyLength, &processed, statuses.items, &result, &counted);
        if (called && replyLength != expected) {
            // A reply of another shape cannot be laid out: nothing is
            // taken, and a success without the outputs is none.
            if (expected > 0 && SQL_SUCCEEDED(result)) {
                PostNotCarried(call, L"the server's reply does not hold the output parameters");
                result = SQL_ERROR;
            }
        } else if (called) {
            auto take = [&] {
                TakeReply(carried, set, reply.items, wire.sentOutputs.items);
                TakeCounters(set, processed, statuses.items);
            };
            if (!CallGuardedLocally(take, &code)) {
                PostInvalidNull(call, L"an output parameter's buffer cannot be written");
                result = SQL_ERROR;
            }
        }
        if (called && result == SQL_SUCCESS && counted >= 0) NoteColumnsCounted(call.target, counted);
        awaiting = called && result == SQL_NEED_DATA;
    } else if (laidOut) {
        PostOutOfMemory(call);
    }
    {
        // What an execute that waits for data at execution sent of its
        // outputs stays for the SQLParamData that ends it.
        std::lock_guard<std::mutex> hold(Lock);
        ParameterSet stored = FindSet(key);
        EndAwaitingData(&stored);
        if (awaiting) {
            stored.awaitingData = true;
            stored.sentLength = expected;
            stored.sentOutputs = static_cast<unsigned char*>(malloc(expected > 0 ? static_cast<size_t>(expected) : 1));
            if (stored.sentOutputs != nullptr && expected > 0) {
                memcpy(stored.sentOutputs, wire.sentOutputs.items, static_cast<size_t>(expected));
            }
            if (stored.sentOutputs == nullptr) stored.awaitingData = false;
        }
        if (IndexOfSet(key) >= 0 || awaiting) StoreSet(stored);
    }
    FreeWire(wire);
    FreeArray(reply);
    FreeArray(statuses);
    FreeArray(carried);
    return result;
}

SQLRETURN ParamDataCarried(const CallTarget& call, SQLHSTMT statement, SQLPOINTER* value) {
    unsigned long long key = HandleValue(statement);
    ParameterSet set;
    {
        std::lock_guard<std::mutex> hold(Lock);
        set = FindSet(key);
    }
    long capacity = set.awaitingData ? set.sentLength : 0;
    GrowableArray<unsigned char> reply;
    GrowableArray<short> statuses;
    if (!SetCapacity(reply, capacity > 0 ? capacity : 1) ||
        !SetCapacity(statuses, static_cast<int>(set.size > 0 ? set.size : 1))) {
        FreeArray(reply);
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    long index = -1, row = 0, replyLength = 0, processed = -1;
    SQLRETURN result = SQL_ERROR;
    bool called = CallReported(call, [&] {
        result = RpcExtParamDataWithOutputs(ServerBinding, RemoteHandle(statement), &index, &row,
                                            static_cast<long>(set.size), capacity, reply.items, &replyLength,
                                            &processed, statuses.items);
    });
    GrowableArray<CarriedParameter> carried;
    CopyParameters(key, &carried);
    if (called && result != SQL_NEED_DATA) {
        // The statement has run: the outputs its execute sent come back as
        // the hosted driver left them.
        if (set.awaitingData && replyLength == capacity) {
            DWORD code = 0;
            auto take = [&] {
                TakeReply(carried, set, reply.items, set.sentOutputs);
                TakeCounters(set, processed, statuses.items);
            };
            if (!CallGuardedLocally(take, &code)) {
                PostInvalidNull(call, L"an output parameter's buffer cannot be written");
                result = SQL_ERROR;
            }
        } else if (set.awaitingData && capacity > 0 && SQL_SUCCEEDED(result)) {
            PostNotCarried(call, L"the server's reply does not hold the output parameters");
            result = SQL_ERROR;
        }
        {
            std::lock_guard<std::mutex> hold(Lock);
            ParameterSet stored = FindSet(key);
            if (stored.awaitingData) {
                EndAwaitingData(&stored);
                StoreSet(stored);
            }
        }
    }
    FreeArray(reply);
    FreeArray(statuses);
    if (!called || result != SQL_NEED_DATA) {
        FreeArray(carried);
        return result;
    }
    // The token of the parameter asked for: the application's own, as it
    // bound it (the hosted driver answers with the buffer it was given), or
    // for a later set of an array the application's buffer of that set.
    SQLPOINTER token = nullptr;
    bool found = index == ExtNullToken;
    if (index >= 0 && index < carried.count && row >= 0 && static_cast<SQLULEN>(row) < set.size) {
        const CarriedParameter& asked = carried.items[index];
        DWORD code = 0;
        auto address = [&] { token = row == 0 ? asked.value : ValueOf(asked, set, static_cast<SQLULEN>(row)); };
        found = CallGuardedLocally(address, &code);
        std::lock_guard<std::mutex> hold(Lock);
        ParameterSet stored = FindSet(key);
        stored.askedType = asked.valueType;
        StoreSet(stored);
    }
    FreeArray(carried);
    if (!found) {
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
    // The length goes as the application gave it (SQL_NTS too: the server
    // ends every piece with a terminator), so that the hosted driver sees
    // the pieces as it would in-process.
    CallReported(call, [&] {
        byte* piece = bytes > 0 ? static_cast<unsigned char*>(data) : &none;
        short answer = SQL_ERROR;
        if (ChannelPutDataCall(RemoteHandle(statement), piece, static_cast<long>(bytes), static_cast<long>(length),
                               &answer)) {
            result = answer;
            return;
        }
        result = RpcExtPutData(ServerBinding, RemoteHandle(statement), piece, static_cast<long>(bytes),
                               static_cast<long>(length));
    });
    return result;
}
