// The deliberate differences between the bridge and the hosted driver.
#include "differential_deliberate.h"

#include <wchar.h>

#include <algorithm>

#include "api/kept_attributes.h"
#include "common/c_type_sizes.h"
#include "transport/extension.h"

namespace {

const wchar_t OwnPrefix[] = L"[Lumetra][Lumetra ODBC Driver]";

// Whether the bridge's first record is one it composed itself with that
// SQLSTATE.
bool OwnRecord(const Outcome& outcome, const wchar_t* const* states) {
    if (outcome.records.empty()) return false;
    const DiagnosticRecord& record = outcome.records[0];
    if (record.message.compare(0, wcslen(OwnPrefix), OwnPrefix) != 0) return false;
    for (; *states != nullptr; ++states) {
        if (record.state == *states) return true;
    }
    return false;
}

bool DriverIdentity(const Configuration&, const Call& call, const Outcome&, const Outcome&) {
    return call.function == "SQLGetInfoW" &&
           (call.key == SQL_DRIVER_NAME || call.key == SQL_DRIVER_VER || call.key == SQL_DRIVER_ODBC_VER);
}

// Both sides refuse the call; the bridge with its own record of a check of
// an argument (in-process the Driver Manager or the hosted driver refuses
// it with theirs).
bool OwnArgumentCheck(const Configuration&, const Call&, const Outcome& bridge, const Outcome& direct) {
    static const wchar_t* const states[] = {L"HY009", L"HY090", L"HY024", L"HY092", L"HY003",
                                            L"HY096", L"HY104", L"HY105", L"HY106", L"HY111", nullptr};
    return bridge.code == SQL_ERROR && direct.code == SQL_ERROR && OwnRecord(bridge, states);
}

// What a server of the first interface cannot carry (an array of rows or
// parameters, data at execution, output parameters, pointer and text
// attribute values, the getters of connection and statement attributes):
// the bridge refuses it with HYC00 naming the interface's limit.
bool BeyondTheFirstInterface(const Configuration& configuration, const Call&, const Outcome& bridge, const Outcome&) {
    static const wchar_t* const states[] = {L"HYC00", nullptr};
    return configuration.firstInterface && bridge.code == SQL_ERROR && OwnRecord(bridge, states) &&
           bridge.records[0].message.find(L"the server's interface") != std::wstring::npos;
}

// A fetch forward after the result's end: the bridge remembers the end and
// answers SQL_NO_DATA without asking.
bool FetchAfterTheEnd(const Configuration&, const Call& call, const Outcome& bridge, const Outcome&) {
    return call.afterEnd && bridge.code == SQL_NO_DATA && bridge.records.empty();
}

// Such an attribute, which the hosted driver does not support (IM001:
// mdbtools has no SQLSetStmtAttr or SQLGetStmtAttr), the bridge answers.
bool AttributeKeptByTheBridge(const Configuration& configuration, const Call& call, const Outcome& bridge,
                              const Outcome& direct) {
    bool unsupported = false;
    for (const DiagnosticRecord& record : direct.records) unsupported = unsupported || record.state == L"IM001";
    // The rowset's are kept on both interfaces, the parameter set's with the
    // extension only (the first interface carries no parameter sets).
    SQLINTEGER attribute = static_cast<SQLINTEGER>(call.key);
    bool kept = IsRowsetAttribute(attribute) || (!configuration.firstInterface && IsParameterSetAttribute(attribute));
    return (call.function == "SQLSetStmtAttrW" || call.function == "SQLGetStmtAttrW") && kept && unsupported &&
           SQL_SUCCEEDED(bridge.code);
}

bool Untouched(const Region& region, unsigned char pattern) {
    for (unsigned char byte : region.bytes) {
        if (byte != pattern) return false;
    }
    return true;
}

// Both sides fail alike, and where the outputs differ the bridge wrote
// nothing, or the hosted driver wrote too (bytes of no meaning).
bool OutputsOfAFailure(const Configuration&, const Call&, const Outcome& bridge, const Outcome& direct) {
    if (bridge.code != SQL_ERROR || direct.code != SQL_ERROR || !SameRecords(bridge, direct)) return false;
    if (bridge.regions.size() != direct.regions.size()) return false;
    for (size_t i = 0; i < bridge.regions.size(); ++i) {
        if (bridge.regions[i].bytes == direct.regions[i].bytes) continue;
        if (!Untouched(bridge.regions[i], bridge.pattern) && Untouched(direct.regions[i], direct.pattern)) return false;
    }
    return true;
}

// Whether every region that differs is one the predicate accounts for,
// whatever the codes; and at least one differs.
template <typename Accounted>
bool EveryDifferingRegion(const Outcome& bridge, const Outcome& direct, Accounted accounted) {
    if (bridge.regions.size() != direct.regions.size()) return false;
    bool differs = false;
    for (size_t i = 0; i < bridge.regions.size(); ++i) {
        if (bridge.regions[i].bytes == direct.regions[i].bytes) continue;
        if (!accounted(bridge.regions[i], direct.regions[i], bridge.pattern, direct.pattern)) return false;
        differs = true;
    }
    return differs;
}

// Every output holds the same bytes on both sides.
bool SameRegions(const Outcome& bridge, const Outcome& direct) {
    if (bridge.regions.size() != direct.regions.size()) return false;
    for (size_t i = 0; i < bridge.regions.size(); ++i) {
        if (bridge.regions[i].bytes != direct.regions[i].bytes) return false;
    }
    return true;
}

// Both sides answer alike, and every output that differs is one the
// predicate accounts for.
template <typename Accounted>
bool EveryDifferingOutput(const Outcome& bridge, const Outcome& direct, Accounted accounted) {
    return bridge.code == direct.code && SameRecords(bridge, direct) && EveryDifferingRegion(bridge, direct, accounted);
}

// SQLGetInfoW, on a server of the first interface, of a capability that
// needs SQLSetPos or SQLBulkOperations, which only the extension carries:
// the bridge clears those bits of the hosted driver's answer and passes the
// rest; and its interface conformance, at most Core there.
bool CapabilitiesNotCarried(const Configuration& configuration, const Call& call, const Outcome& bridge,
                            const Outcome& direct) {
    if (!configuration.firstInterface || call.function != "SQLGetInfoW") return false;
    const unsigned int rowsetOperations =
        SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_LOCK_EXCLUSIVE | SQL_CA1_LOCK_UNLOCK | SQL_CA1_POS_POSITION |
        SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE | SQL_CA1_POS_REFRESH | SQL_CA1_BULK_ADD |
        SQL_CA1_BULK_UPDATE_BY_BOOKMARK | SQL_CA1_BULK_DELETE_BY_BOOKMARK | SQL_CA1_BULK_FETCH_BY_BOOKMARK;
    unsigned int cleared = 0;
    bool level = false;
    switch (call.key) {
        case SQL_ODBC_INTERFACE_CONFORMANCE: level = true; break;
        case SQL_POS_OPERATIONS: case SQL_LOCK_TYPES: cleared = ~0u; break;
        case SQL_GETDATA_EXTENSIONS: cleared = SQL_GD_BLOCK; break;
        case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1: case SQL_STATIC_CURSOR_ATTRIBUTES1:
        case SQL_KEYSET_CURSOR_ATTRIBUTES1: case SQL_DYNAMIC_CURSOR_ATTRIBUTES1: cleared = rowsetOperations; break;
        default: return false;
    }
    return EveryDifferingOutput(bridge, direct, [&](const Region& b, const Region& d, unsigned char, unsigned char) {
        if (b.name != "InfoValue" || b.bytes.size() < 4 || b.bytes.size() != d.bytes.size()) return false;
        unsigned int carried = 0, reported = 0;
        memcpy(&carried, b.bytes.data(), 4);
        memcpy(&reported, d.bytes.data(), 4);
        unsigned int expected = level ? (reported > SQL_OIC_CORE ? SQL_OIC_CORE : reported) : reported & ~cleared;
        return carried == expected && std::equal(b.bytes.begin() + 4, b.bytes.end(), d.bytes.begin() + 4);
    });
}

bool IsIndicator(const Region& region) {
    return region.name.find("indicator") != std::string::npos || region.name.find("Indicator") != std::string::npos;
}

// Whether the SQLLEN at `at` differs only as one the hosted driver
// in-process wrote the low 32 bits of (mdbtools' 64-bit build stores an
// SQLINTEGER there), where the bridge wrote the whole value the 32-bit
// server's driver reported, widened with its sign.
bool LowHalfOnly(const Region& b, const Region& d, size_t at, unsigned char directPattern) {
    if (at + 8 > b.bytes.size()) return false;
    for (size_t i = 0; i < 4; ++i) {
        if (b.bytes[at + i] != d.bytes[at + i] || d.bytes[at + 4 + i] != directPattern) return false;
    }
    unsigned char extension = (b.bytes[at + 3] & 0x80) != 0 ? 0xff : 0x00;
    for (size_t i = 4; i < 8; ++i) {
        if (b.bytes[at + i] != extension) return false;
    }
    return true;
}

// Whether byte `at` lies in an indicator's SQLLEN that differs only in its
// upper half (see LowHalfOnly).
bool InAWidenedSqllen(const Region& b, const Region& d, size_t at, unsigned char directPattern) {
    return IsIndicator(b) && LowHalfOnly(b, d, at / 8 * 8, directPattern);
}

// Whether byte `at` of a bound array lies past the rows of a row array of
// `rows`, where the bridge wrote nothing.
bool PastTheRows(const Region& b, size_t at, size_t rows, unsigned char bridgePattern) {
    return rows > 0 && b.element > 0 && at / b.element >= rows && b.bytes[at] == bridgePattern;
}

// Whether the predicate accounts for every byte of the region that differs.
template <typename Accounted>
bool EveryDifferingByte(const Region& b, const Region& d, Accounted accounted) {
    for (size_t at = 0; at < b.bytes.size(); ++at) {
        if (b.bytes[at] != d.bytes[at] && !accounted(at)) return false;
    }
    return true;
}

// Whether an indicator's region differs only in the upper halves of its
// SQLLENs (see LowHalfOnly).
bool WidenedIndicator(const Region& b, const Region& d, unsigned char directPattern) {
    return IsIndicator(b) &&
           EveryDifferingByte(b, d, [&](size_t at) { return InAWidenedSqllen(b, d, at, directPattern); });
}

// Whether a region differs only past the rows of a row array of `rows`,
// where the bridge wrote nothing, and in widened SQLLENs.
bool CellsPastTheRows(size_t rows, const Region& b, const Region& d, unsigned char bp, unsigned char dp) {
    return EveryDifferingByte(b, d,
                              [&](size_t at) { return PastTheRows(b, at, rows, bp) || InAWidenedSqllen(b, d, at, dp); });
}

// Whether a region differs only where the bridge wrote nothing, and in
// widened SQLLENs.
bool CellsLeftAlone(const Region& b, const Region& d, unsigned char bp, unsigned char dp) {
    return EveryDifferingByte(b, d, [&](size_t at) { return b.bytes[at] == bp || InAWidenedSqllen(b, d, at, dp); });
}

bool LowHalfOfAnSqllen(const Configuration&, const Call&, const Outcome& bridge, const Outcome& direct) {
    return EveryDifferingOutput(bridge, direct, [](const Region& b, const Region& d, unsigned char, unsigned char dp) {
        return WidenedIndicator(b, d, dp);
    });
}

// A fetch whose outputs differ only past the rows of its row array, where
// the bridge wrote nothing (the hosted driver wrote past the length of a
// row's element in-process: mdbtools writes a timestamp's 16 bytes into a
// binary buffer of 5, an integer's 4 into a tiny integer's 1), and in the
// upper halves of indicators as above.
bool PastTheRowArray(const Configuration&, const Call& call, const Outcome& bridge, const Outcome& direct) {
    size_t rows = call.rows;
    if (rows == 0) return false;
    return EveryDifferingOutput(bridge, direct,
                                [rows](const Region& b, const Region& d, unsigned char bp, unsigned char dp) {
                                    return CellsPastTheRows(rows, b, d, bp, dp);
                                });
}

// A call that lays values into the application's buffers: a fetch, SQLGetData,
// and SQLSetPos, whose refresh fills the bound buffers as a fetch does.
bool LaysValues(const Call& call) {
    return call.function == "SQLFetch" || call.function == "SQLFetchScroll" || call.function == "SQLGetData" ||
           call.function == "SQLSetPos";
}

// A value's bytes on the first interface that ODBC does not have a driver
// write, where the bridge wrote nothing: past a text's terminator (SQLite
// fills the rest of the buffer with zeros) or into the buffer of a NULL.
// The driver reads the server's buffer as far as ODBC has the hosted driver
// write it; telling more apart would take a call per column and row.
bool UndefinedBytesOnTheFirstInterface(const Configuration& configuration, const Call& call, const Outcome& bridge,
                                       const Outcome& direct) {
    if (!configuration.firstInterface || !LaysValues(call)) return false;
    return EveryDifferingOutput(bridge, direct, CellsLeftAlone);
}

// A NULL without an indicator on the first interface: the hosted driver
// behind the bridge always has the server's indicator, so the bridge
// reports what ODBC has a driver report (22002) where the hosted driver
// in-process (SQLite) writes zeros and succeeds.
bool NullWithoutIndicatorOnTheFirstInterface(const Configuration& configuration, const Call& call,
                                             const Outcome& bridge, const Outcome& direct) {
    static const wchar_t* const states[] = {L"22002", nullptr};
    return configuration.firstInterface && LaysValues(call) && bridge.code == SQL_ERROR &&
           SQL_SUCCEEDED(direct.code) && OwnRecord(bridge, states);
}

// A value of a fixed-length C type asked with BufferLength 0, which ODBC
// has a driver ignore: the bridge gives the hosted driver the type's size
// (its reply could not carry more than the length it is given), where
// mdbtools in-process takes the 0 and writes nothing (SQL_SUCCESS_WITH_INFO).
// The bridge wrote what the in-process side left alone, nothing else.
bool FixedTypeWithoutLength(const Configuration& configuration, const Call& call, const Outcome& bridge, const Outcome& direct) {
    if (!call.fixedWithoutLength) return false;
    bool codes = bridge.code == direct.code || (bridge.code == SQL_SUCCESS && direct.code == SQL_SUCCESS_WITH_INFO);
    if (!codes || !direct.records.empty() || !SameRecords(bridge, direct)) return false;
    if (bridge.regions.size() != direct.regions.size()) return false;
    for (size_t r = 0; r < bridge.regions.size(); ++r) {
        const Region& b = bridge.regions[r];
        const Region& d = direct.regions[r];
        // mdbtools then answers with a text and reports the length of what
        // it wrote, which the other length changes.
        if (IsIndicator(b) && direct.code == SQL_SUCCESS_WITH_INFO) continue;
        // On the first interface, bytes of other columns ODBC does not have
        // a driver write (see UndefinedBytesOnTheFirstInterface).
        bool firstInterface = configuration.firstInterface;
        bool accounted = EveryDifferingByte(b, d, [&](size_t at) {
            return d.bytes[at] == direct.pattern || InAWidenedSqllen(b, d, at, direct.pattern) ||
                   PastTheRows(b, at, call.rows, bridge.pattern) || (firstInterface && b.bytes[at] == bridge.pattern);
        });
        if (!accounted) return false;
    }
    return true;
}

// A fetch on the first interface after a column was unbound by itself (a
// null buffer and indicator, which ODBC has unbind the column): that
// interface has no unbinding of one column, so the driver unbinds all and
// binds the others again, and the fetch goes on; mdbtools in-process binds
// the column to nothing and fails every fetch (SQL_ERROR, no record).
bool ColumnUnboundOnTheFirstInterface(const Configuration& configuration, const Call& call, const Outcome& bridge,
                                      const Outcome& direct) {
    return configuration.firstInterface && call.columnUnbound && SQL_SUCCEEDED(bridge.code) &&
           direct.code == SQL_ERROR && direct.records.empty();
}

// SQLGetData that in-process also writes the column's bound buffers
// (SQLite writes the bound indicator): through the bridge a bound column's
// memory changes only with a fetch.
bool BoundBuffersWrittenByGetData(const Configuration&, const Call& call, const Outcome& bridge,
                                  const Outcome& direct) {
    return call.function == "SQLGetData" &&
           EveryDifferingOutput(bridge, direct, [](const Region& b, const Region&, unsigned char bp, unsigned char) {
               return b.name.compare(0, 7, "column ") == 0 && Untouched(b, bp);
           });
}

// SQLBindCol that in-process writes the indicator (SQLite's sets it to 0):
// the hosted driver behind the bridge binds memory of the server's, and
// the bind's reply carries nothing back, so the application's indicator
// stays as it was, which is all ODBC has SQLBindCol do.
bool IndicatorWrittenAtTheBind(const Configuration&, const Call& call, const Outcome& bridge, const Outcome& direct) {
    return call.function == "SQLBindCol" &&
           EveryDifferingOutput(bridge, direct, [](const Region& b, const Region&, unsigned char bp, unsigned char) {
               return IsIndicator(b) && Untouched(b, bp);
           });
}

bool IsCharacterField(long field) {
    switch (field) {
        case SQL_DESC_BASE_COLUMN_NAME: case SQL_DESC_BASE_TABLE_NAME: case SQL_DESC_CATALOG_NAME:
        case SQL_DESC_LABEL: case SQL_DESC_LITERAL_PREFIX: case SQL_DESC_LITERAL_SUFFIX:
        case SQL_DESC_LOCAL_TYPE_NAME: case SQL_DESC_NAME: case SQL_DESC_SCHEMA_NAME:
        case SQL_DESC_TABLE_NAME: case SQL_DESC_TYPE_NAME:
            return true;
        default:
            return false;
    }
}

// NumericAttribute of a character field, which ODBC leaves unused: the
// stand-ins write a number there in-process, the bridge leaves it alone.
bool NumberOfACharacterField(const Configuration&, const Call& call, const Outcome& bridge, const Outcome& direct) {
    return call.function == "SQLColAttributeW" && IsCharacterField(call.key) &&
           EveryDifferingOutput(bridge, direct, [](const Region& b, const Region&, unsigned char bp, unsigned char) {
               return b.name == "NumericAttribute" && Untouched(b, bp);
           });
}

// An integer attribute's StringLength that says 8 where in-process it says 4.
bool StringLengthOfAWideAttribute(const Configuration&, const Call& call, const Outcome& bridge,
                                  const Outcome& direct) {
    if (call.function != "SQLGetConnectAttrW" && call.function != "SQLGetStmtAttrW") return false;
    // The value itself compares at its ODBC width, which the run has done.
    const std::string value = call.integer;
    return EveryDifferingOutput(bridge, direct, [value](const Region& b, const Region& d, unsigned char, unsigned char) {
        static const unsigned char eight[] = {8, 0, 0, 0}, four[] = {4, 0, 0, 0};
        if (b.name == value) return true;
        return b.name == "StringLength" && b.bytes.size() == 4 &&
               std::equal(b.bytes.begin(), b.bytes.end(), eight) && std::equal(d.bytes.begin(), d.bytes.end(), four);
    });
}

// SQLGetStmtAttrW's StringLength on the first interface, whose procedure
// takes the length in and gives nothing back.
bool LengthOfAStatementAttributeOnTheFirstInterface(const Configuration& configuration, const Call& call,
                                                    const Outcome& bridge, const Outcome& direct) {
    return configuration.firstInterface && call.function == "SQLGetStmtAttrW" &&
           EveryDifferingOutput(bridge, direct, [](const Region& b, const Region&, unsigned char bp, unsigned char) {
               return b.name == "StringLength" && Untouched(b, bp);
           });
}

// A wide-character value in a buffer of an odd length, which the hosted
// driver behind the bridge fills as its whole characters, as ODBC has a
// driver do; SQLite in-process (through unixODBC) leaves the character
// before the terminator unwritten and puts the terminator one byte past
// the length, into the next row's element or past the buffer.
bool OddWideCells(const Region& b) { return b.shape.cType == SQL_C_WCHAR && (b.shape.bufferLength & 1) != 0; }

bool WideBufferOfAnOddLength(const Configuration& configuration, const Call& call, const Outcome& bridge,
                             const Outcome& direct) {
    // SQLColAttributeW's text on the first interface comes back as the
    // whole characters that fit with the terminator, none in one byte,
    // where SQLite in-process writes a zero byte.
    if (call.function == "SQLColAttributeW") {
        return configuration.firstInterface &&
               EveryDifferingOutput(bridge, direct, [&](const Region& b, const Region& d, unsigned char bp, unsigned char) {
                   return b.name == "CharacterAttribute" && b.bytes.size() == 1 && Untouched(b, bp) &&
                          d.bytes[0] == 0;
               });
    }
    if (!LaysValues(call)) return false;
    // mdbtools in-process refuses an odd length and writes nothing; behind
    // the bridge it is given the whole characters, and writes the value
    // and its indicator.
    auto oddColumnsIndicator = [&](const Region& b, unsigned char bp) {
        if (!IsIndicator(b) || Untouched(b, bp)) return false;
        std::string column = b.name.substr(0, b.name.find(" indicator"));
        for (const Region& cell : bridge.regions) {
            if (cell.name == column + " buffer" && OddWideCells(cell)) return true;
        }
        return false;
    };
    auto accounted = [&](const Region& b, const Region& d, unsigned char bp, unsigned char dp) {
        return OddWideCells(b) || WidenedIndicator(b, d, dp) || (!configuration.writable && oddColumnsIndicator(b, bp));
    };
    if (EveryDifferingOutput(bridge, direct, accounted)) return true;
    // Given one byte, mdbtools in-process writes the whole value past it and
    // answers SQL_SUCCESS; behind the bridge it has the terminator's two
    // bytes and cuts the value (SQL_SUCCESS_WITH_INFO, no record).
    bool oneByte = false, odd = false;
    for (const Region& b : bridge.regions) {
        oneByte = oneByte || (OddWideCells(b) && b.shape.bufferLength == 1);
        odd = odd || OddWideCells(b);
    }
    // SQLite in-process counts a last character as fitting that only its
    // terminator past the length makes room for, and answers SQL_SUCCESS;
    // behind the bridge the whole characters hold one fewer: 01004.
    bool truncatedOnly = true;
    for (const DiagnosticRecord& record : bridge.records) truncatedOnly = truncatedOnly && record.state == L"01004";
    if (!(bridge.code == SQL_SUCCESS_WITH_INFO && direct.code == SQL_SUCCESS && direct.records.empty())) return false;
    if (oneByte) return bridge.records.empty() && EveryDifferingRegion(bridge, direct, accounted);
    // (the bytes may be alike: where in-process too only the terminator landed)
    return odd && !bridge.records.empty() && truncatedOnly &&
           (EveryDifferingRegion(bridge, direct, accounted) || SameRegions(bridge, direct));
}

// A column-wise array of SQL_C_FLOAT: SQLite in-process lays its rows 8
// bytes apart (a double's size), where ODBC has them 4 apart, as the bridge
// lays them.
bool FloatRowsApart(const Call& call, const Region& b, const Region& d) {
    if (call.rows < 2 || b.shape.cType != SQL_C_FLOAT || b.element != 4) return false;
    for (size_t row = 0; row < call.rows && row * 8 + 4 <= d.bytes.size(); ++row) {
        if (!std::equal(b.bytes.begin() + row * 4, b.bytes.begin() + row * 4 + 4, d.bytes.begin() + row * 8)) {
            return false;
        }
    }
    return true;
}

bool FloatRowsEightBytesApart(const Configuration&, const Call& call, const Outcome& bridge, const Outcome& direct) {
    return EveryDifferingOutput(bridge, direct, [&call](const Region& b, const Region& d, unsigned char, unsigned char dp) {
        return FloatRowsApart(call, b, d) || WidenedIndicator(b, d, dp);
    });
}

// A fixed-length value the hosted driver wrote only in part (mdbtools puts
// a text, or a four-byte integer, into a date's, a double's or a
// timestamp's buffer): the rest arrives as the server's memory held it
// where nothing tells how much was written.  That is always so on the
// first interface, whose procedures bring a fixed value back whole (zeros,
// or an earlier row's bytes, where the hosted driver wrote nothing), and
// through the extension where no indicator reports the value's length: the
// last bytes of a whole value (a GUID's) may equal the server's fill
// (ExtUnwrittenByte) and must not be cut.
bool FixedCellsInPart(const Configuration& configuration, const Call& call, const Region& b, const Region& d,
                      unsigned char bp, unsigned char dp) {
    if (FixedCTypeSize(b.shape.cType) <= 0) return false;
    bool firstInterface = configuration.firstInterface;
    return EveryDifferingByte(b, d, [&](size_t at) {
        return (d.bytes[at] == dp && (firstInterface || b.bytes[at] == ExtUnwrittenByte)) ||
               PastTheRows(b, at, call.rows, bp);
    });
}

bool FixedValueWrittenInPart(const Configuration& configuration, const Call& call, const Outcome& bridge,
                             const Outcome& direct) {
    if (!LaysValues(call)) return false;
    return EveryDifferingOutput(bridge, direct, [&](const Region& b, const Region& d, unsigned char bp, unsigned char dp) {
        return FixedCellsInPart(configuration, call, b, d, bp, dp) || WidenedIndicator(b, d, dp);
    });
}

// A fetch whose differing cells are each accounted for by one of the
// entries on cells above.
bool CellsEachAccountedFor(const Configuration& configuration, const Call& call, const Outcome& bridge,
                           const Outcome& direct) {
    if (!LaysValues(call)) return false;
    bool firstInterface = configuration.firstInterface;
    return EveryDifferingOutput(bridge, direct, [&](const Region& b, const Region& d, unsigned char bp, unsigned char dp) {
        // On the first interface bytes the bridge left alone include those
        // past the rows.
        return WidenedIndicator(b, d, dp) || OddWideCells(b) || FloatRowsApart(call, b, d) ||
               FixedCellsInPart(configuration, call, b, d, bp, dp) ||
               (firstInterface ? CellsLeftAlone(b, d, bp, dp) : CellsPastTheRows(call.rows, b, d, bp, dp));
    });
}

// SQLDescribeColW on the first interface with an output left out: that
// interface's procedure gives the hosted driver every output but the name,
// and mdbtools answers by which it was given (a length of 0 and
// SQL_SUCCESS_WITH_INFO where some are missing).
bool OutputsLeftOutOnTheFirstInterface(const Configuration& configuration, const Call& call, const Outcome& bridge,
                                       const Outcome& direct) {
    return configuration.firstInterface && call.function == "SQLDescribeColW" && call.outputsLeftOut &&
           SQL_SUCCEEDED(bridge.code) && SQL_SUCCEEDED(direct.code) && SameRecords(bridge, direct);
}

// SQLColAttributeW of a character field where the length in-process is
// longer than any name of the run's tables: the stand-ins have no
// SQLColAttributeW, and unixODBC, answering for them, counts what it wrote
// by reading on to a wide terminator, through the application's memory
// and past it (mdbtools writes a type name in 8-bit characters with a
// one-byte terminator; SQLite's names are cut as characters).  Behind the
// bridge it reads the server's memory instead; on the first interface the
// text then arrives up to the terminator the length puts, the server's
// zeros after a narrow one.
bool LengthCountedPastTheText(const Configuration& configuration, const Call& call, const Outcome& bridge,
                              const Outcome& direct) {
    if (call.function != "SQLColAttributeW" || !IsCharacterField(call.key)) return false;
    const size_t LongestName = 512;
    for (const Region& d : direct.regions) {
        if (d.name != "StringLength" || d.bytes.size() != 2) continue;
        // As an unsigned count (unixODBC's may run past 32,767).
        size_t length = static_cast<size_t>(d.bytes[0] | d.bytes[1] << 8);
        if (length <= LongestName) return false;
    }
    bool firstInterface = configuration.firstInterface;
    return EveryDifferingOutput(bridge, direct, [&](const Region& b, const Region& d, unsigned char bp, unsigned char dp) {
        if (b.name == "StringLength") return true;
        // As for any character field (NumberOfACharacterField).
        if (b.name == "NumericAttribute" && Untouched(b, bp)) return true;
        // Whole characters up to that terminator: the server's zeros after a
        // narrow text, or short of the narrow terminator in an odd buffer.
        return firstInterface && b.name == "CharacterAttribute" && EveryDifferingByte(b, d, [&](size_t at) {
                   return (b.bytes[at] == 0 && d.bytes[at] == dp) || (b.bytes[at] == bp && d.bytes[at] == 0);
               });
    });
}

// A function the bridge serves itself (a parameter binding, a rowset or
// parameter-set attribute) while an execute waits for data at execution:
// both sides refuse it (HY010), the bridge with its own record.  unixODBC
// in-process takes SQL_ATTR_ROW_ARRAY_SIZE then (SQL_SUCCESS, with an
// HY010 record), where ODBC's state table refuses it.
bool RefusedWhileAwaitingData(const Configuration&, const Call&, const Outcome& bridge, const Outcome& direct) {
    static const wchar_t* const states[] = {L"HY010", nullptr};
    if (bridge.code != SQL_ERROR || !OwnRecord(bridge, states) || direct.records.empty()) return false;
    return direct.records[0].state == L"HY010" && (direct.code == SQL_ERROR || direct.code == SQL_SUCCESS);
}

// mdbtools' record of a statement it cannot parse: it names no SQLSTATE of
// its own for it and leaves the one of an earlier record of the statement's
// (01004, HYC00), and which came last differs where earlier calls answered
// otherwise on the two sides.
bool SqlstateLeftFromBefore(const Configuration& configuration, const Call&, const Outcome& bridge,
                            const Outcome& direct) {
    if (configuration.writable || bridge.code != SQL_ERROR || direct.code != SQL_ERROR) return false;
    if (bridge.records.empty() || bridge.records.size() != direct.records.size()) return false;
    for (size_t i = 0; i < bridge.records.size(); ++i) {
        const DiagnosticRecord& b = bridge.records[i];
        const DiagnosticRecord& d = direct.records[i];
        if (b.native != d.native || b.message != d.message || b.length != d.length) return false;
    }
    return true;
}

// SQLColAttributeW of SQL_DESC_BASE_COLUMN_NAME into a buffer of 0 or 1
// bytes with no StringLength, on SQLite: in-process (64-bit, and a 32-bit
// program alike) its cut answers SQL_SUCCESS_WITH_INFO with 01004 and
// leaves NumericAttribute; in the server's process the same call, with the
// same arguments on the same statement (as Wine's odbc32 traces them),
// answers SQL_SUCCESS and writes 0 there, which the bridge passes on.
bool BaseColumnNameCutWithoutLength(const Configuration& configuration, const Call& call, const Outcome& bridge,
                                    const Outcome& direct) {
    if (!configuration.writable || call.function != "SQLColAttributeW" || call.key != SQL_DESC_BASE_COLUMN_NAME ||
        !call.outputsLeftOut) {
        return false;
    }
    bool cut = direct.code == SQL_SUCCESS_WITH_INFO && direct.records.size() == 1 &&
               direct.records[0].state == L"01004";
    if (!cut || bridge.code != SQL_SUCCESS || !bridge.records.empty()) return false;
    if (bridge.regions.size() != direct.regions.size()) return false;
    for (size_t i = 0; i < bridge.regions.size(); ++i) {
        bool same = bridge.regions[i].bytes == direct.regions[i].bytes;
        if (!same && bridge.regions[i].name != "NumericAttribute") return false;
    }
    return true;
}

}  // namespace

const DeliberateDifference DeliberateDifferences[] = {
    {"SQLGetInfoW of SQL_DRIVER_NAME, SQL_DRIVER_VER and SQL_DRIVER_ODBC_VER",
     "the bridge is the driver the application loaded: it names its own file, its own version and the ODBC "
     "version it implements, never the hosted driver's",
     DriverIdentity},
    {"SQLGetInfoW, on a server of the first interface, of a capability that needs SQLSetPos or SQLBulkOperations "
     "(SQL_POS_OPERATIONS, SQL_LOCK_TYPES, SQL_GD_BLOCK, a cursor's SQL_CA1_POS_, _LOCK_ and _BULK_ bits) or of "
     "SQL_ODBC_INTERFACE_CONFORMANCE",
     "the first interface carries neither function, nor the others of the higher levels: the bridge clears those bits "
     "of the hosted driver's answer and reports at most Core, so that an application does not call what then answers "
     "HYC00",
     CapabilitiesNotCarried},
    {"a call both sides refuse, the bridge with its own record of an argument check",
     "the bridge checks its own arguments before anything goes to the server (a length or pointer the wire "
     "cannot carry, a value out of range); in-process the Driver Manager or the hosted driver refuses the same "
     "call with a record of its own",
     OwnArgumentCheck},
    {"what a server of the first interface cannot carry: row and parameter arrays, data at execution, output "
     "parameters, pointer and text values of statement attributes, connection attributes, statement attributes "
     "that are not pointer-sized on the server",
     "that interface has no procedures for them: the bridge refuses them (HYC00, naming the limit) rather than "
     "carry part of them; the run draws none of the calls that would change the statement's state there",
     BeyondTheFirstInterface},
    {"the outputs of a call that failed (SQL_ERROR, the same records on both sides) where the bridge wrote nothing, "
     "or the hosted driver wrote too",
     "ODBC leaves an output undefined when its call fails: the bridge delivers nothing of a failed call, where a "
     "hosted driver may have written part of an answer, or bytes of no meaning, before it failed",
     OutputsOfAFailure},
    {"a fetch forward after the result's end",
     "the bridge remembers that the result ended and answers SQL_NO_DATA without asking the server: some hosted "
     "drivers go on past their end (mdbtools starts the result again, or fails)",
     FetchAfterTheEnd},
    {"the rowset and parameter-set statement attributes (the rowset's only on the first interface), where the hosted "
     "driver lacks them",
     "the bridge keeps them in the statement itself and lays rowsets and parameter sets into the application's "
     "buffers (the hosted driver never sees an array above 1), so it answers them where the hosted driver "
     "refuses them (IM001); not set on mdbtools, which has no SQLSetStmtAttr, so that its fetches stay comparable",
     AttributeKeptByTheBridge},
    {"an indicator (SQLLEN) of which the hosted driver in-process wrote the low 32 bits only",
     "the hosted driver behind the bridge is a 32-bit one whose SQLLEN is 32 bits wide: the bridge writes the "
     "whole 64-bit value, widened with its sign; mdbtools' 64-bit build writes an SQLINTEGER into the SQLLEN",
     LowHalfOfAnSqllen},
    {"a fetch's outputs past the rows of its row array",
     "the hosted driver wrote past the length of a row's element in-process; the bridge passes on what lies within "
     "the length, never beyond it",
     PastTheRowArray},
    {"a value's bytes on the first interface that ODBC does not have a driver write (past a text's terminator, in "
     "the buffer of a NULL)",
     "that interface reads the server's buffer as far as ODBC has the hosted driver write it: telling more apart "
     "would take a call per column and row",
     UndefinedBytesOnTheFirstInterface},
    {"a NULL without an indicator on the first interface",
     "the hosted driver behind the bridge always has the server's indicator there, so the bridge answers what ODBC "
     "has a driver answer (22002), where SQLite in-process writes zeros and succeeds",
     NullWithoutIndicatorOnTheFirstInterface},
    {"a value of a fixed-length C type asked with BufferLength 0",
     "ODBC has a driver ignore that length: the bridge gives the hosted driver the type's size, where mdbtools "
     "in-process takes the 0, writes nothing and answers SQL_SUCCESS_WITH_INFO",
     FixedTypeWithoutLength},
    {"a fetch on the first interface after a column was unbound by itself",
     "that interface unbinds one column as all of them and binds the others again, so the fetch goes on as ODBC has "
     "it; mdbtools in-process binds the column to nothing and fails every fetch without a record",
     ColumnUnboundOnTheFirstInterface},
    {"a bound column's buffers, where SQLGetData in-process writes them too",
     "ODBC has SQLGetData write its own outputs; through the bridge a bound column's memory changes with a fetch "
     "only (SQLite in-process writes the bound indicator as well)",
     BoundBuffersWrittenByGetData},
    {"SQLBindCol's indicator, where the hosted driver in-process writes it at the bind",
     "the hosted driver behind the bridge binds memory of the server's and the bind's reply carries nothing back: "
     "the application's indicator stays as it was, which is all ODBC has SQLBindCol do (SQLite sets it to 0)",
     IndicatorWrittenAtTheBind},
    {"SQLColAttributeW's NumericAttribute for a character field",
     "ODBC leaves it unused for a character field: the bridge leaves it alone, the stand-ins write a number",
     NumberOfACharacterField},
    {"the StringLength of an integer attribute whose ODBC width is 8 bytes, where the hosted driver in-process "
     "reports 4",
     "the bridge writes the value at its ODBC width (SQLULEN) and reports that width; SQLite in-process writes 8 "
     "bytes and reports 4",
     StringLengthOfAWideAttribute},
    {"a wide-character value in a buffer of an odd length",
     "the hosted driver behind the bridge is given the buffer's whole characters (a buffer of one byte the "
     "terminator's two, inside the server's room), which it fills as ODBC has a driver fill a buffer; SQLite "
     "in-process leaves the character before the terminator unwritten and writes the terminator one byte past the "
     "length; SQLColAttributeW's text on the first interface comes as the whole characters that fit with the "
     "terminator, none in one byte, where SQLite in-process writes a zero byte",
     WideBufferOfAnOddLength},
    {"a column-wise array of SQL_C_FLOAT",
     "SQLite in-process lays its rows 8 bytes apart, a double's size; the bridge lays them 4 apart, as ODBC has them",
     FloatRowsEightBytesApart},
    {"a fixed-length value the hosted driver wrote only in part (mdbtools puts a text or a four-byte integer into a "
     "date's, a double's or a timestamp's buffer), on the first interface or bound without an indicator",
     "where nothing tells how much was written the value arrives whole, the rest as the server's memory held it: "
     "the first interface brings fixed values back whole, and without the length the last bytes of a whole value (a "
     "GUID's) cannot be told from bytes not written, and must not be cut",
     FixedValueWrittenInPart},
    {"a fetch whose differing cells are each one of the cells' differences above",
     "each cell differs for its own reason, as stated there",
     CellsEachAccountedFor},
    {"SQLDescribeColW on the first interface with an output left out",
     "that interface's procedure gives the hosted driver every output but the name; mdbtools answers by which "
     "outputs it was given",
     OutputsLeftOutOnTheFirstInterface},
    {"SQLColAttributeW's length of a character field where in-process it is longer than any name of the run",
     "the stand-ins have no SQLColAttributeW; unixODBC, answering for them, counts what it wrote by reading on to "
     "a wide terminator, past the text the driver wrote (mdbtools writes a type name in 8-bit characters), through "
     "the application's memory and beyond it; behind the bridge it reads the server's memory instead, and on the "
     "first interface the text arrives up to the terminator that length puts",
     LengthCountedPastTheText},
    {"what the bridge serves itself while an execute waits for data at execution",
     "the bridge keeps parameter bindings and the rowset's and parameter set's attributes itself and refuses them then "
     "with its own record (HY010), as ODBC's state table has them refused; in-process the Driver Manager refuses them "
     "with its record (unixODBC takes SQL_ATTR_ROW_ARRAY_SIZE, answering SQL_SUCCESS with an HY010 record)",
     RefusedWhileAwaitingData},
    {"the SQLSTATE of mdbtools' record of a statement it cannot parse",
     "mdbtools names none for it and leaves the SQLSTATE of an earlier record of the statement's, which differs where "
     "earlier calls answered otherwise on the two sides (by the differences above); the rest of the record is the same",
     SqlstateLeftFromBefore},
    {"SQLite's SQLColAttributeW of SQL_DESC_BASE_COLUMN_NAME into a buffer of 0 or 1 bytes with no StringLength",
     "observed, not chosen: in-process its cut answers SQL_SUCCESS_WITH_INFO (01004); in the server's process the same "
     "call with the same arguments on the same statement answers SQL_SUCCESS, and the bridge passes on what the "
     "hosted driver answered",
     BaseColumnNameCutWithoutLength},
    {"SQLGetStmtAttrW's StringLength on the first interface",
     "that interface's procedure takes the length in and gives none back: the application's variable stays as it was",
     LengthOfAStatementAttributeOnTheFirstInterface},
};

const size_t DeliberateDifferenceCount = sizeof(DeliberateDifferences) / sizeof(DeliberateDifferences[0]);

int DeliberateFor(const Configuration& configuration, const Call& call, const Outcome& bridge, const Outcome& direct) {
    for (size_t i = 0; i < DeliberateDifferenceCount; ++i) {
        if (DeliberateDifferences[i].applies(configuration, call, bridge, direct)) return static_cast<int>(i);
    }
    return -1;
}
