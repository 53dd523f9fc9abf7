// The draw of the differential soak's calls.
#include "differential_calls.h"

#include <string.h>

#include <utility>

namespace {

// One row of a table the draws pick from. The name goes into a call's printed text, the value into
// the call itself. Where a table has no use for the width, as in SetPos and FreeStmt, it is 0 and
// is not read.
struct Named {
    long value;
    const char* name;
    int width;  // bytes of an integer answer; 0 for a text
};

// The # operator takes the argument as spelled, so SQL_DRIVER_NAME gives its number as the value
// and "SQL_DRIVER_NAME" as the name. It has to be applied here directly: passed through a second
// macro, the constant would be expanded first and the name would be the number.
#define NAMED(value, width) {value, #value, width}

// Information types of the driver (SQL_ODBC_VER, a Driver Manager's own
// answer, left out: Windows' answers it before a driver sees it, and
// unixODBC in-process writes its answer past a short buffer into memory not
// the caller's).
const Named InfoTypes[] = {
    NAMED(SQL_DATA_SOURCE_NAME, 0), NAMED(SQL_DRIVER_NAME, 0), NAMED(SQL_DRIVER_VER, 0),
    NAMED(SQL_DRIVER_ODBC_VER, 0), NAMED(SQL_SERVER_NAME, 0),
    NAMED(SQL_SEARCH_PATTERN_ESCAPE, 0), NAMED(SQL_DATABASE_NAME, 0), NAMED(SQL_DBMS_NAME, 0),
    NAMED(SQL_DBMS_VER, 0), NAMED(SQL_ACCESSIBLE_TABLES, 0), NAMED(SQL_DATA_SOURCE_READ_ONLY, 0),
    NAMED(SQL_IDENTIFIER_QUOTE_CHAR, 0), NAMED(SQL_TABLE_TERM, 0), NAMED(SQL_USER_NAME, 0),
    NAMED(SQL_CATALOG_NAME_SEPARATOR, 0), NAMED(SQL_CATALOG_TERM, 0), NAMED(SQL_SPECIAL_CHARACTERS, 0),
    NAMED(SQL_KEYWORDS, 0), NAMED(SQL_MULT_RESULT_SETS, 0), NAMED(SQL_NEED_LONG_DATA_LEN, 0),
    NAMED(SQL_COLLATION_SEQ, 0), NAMED(SQL_PROCEDURES, 0), NAMED(SQL_EXPRESSIONS_IN_ORDERBY, 0),
    NAMED(SQL_MAX_DRIVER_CONNECTIONS, 2), NAMED(SQL_MAX_CONCURRENT_ACTIVITIES, 2), NAMED(SQL_TXN_CAPABLE, 2),
    NAMED(SQL_CURSOR_COMMIT_BEHAVIOR, 2), NAMED(SQL_MAX_COLUMN_NAME_LEN, 2), NAMED(SQL_IDENTIFIER_CASE, 2),
    NAMED(SQL_NULL_COLLATION, 2), NAMED(SQL_CONCAT_NULL_BEHAVIOR, 2), NAMED(SQL_QUOTED_IDENTIFIER_CASE, 2),
    NAMED(SQL_MAX_TABLE_NAME_LEN, 2), NAMED(SQL_CORRELATION_NAME, 2), NAMED(SQL_NON_NULLABLE_COLUMNS, 2),
    NAMED(SQL_GROUP_BY, 2), NAMED(SQL_FILE_USAGE, 2), NAMED(SQL_GETDATA_EXTENSIONS, 4),
    NAMED(SQL_SCROLL_OPTIONS, 4), NAMED(SQL_TXN_ISOLATION_OPTION, 4), NAMED(SQL_DEFAULT_TXN_ISOLATION, 4),
    NAMED(SQL_STRING_FUNCTIONS, 4), NAMED(SQL_NUMERIC_FUNCTIONS, 4), NAMED(SQL_SQL_CONFORMANCE, 4),
    NAMED(SQL_CURSOR_SENSITIVITY, 4), NAMED(SQL_STATIC_CURSOR_ATTRIBUTES1, 4),
    NAMED(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 4), NAMED(SQL_MAX_ROW_SIZE, 4),
    NAMED(SQL_ODBC_INTERFACE_CONFORMANCE, 4), NAMED(SQL_PARAM_ARRAY_ROW_COUNTS, 4), NAMED(SQL_BATCH_SUPPORT, 4),
    NAMED(SQL_CONVERT_INTEGER, 4), NAMED(SQL_ASYNC_MODE, 4), NAMED(SQL_BOOKMARK_PERSISTENCE, 4),
    NAMED(SQL_POS_OPERATIONS, 4), NAMED(SQL_DATETIME_LITERALS, 4), NAMED(SQL_AGGREGATE_FUNCTIONS, 4),
};

// Connection attributes of the driver (those of a Driver Manager left out:
// Windows' answers them before a driver sees them).
const Named ConnectAttributes[] = {
    NAMED(SQL_ATTR_ACCESS_MODE, 4),    NAMED(SQL_ATTR_AUTOCOMMIT, 4),      NAMED(SQL_ATTR_LOGIN_TIMEOUT, 4),
    NAMED(SQL_ATTR_TXN_ISOLATION, 4),  NAMED(SQL_ATTR_PACKET_SIZE, 4),     NAMED(SQL_ATTR_CONNECTION_TIMEOUT, 4),
    NAMED(SQL_ATTR_METADATA_ID, 4),    NAMED(SQL_ATTR_ASYNC_ENABLE, 8),    NAMED(SQL_ATTR_CONNECTION_DEAD, 4),
    NAMED(SQL_ATTR_AUTO_IPD, 4),       NAMED(SQL_ATTR_CURRENT_CATALOG, 0),
};

// Statement attributes: SQLULEN integers, and pointers (width 0) whose
// answers are the side's own addresses, compared by what they point to.
const Named StatementAttributes[] = {
    NAMED(SQL_ATTR_ROW_ARRAY_SIZE, 8),   NAMED(SQL_ATTR_CURSOR_TYPE, 8),       NAMED(SQL_ATTR_CONCURRENCY, 8),
    NAMED(SQL_ATTR_MAX_ROWS, 8),         NAMED(SQL_ATTR_QUERY_TIMEOUT, 8),     NAMED(SQL_ATTR_ROW_BIND_TYPE, 8),
    NAMED(SQL_ATTR_PARAMSET_SIZE, 8),    NAMED(SQL_ATTR_PARAM_BIND_TYPE, 8),   NAMED(SQL_ATTR_MAX_LENGTH, 8),
    NAMED(SQL_ATTR_NOSCAN, 8),           NAMED(SQL_ATTR_RETRIEVE_DATA, 8),     NAMED(SQL_ATTR_USE_BOOKMARKS, 8),
    NAMED(SQL_ATTR_KEYSET_SIZE, 8),      NAMED(SQL_ATTR_ASYNC_ENABLE, 8),      NAMED(SQL_ATTR_CURSOR_SCROLLABLE, 8),
    NAMED(SQL_ATTR_CURSOR_SENSITIVITY, 8), NAMED(SQL_ATTR_ROW_NUMBER, 8),      NAMED(SQL_ATTR_SIMULATE_CURSOR, 8),
    NAMED(SQL_ATTR_METADATA_ID, 8),      NAMED(SQL_ATTR_ROW_STATUS_PTR, 0),    NAMED(SQL_ATTR_ROWS_FETCHED_PTR, 0),
    NAMED(SQL_ATTR_PARAM_STATUS_PTR, 0), NAMED(SQL_ATTR_PARAMS_PROCESSED_PTR, 0),
};

// What a pointer attribute reads as when it points to a block the side
// holds: this plus the block's number.
const SQLULEN PointerStandIn = 0xB10C0000;

// Fields whose answer ColAttribute reads as characters, through a buffer whose length in bytes is
// drawn.
const Named TextFields[] = {
    NAMED(SQL_DESC_NAME, 0),           NAMED(SQL_DESC_LABEL, 0),           NAMED(SQL_DESC_TYPE_NAME, 0),
    NAMED(SQL_DESC_TABLE_NAME, 0),     NAMED(SQL_DESC_BASE_COLUMN_NAME, 0), NAMED(SQL_DESC_BASE_TABLE_NAME, 0),
    NAMED(SQL_DESC_LITERAL_PREFIX, 0), NAMED(SQL_DESC_LOCAL_TYPE_NAME, 0), NAMED(SQL_DESC_CATALOG_NAME, 0),
    NAMED(SQL_DESC_SCHEMA_NAME, 0),
};
// Fields ColAttribute reads through NumericAttribute. It takes the width from sizeof(SQLLEN) and
// not from this table, so the 8 here records the same size without being read.
const Named NumericFields[] = {
    NAMED(SQL_DESC_TYPE, 8),         NAMED(SQL_DESC_CONCISE_TYPE, 8),   NAMED(SQL_DESC_LENGTH, 8),
    NAMED(SQL_DESC_OCTET_LENGTH, 8), NAMED(SQL_DESC_DISPLAY_SIZE, 8),   NAMED(SQL_DESC_PRECISION, 8),
    NAMED(SQL_DESC_SCALE, 8),        NAMED(SQL_DESC_NULLABLE, 8),       NAMED(SQL_DESC_UNSIGNED, 8),
    NAMED(SQL_DESC_AUTO_UNIQUE_VALUE, 8), NAMED(SQL_DESC_SEARCHABLE, 8), NAMED(SQL_DESC_UPDATABLE, 8),
    NAMED(SQL_DESC_CASE_SENSITIVE, 8), NAMED(SQL_DESC_FIXED_PREC_SCALE, 8), NAMED(SQL_DESC_COUNT, 8),
    NAMED(SQL_DESC_NUM_PREC_RADIX, 8),
};

// C types for columns, with their sizes (0: as long as BufferLength says).
const Named ColumnTypes[] = {
    NAMED(SQL_C_CHAR, 0),   NAMED(SQL_C_WCHAR, 0),  NAMED(SQL_C_BINARY, 0),   NAMED(SQL_C_WCHAR, 0),
    NAMED(SQL_C_SLONG, 4),  NAMED(SQL_C_ULONG, 4),  NAMED(SQL_C_SSHORT, 2),   NAMED(SQL_C_SBIGINT, 8),
    NAMED(SQL_C_DOUBLE, 8), NAMED(SQL_C_FLOAT, 4),  NAMED(SQL_C_BIT, 1),      NAMED(SQL_C_STINYINT, 1),
    NAMED(SQL_C_TYPE_TIMESTAMP, 16), NAMED(SQL_C_TYPE_DATE, 6), NAMED(SQL_C_TYPE_TIME, 6),
};
// Buffer lengths in bytes, also for SQL_C_WCHAR, so the odd ones end in the middle of a UTF-16
// unit. 301 is the 300 characters of the longest Note in SetUpStatements plus a terminator, when
// read as SQL_C_CHAR; as SQL_C_WCHAR the same value is cut short.
const SQLLEN TextLengths[] = {0, 1, 2, 3, 5, 8, 17, 64, 301};

#undef NAMED

// Takes long long so that the different ODBC integer types share one way into a call's text.
std::string Number(long long value) { return std::to_string(value); }

// How a pointer argument reads in a call's text: NULL when it is left out, otherwise the
// description given.
std::string Pointer(bool null, const std::string& what) { return null ? "NULL" : what; }

// Describes an output buffer by its real size in bytes, which can differ from the BufferLength
// argument shown after it in the call's text.
std::string Buffer(const char* name, size_t bytes) { return std::string(name) + "[" + Number(static_cast<long long>(bytes)) + " bytes]"; }

// For the printed text of a call only; the call itself sends the wide text. Each wchar_t of 128 or
// more becomes one '?', so the length in units stays readable.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// The first match wins, which makes the second SQL_C_WCHAR entry of ColumnTypes harmless here: it
// merely doubles that type's chance in a draw.
const char* CTypeName(SQLSMALLINT type) {
    for (const Named& named : ColumnTypes) {
        if (named.value == type) return named.name;
    }
    return "a C type";
}

// 0 means either a type of variable length or one the table lacks. BindParameter asks only for its
// fixed types, all of which are in the table, so it never builds an element of size 0 from this.
int CTypeSize(SQLSMALLINT type) {
    for (const Named& named : ColumnTypes) {
        if (named.value == type) return named.width;
    }
    return 0;
}

// Texts for parameters and data at execution; the wide one only goes to
// wide buffers.
const std::wstring Texts[] = {L"alpha", L"", L"O'Brien & co", L"\u5F20\u4E09 wide", std::wstring(150, L'q')};

// The bytes of a text in a C type: SQL_C_CHAR as ASCII, SQL_C_WCHAR as UTF-16.
std::vector<unsigned char> TextBytes(const std::wstring& text, SQLSMALLINT type) {
    // No terminator is added; callers provide the room and the zero bytes for one. SQL_C_WCHAR
    // puts the low byte first, so U+5F20 becomes 20 5F, and relies on wchar_t being 16 bits wide
    // as on Windows.
    std::vector<unsigned char> bytes;
    for (wchar_t c : text) {
        if (type == SQL_C_WCHAR) {
            bytes.push_back(static_cast<unsigned char>(c & 0xFF));
            bytes.push_back(static_cast<unsigned char>(c >> 8));
        } else {
            // Every type other than SQL_C_WCHAR comes here, SQL_C_BINARY included, one byte for
            // each unit of the text.
            bytes.push_back(static_cast<unsigned char>(c < 128 ? c : '?'));
        }
    }
    return bytes;
}

}  // namespace

// Chooses the statements to draw from. Each entry's column count must be that of its first result,
// because Columns() bounds the column numbers drawn later, and its kinds must stand in the order
// of the statement's question marks, because BindParameter finds them by number.
CallSource::CallSource(const Configuration& configuration) : configuration_(configuration) {
    using K = Kind;
    // A count of 0 stands for a statement that gives no rows or fails, and Executed then opens no
    // cursor. The insert of Id 1 into Items is such a failure: SetUpStatements has already used
    // that primary key.
    if (configuration.writable) {
        queries_ = {
            {L"SELECT Id, Name, Amount, Note, Data, Made FROM Items ORDER BY Id", 6, {}},
            {L"SELECT Id, Name FROM Items WHERE Id > 5 ORDER BY Id", 2, {}},
            {L"SELECT Note, Data, Name FROM Items WHERE Note IS NULL OR Id < 3 ORDER BY Id", 3, {}},
            {L"SELECT COUNT(*), SUM(Amount), MAX(Name) FROM Items", 3, {}},
            {L"SELECT Id, Name, Data, Amount FROM Scratch ORDER BY rowid DESC LIMIT 8", 4, {}},
            {L"SELECT Id FROM Items WHERE Id < 0", 1, {}},
            {L"SELECT NoSuchColumn FROM Items", 0, {}},
            {L"UPDATE Items SET Amount = Id * 1.25 + 0.5 WHERE Id = 3", 0, {}},
            {L"INSERT INTO Items (Id, Name) VALUES (1, 'again')", 0, {}},
            {L"SELECT Id, Made FROM Items ORDER BY Id DESC; SELECT Name FROM Items", 2, {}},
            {L"INSERT INTO Scratch (Id, Name, Data, Amount) VALUES (?, ?, ?, ?)", 0, {K::Integer, K::Text, K::Binary, K::Real}},
            {L"SELECT Id, Name FROM Items WHERE Id > ? ORDER BY Id", 2, {K::Integer}},
            {L"SELECT ?, ?", 2, {K::Text, K::Real}},
            {L"UPDATE Scratch SET Name = ? WHERE Id = ?", 0, {K::Text, K::Integer}},
        };
    } else {
        // None of these has parameters, so ParametersBound holds for each of them and
        // BindParameter is not offered.
        queries_ = {
            {L"SELECT * FROM Users", 5, {}},
            {L"SELECT UserId, UserName FROM Users WHERE UserId > 1", 2, {}},
            {L"SELECT UserName, UserBirthday, UserMarried, UserSex FROM Users", 4, {}},
            {L"SELECT UserId FROM Users WHERE UserId = 99", 1, {}},
            {L"SELECT UserSex, UserId FROM Users WHERE UserName = 'Angela'", 2, {}},
            {L"SELECT NoSuchColumn FROM Users", 0, {}},
        };
    }
}

// The statements that build the tables the writable queries read. The values depend on the row
// number alone, without a random draw, so the same rows come out each time.
std::vector<std::wstring> CallSource::SetUpStatements(const Configuration& configuration) {
    if (!configuration.writable) return {};
    std::vector<std::wstring> statements = {
        L"CREATE TABLE Items (Id INTEGER PRIMARY KEY, Name VARCHAR(40), Amount DOUBLE, Note TEXT, Data BLOB, "
        L"Made TIMESTAMP)",
        L"CREATE TABLE Scratch (Id INTEGER, Name TEXT, Data BLOB, Amount DOUBLE)",
    };
    // Twelve rows, mixing the cases by remainders of the id so that long, wide, binary and NULL
    // values fall together in different ways. FetchScroll's absolute offsets are drawn to reach
    // past this number of rows.
    for (int id = 1; id <= 12; ++id) {
        // Ids 2, 6 and 10 get a name outside ASCII, the others a plain one.
        std::wstring name = id % 4 == 2 ? L"\u5F20\u4E09 " + std::to_wstring(id) : L"item " + std::to_wstring(id);
        // Ids 3, 6, 9 and 12 have no note, 5 and 10 have one of 300 characters, which needs
        // several SQLGetData calls with the smaller buffers, and the rest have a short one. The
        // test for 3 comes first and would win for an id divisible by both.
        std::wstring note = id % 3 == 0   ? L"NULL"
                            : id % 5 == 0 ? L"'" + std::wstring(300, L'n') + L"'"
                                          : L"'note " + std::to_wstring(id) + L"'";
        std::wstring data = L"NULL";
        // Ids 4, 8 and 12 keep NULL; the others get a blob literal that grows with the id.
        if (id % 4 != 0) {
            data = L"X'";
            // Three hex digits for each step of the id, starting at a different place in the
            // alphabet for each row. Id 2 starts at 14 % 16 and gives X'EF0123', three bytes.
            for (int i = 0; i < id * 3; ++i) data += L"0123456789ABCDEF"[(id * 7 + i) % 16];
            // A blob literal needs an even number of digits. The two characters of the X' prefix
            // do not change whether the size is odd, so the whole string can be tested: id 1 gives
            // X'789, size 5, and becomes X'7890'.
            if (data.size() % 2 != 0) data += L'0';
            data += L"'";
        }
        // The product is left for the database to compute. The day gets a leading 0 below 10,
        // which keeps the timestamp text in its fixed form.
        statements.push_back(L"INSERT INTO Items VALUES (" + std::to_wstring(id) + L", '" + name + L"', " +
                             std::to_wstring(id) + L" * 1.25, " + note + L", " + data + L", '2024-01-" +
                             (id < 10 ? L"0" : L"") + std::to_wstring(id) + L" 10:20:30')");
    }
    return statements;
}

// 0 while no statement is known (query is -1) as well as for one without a result. Calls that draw
// a column number from this must therefore be offered only when it is above 0, which Next checks
// through described.
SQLSMALLINT CallSource::Columns() const { return model_.query >= 0 ? queries_[model_.query].columns : 0; }

// True for a statement without parameters, since the loop then has nothing to check. It asks only
// whether each number is bound, not whether for this statement: bindings outlive a new
// SQLPrepareW, so one made for an earlier statement counts.
bool CallSource::ParametersBound(int query) const {
    for (size_t number = 1; number <= queries_[query].parameters.size(); ++number) {
        if (model_.parameters.count(static_cast<int>(number)) == 0) return false;
    }
    return true;
}

// Draws the next call by the state the earlier calls left in model_. The call is only built here;
// its run makes it on a Side, and its after moves the model on from the outcome, so after must
// have run before the next draw.
Call CallSource::Next(std::mt19937& random) {
    // Kept for the builders, which take no generator of their own.
    random_ = &random;
    // A statement waiting for data at execution answers most other functions with a sequence
    // error, so this comes before the menus. One draw in 25 cancels. PutData is offered only after
    // ParamData has named a parameter (putting), and then six times in ten; otherwise ParamData
    // moves on.
    if (model_.needData) {
        if (Pick(25) == 0) return Cancel();
        return model_.putting && Pick(10) < 6 ? PutData() : ParamData();
    }
    // A run that mostly reads rows has a smaller menu of its own, without preparing, binding or
    // parameters.
    if (configuration_.reading) return NextRead();
    // The column functions need a known column count and a statement that is prepared or has a
    // result; otherwise they would have no column number to draw.
    bool described = Columns() > 0 && (model_.prepared || model_.open);
    // Guards both BindParameter and the weight of Execute, and makes queries_[model_.query] valid
    // for them: a prepared statement always has its query recorded.
    bool parameters = model_.query >= 0 && !queries_[model_.query].parameters.empty() && model_.prepared;
    // Weights are relative to their sum, not percentages, and 0 takes an entry out. They steer
    // towards useful sequences: an open cursor makes fetching likely and new statements rare,
    // since those mostly fail while it is open, and unbound parameters raise BindParameter from 3
    // to 10 while lowering Execute from 5 to 1.
    Menu menu = {
        {8, &CallSource::GetInfo},
        {2, &CallSource::GetConnectAttr},
        {3, &CallSource::GetStmtAttr},
        {4, &CallSource::SetStmtAttr},
        {model_.open ? 1 : 6, &CallSource::ExecDirect},
        {model_.open ? 1 : 4, &CallSource::Prepare},
        {model_.prepared && !model_.open ? (parameters && !ParametersBound(model_.query) ? 1 : 5) : 0,
         &CallSource::Execute},
        {described ? 4 : 0, &CallSource::DescribeCol},
        {described ? 4 : 0, &CallSource::ColAttribute},
        {described ? 2 : 0, &CallSource::NumResultCols},
        {described ? 5 : 0, &CallSource::BindCol},
        {model_.open ? 10 : 0, &CallSource::Fetch},
        {model_.open ? (model_.scrollable ? 8 : 3) : 0, &CallSource::FetchScroll},
        {model_.open ? 2 : 0, &CallSource::MoreResults},
        {model_.open ? 2 : 0, &CallSource::CloseCursor},
        // Not after the end of the result, where a Driver Manager answers
        // 24000 itself (unixODBC's passes it on after SQLFetchScroll met the
        // end but not after SQLFetch, which the bridge answers there alone).
        {model_.onRow ? 3 : model_.open && !model_.atEnd ? 1 : 0, &CallSource::SetPos},
        // SQLGetData reads the current row of a rowset of one (the drivers
        // here answer SQL_GETDATA_EXTENSIONS without SQL_GD_BLOCK).
        {model_.onRow && model_.rowArray == 1 ? (model_.thisRow.size() < model_.lastRow.size() ? 60 : 20) : 0,
         &CallSource::GetData},
        {2, &CallSource::RowCount},
        {2, &CallSource::FreeStmt},
        {1, &CallSource::NewStatement},
        {parameters && configuration_.writable ? (ParametersBound(model_.query) ? 3 : 10) : 0,
         &CallSource::BindParameter},
    };
    // The menu is drawn from only after all its weights are settled; each entry builds its call
    // when chosen, so the builders not chosen change nothing in the model.
    return Draw(menu);
}

// A weighted choice. With weights 8, 2 and 3 the total is 13; a draw of 9 is not below 8, becomes
// 1, and 1 is below 2, so the second entry is taken. An entry of weight 0 can never be taken, as
// no draw is below 0. The total must be above 0, which holds because both menus always give
// GetInfo a weight.
Call CallSource::Draw(const Menu& menu) {
    int total = 0;
    for (const auto& item : menu) total += item.first;
    int draw = Pick(total);
    for (const auto& item : menu) {
        if (draw < item.first) return (this->*item.second)();
        draw -= item.first;
    }
    // Not reached while the draw is below the total, since the loop returns first.
    return GetInfo();
}

// The cycle is: execute, fetch a row, read its columns with SQLGetData, fetch the next. Other
// calls have a weight of 1 and break in now and then.
Call CallSource::NextRead() {
    // The current row has had fewer reads than the previous one. After a row with three reads,
    // GetData then outweighs Fetch by 60 to 2 until this row has three too, so neighbouring rows
    // are mostly read in the same pattern; after that both weigh 12.
    bool following = model_.thisRow.size() < model_.lastRow.size();
    Menu menu = {
        {model_.open ? 0 : 10, &CallSource::ExecDirect},
        {model_.open ? (following ? 2 : 12) : 0, &CallSource::Fetch},
        {model_.onRow && model_.rowArray == 1 ? (following ? 60 : 12) : 0, &CallSource::GetData},
        {model_.open ? 1 : 0, &CallSource::NumResultCols},
        {model_.open ? 1 : 0, &CallSource::ColAttribute},
        {model_.open ? 1 : 0, &CallSource::RowCount},
        {model_.open ? 1 : 0, &CallSource::CloseCursor},
        {model_.onRow ? 1 : 0, &CallSource::SetPos},
        {1, &CallSource::GetInfo},
        {1, &CallSource::SetStmtAttr},
    };
    return Draw(menu);
}

// Asks for one information type, with texts and integers given different buffers: a text is cut by
// its length, while an integer is written at its full width whatever the length says.
Call CallSource::GetInfo() {
    const Named& info = PickOf(InfoTypes);
    bool text = info.width == 0;
    bool nullValue = text && Pick(6) == 0;
    SQLSMALLINT length;
    size_t size;
    if (text) {
        const SQLSMALLINT lengths[] = {0, 1, 2, 3, 4, 7, 8, 10, 13, 64, 300};
        // A null buffer goes with length 0 at least half of the time, and otherwise with a drawn
        // length, which asks for the text's length alone while still claiming room.
        length = nullValue && Pick(2) == 0 ? 0 : PickOf(lengths);
        size = static_cast<size_t>(length);
    } else {
        // 0 stands twice to be drawn more often. BufferLength does not limit an integer answer, so
        // 0 is a valid request, which is why the buffer below never has fewer than 8 bytes.
        const SQLSMALLINT lengths[] = {0, 0, static_cast<SQLSMALLINT>(info.width), 8, 64};
        length = PickOf(lengths);
        // Room beyond the integer's width, to see how wide the answer is.
        size = length > 8 ? static_cast<size_t>(length) : 8;
    }
    bool nullLength = Pick(5) == 0;
    SQLUSMALLINT type = static_cast<SQLUSMALLINT>(info.value);
    Call call;
    call.function = "SQLGetInfoW";
    call.asks = true;
    call.key = info.value;
    // The comma keeps both assignments under the one condition; split into two statements without
    // braces, the width would be set for texts as well.
    if (!text) call.integer = "InfoValue", call.width = static_cast<size_t>(info.width);
    call.handleType = SQL_HANDLE_DBC;
    call.text = "SQLGetInfoW(connection, " + std::string(info.name) + ", " + Pointer(nullValue, Buffer("InfoValue", size)) +
                ", " + Number(length) + ", " + Pointer(nullLength, "&StringLength") + ")";
    // Everything drawn is captured by value before the call runs, so each Side gets the same
    // arguments. A draw inside run would give the sides different calls. The output blocks come
    // from the Side, so the sides do not share memory.
    call.run = [=](Side& s) {
        void* value = nullValue ? nullptr : s.Out("InfoValue", size);
        auto* stringLength = nullLength ? nullptr : static_cast<SQLSMALLINT*>(s.Out("StringLength", 2));
        return s.api.GetInfoW(s.connection, type, value, length, stringLength);
    };
    return call;
}

// The counterpart of GetInfo for connection attributes. The length output is an SQLINTEGER of 4
// bytes here, against the SQLSMALLINT of 2 in SQLGetInfoW, so the two output sizes must not be
// mixed up.
Call CallSource::GetConnectAttr() {
    const Named& attribute = PickOf(ConnectAttributes);
    bool text = attribute.width == 0;
    SQLINTEGER length;
    size_t size;
    bool nullValue = false;
    if (text) {
        const SQLINTEGER lengths[] = {0, 2, 3, 16, 64, 300};
        length = PickOf(lengths);
        // Only a text may have its buffer left out; an integer attribute always gets one, since
        // its value has nowhere else to go.
        nullValue = Pick(6) == 0;
        size = static_cast<size_t>(length);
    } else {
        const SQLINTEGER lengths[] = {0, 4, 8};
        length = PickOf(lengths);
        // The same 16 bytes whatever length is passed, because an integer attribute is written
        // without regard to it. A drawn length of 0 thus still has room for the 8 bytes of
        // SQL_ATTR_ASYNC_ENABLE.
        size = 16;
    }
    bool nullLength = Pick(4) == 0;
    SQLINTEGER id = static_cast<SQLINTEGER>(attribute.value);
    Call call;
    call.function = "SQLGetConnectAttrW";
    call.asks = true;
    call.key = attribute.value;
    if (!text) call.integer = "Value", call.width = static_cast<size_t>(attribute.width);
    call.handleType = SQL_HANDLE_DBC;
    call.text = "SQLGetConnectAttrW(connection, " + std::string(attribute.name) + ", " +
                Pointer(nullValue, Buffer("Value", size)) + ", " + Number(length) + ", " +
                Pointer(nullLength, "&StringLength") + ")";
    call.run = [=](Side& s) {
        void* value = nullValue ? nullptr : s.Out("Value", size);
        auto* stringLength = nullLength ? nullptr : static_cast<SQLINTEGER*>(s.Out("StringLength", 4));
        return s.api.odbc.GetConnectAttrW(s.connection, id, value, length, stringLength);
    };
    return call;
}

// Integer and pointer attributes share one buffer of 16 bytes, larger than either answer. The
// pointer ones need a translation after the call, as addresses differ from side to side even when
// the answers mean the same.
Call CallSource::GetStmtAttr() {
    const Named& attribute = PickOf(StatementAttributes);
    const SQLINTEGER lengths[] = {0, 8, SQL_IS_POINTER};
    SQLINTEGER length = attribute.width == 0 ? SQL_IS_POINTER : PickOf(lengths);
    // SQL_IS_POINTER is kept for the pointer attributes. An integer attribute that draws it gets 0
    // instead, so 0 comes up twice as often as 8.
    if (length == SQL_IS_POINTER && attribute.width != 0) length = 0;
    bool nullLength = Pick(4) != 0;
    bool pointer = attribute.width == 0;
    SQLINTEGER id = static_cast<SQLINTEGER>(attribute.value);
    Call call;
    call.function = "SQLGetStmtAttrW";
    call.asks = true;
    call.key = attribute.value;
    call.integer = "Value", call.width = sizeof(SQLULEN);
    call.text = "SQLGetStmtAttrW(statement, " + std::string(attribute.name) + ", Value[16 bytes], " + Number(length) +
                ", " + Pointer(nullLength, "&StringLength") + ")";
    call.run = [=](Side& s) {
        void* value = s.Out("Value", 16);
        auto* stringLength = nullLength ? nullptr : static_cast<SQLINTEGER*>(s.Out("StringLength", 4));
        SQLRETURN result = s.api.odbc.GetStmtAttrW(s.statement, id, value, length, stringLength);
        // Only a successful call has surely written an address, so the buffer is left as it is
        // after a failure.
        if (pointer && SQL_SUCCEEDED(result)) {
            // The side's own address, as the block it points to.
            void* address = nullptr;
            memcpy(&address, value, sizeof(address));
            size_t number = s.HeldNumber(address);
            // 0 means the address is none of the blocks this Side holds, for example a null
            // pointer; it then stays as the driver gave it. Block 3 would read as 0xB10C0003 on
            // any side that holds it under that number.
            if (number != 0) {
                SQLULEN standIn = PointerStandIn + number;
                memcpy(value, &standIn, sizeof(standIn));
            }
        }
        return result;
    };
    return call;
}

// Sets one attribute drawn from those that suit the configuration and the statement's state.
// Integer values travel inside the pointer argument itself; pointer attributes get a block the
// Side keeps beyond the call, because the driver writes to it during later fetches and executions.
Call CallSource::SetStmtAttr() {
    enum { RowArray, RowStatus, RowsFetched, CursorType, MaxRows, QueryTimeout, ParamSet, ParamStatus, Processed };
    // mdbtools has no SQLSetStmtAttr: the rowset attributes, which the
    // bridge keeps itself, would leave nothing to compare the fetches with.
    // The first interface carries no arrays and no pointers (see the
    // table of deliberate differences).
    std::vector<int> choices = {MaxRows, QueryTimeout};
    // An entry listed twice is drawn twice as often. The cursor type is offered only before a
    // statement is prepared or open, since ODBC refuses the change afterwards.
    if (configuration_.writable) {
        if (!model_.open && !model_.prepared) choices.insert(choices.end(), {CursorType, CursorType});
        if (!configuration_.firstInterface) {
            choices.insert(choices.end(), {RowArray, RowArray, RowStatus, RowsFetched, ParamStatus, Processed});
            // Together with the check of parameterSet in BindParameter, this keeps data at
            // execution and arrays of parameters from being in use at the same time.
            if (model_.atExecution.empty()) choices.insert(choices.end(), {ParamSet, ParamSet});
        }
    }
    int choice = choices[static_cast<size_t>(Pick(static_cast<int>(choices.size())))];
    Call call;
    call.function = "SQLSetStmtAttrW";
    SQLINTEGER attribute = 0;
    SQLULEN value = 0;
    const char* held = nullptr;  // the block a pointer attribute points to
    size_t heldSize = 0;
    // Drawn for each choice but used only by the pointer attributes, where it takes the block away
    // again one time in four.
    bool null = Pick(4) == 0;
    std::string name, shown;
    switch (choice) {
        case RowArray:
            // 1 to 5 rows. The 5 is a limit shared with other places: BindCol's buffers and
            // indicators hold five elements and the row status block five values. A larger array
            // needs all of them enlarged, or a fetch would write past their end.
            attribute = SQL_ATTR_ROW_ARRAY_SIZE, name = "SQL_ATTR_ROW_ARRAY_SIZE", value = 1 + Pick(5);
            break;
        case RowStatus:
            // Ten bytes are five SQLUSMALLINT values, one for each row of the largest row array.
            attribute = SQL_ATTR_ROW_STATUS_PTR, name = "SQL_ATTR_ROW_STATUS_PTR", held = "row status", heldSize = 10;
            break;
        case RowsFetched:
            attribute = SQL_ATTR_ROWS_FETCHED_PTR, name = "SQL_ATTR_ROWS_FETCHED_PTR", held = "rows fetched", heldSize = 8;
            break;
        case CursorType:
            attribute = SQL_ATTR_CURSOR_TYPE, name = "SQL_ATTR_CURSOR_TYPE";
            value = Pick(2) ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY;
            break;
        case MaxRows:
            // 0 means no limit, so the draw switches between a result cut to two rows and the
            // whole one.
            attribute = SQL_ATTR_MAX_ROWS, name = "SQL_ATTR_MAX_ROWS", value = Pick(2) ? 2 : 0;
            break;
        case QueryTimeout:
            attribute = SQL_ATTR_QUERY_TIMEOUT, name = "SQL_ATTR_QUERY_TIMEOUT", value = Pick(2) ? 30 : 0;
            break;
        case ParamSet:
            // 1 to 3 sets. BindParameter fills five values and the parameter status block holds
            // five, so both have room to spare.
            attribute = SQL_ATTR_PARAMSET_SIZE, name = "SQL_ATTR_PARAMSET_SIZE", value = 1 + Pick(3);
            break;
        case ParamStatus:
            attribute = SQL_ATTR_PARAM_STATUS_PTR, name = "SQL_ATTR_PARAM_STATUS_PTR", held = "parameter status",
            heldSize = 10;
            break;
        default:
            attribute = SQL_ATTR_PARAMS_PROCESSED_PTR, name = "SQL_ATTR_PARAMS_PROCESSED_PTR",
            held = "parameters processed", heldSize = 8;
            break;
    }
    call.key = attribute;
    if (held != nullptr) {
        shown = null ? "NULL" : "&" + std::string(held) + "[" + Number(static_cast<long long>(heldSize)) + " bytes]";
    } else {
        shown = Number(static_cast<long long>(value));
    }
    call.text = "SQLSetStmtAttrW(statement, " + name + ", " + shown + ", " + (held != nullptr ? "SQL_IS_POINTER" : "0") + ")";
    // A string of its own for run to capture; empty, and unused, for the integer attributes.
    std::string heldName = held != nullptr ? held : "";
    call.run = [=](Side& s) {
        SQLPOINTER target = reinterpret_cast<SQLPOINTER>(value);
        if (held != nullptr) {
            if (null) {
                s.Release(heldName);
                target = nullptr;
            } else {
                target = s.Hold(heldName, heldSize, true);
            }
        }
        return s.api.odbc.SetStmtAttrW(s.statement, attribute, target, held != nullptr ? SQL_IS_POINTER : 0);
    };
    // The model follows the outcome it is handed and changes only on success, so a refused value
    // leaves the earlier one in force. The other attributes need no entry, as no later draw
    // depends on them.
    call.after = [this, attribute, value](const Outcome& direct) {
        if (!SQL_SUCCEEDED(direct.code)) return;
        if (attribute == SQL_ATTR_ROW_ARRAY_SIZE) model_.rowArray = static_cast<int>(value);
        if (attribute == SQL_ATTR_CURSOR_TYPE) model_.scrollable = value == SQL_CURSOR_STATIC;
        if (attribute == SQL_ATTR_PARAMSET_SIZE) model_.parameterSet = static_cast<int>(value);
    };
    return call;
}

// The name's length counts characters here, while SQLColAttributeW counts bytes. Each output may
// be left out on its own, the name one time in six and each of the other five one time in four.
Call CallSource::DescribeCol() {
    SQLUSMALLINT column = static_cast<SQLUSMALLINT>(1 + Pick(Columns()));
    const SQLSMALLINT lengths[] = {0, 1, 2, 3, 5, 6, 16, 64, 129};
    // A negative length now and then: both sides refuse it (a driver's
    // check of its own argument; see the deliberate differences).
    SQLSMALLINT length = Pick(40) == 0 ? -1 : PickOf(lengths);
    bool nullName = Pick(6) == 0;
    bool nulls[5];
    for (bool& null : nulls) null = Pick(4) == 0;
    // A length of 5 gives 10 bytes. A length of 0 or the refused -1 gives an empty block, and the
    // negative value must not reach the conversion to size_t.
    size_t nameBytes = length > 0 ? static_cast<size_t>(length) * sizeof(SQLWCHAR) : 0;
    Call call;
    call.function = "SQLDescribeColW";
    call.asks = true;
    call.outputsLeftOut = nullName;
    // One output left out is enough to set the mark.
    for (bool null : nulls) call.outputsLeftOut = call.outputsLeftOut || null;
    call.text = "SQLDescribeColW(statement, " + Number(column) + ", " + Pointer(nullName, Buffer("ColumnName", nameBytes)) +
                ", " + Number(length) + ", " + Pointer(nulls[0], "&NameLength") + ", " + Pointer(nulls[1], "&DataType") +
                ", " + Pointer(nulls[2], "&ColumnSize") + ", " + Pointer(nulls[3], "&DecimalDigits") + ", " +
                Pointer(nulls[4], "&Nullable") + ")";
    call.run = [=](Side& s) {
        auto* name = nullName ? nullptr : static_cast<SQLWCHAR*>(s.Out("ColumnName", nameBytes));
        auto* nameLength = nulls[0] ? nullptr : static_cast<SQLSMALLINT*>(s.Out("NameLength", 2));
        auto* dataType = nulls[1] ? nullptr : static_cast<SQLSMALLINT*>(s.Out("DataType", 2));
        auto* size = nulls[2] ? nullptr : static_cast<SQLULEN*>(s.Out("ColumnSize", 8));
        auto* digits = nulls[3] ? nullptr : static_cast<SQLSMALLINT*>(s.Out("DecimalDigits", 2));
        auto* nullable = nulls[4] ? nullptr : static_cast<SQLSMALLINT*>(s.Out("Nullable", 2));
        return s.api.odbc.DescribeColW(s.statement, column, name, length, nameLength, dataType, size, digits, nullable);
    };
    return call;
}

// Text and numeric fields use different outputs of the same function, so the field's kind decides
// which pointers are given. Lengths are in bytes: 1, 3 and 7 end inside a UTF-16 unit.
Call CallSource::ColAttribute() {
    SQLUSMALLINT column = static_cast<SQLUSMALLINT>(1 + Pick(Columns()));
    bool text = Pick(2) == 0;
    const Named& field = text ? PickOf(TextFields) : PickOf(NumericFields);
    const SQLSMALLINT lengths[] = {0, 1, 2, 3, 7, 16, 64, 200};
    SQLSMALLINT length = text ? PickOf(lengths) : 0;
    // A numeric field never gets a character buffer, and always gets the number output below.
    bool nullText = !text || Pick(8) == 0;
    // A Driver Manager asks numeric fields without a length; applications
    // ask texts without a number.
    bool nullLength = text ? Pick(5) == 0 : Pick(4) != 0;
    bool nullNumber = text ? Pick(3) != 0 : false;
    SQLUSMALLINT id = static_cast<SQLUSMALLINT>(field.value);
    size_t bytes = static_cast<size_t>(length);
    Call call;
    call.function = "SQLColAttributeW";
    call.asks = true;
    call.key = field.value;
    call.outputsLeftOut = nullLength;
    call.integer = "NumericAttribute", call.width = sizeof(SQLLEN);
    call.text = "SQLColAttributeW(statement, " + Number(column) + ", " + field.name + ", " +
                Pointer(nullText, Buffer("CharacterAttribute", bytes)) + ", " + Number(length) + ", " +
                Pointer(nullLength, "&StringLength") + ", " + Pointer(nullNumber, "&NumericAttribute") + ")";
    call.run = [=](Side& s) {
        void* characters = nullText ? nullptr : s.Out("CharacterAttribute", bytes);
        auto* stringLength = nullLength ? nullptr : static_cast<SQLSMALLINT*>(s.Out("StringLength", 2));
        auto* number = nullNumber ? nullptr : static_cast<SQLLEN*>(s.Out("NumericAttribute", 8));
        return s.api.ColAttributeW(s.statement, column, id, characters, length, stringLength, number);
    };
    return call;
}

Call CallSource::NumResultCols() {
    Call call;
    call.function = "SQLNumResultCols";
    call.asks = true;
    call.text = "SQLNumResultCols(statement, &ColumnCount)";
    call.run = [](Side& s) {
        return s.api.odbc.NumResultCols(s.statement, static_cast<SQLSMALLINT*>(s.Out("ColumnCount", 2)));
    };
    return call;
}

Call CallSource::RowCount() {
    Call call;
    call.function = "SQLRowCount";
    call.asks = true;
    call.text = "SQLRowCount(statement, &RowCount)";
    call.run = [](Side& s) { return s.api.odbc.RowCount(s.statement, static_cast<SQLLEN*>(s.Out("RowCount", 8))); };
    return call;
}

// The model's step after any execution: SQLExecDirectW, SQLExecute, and the SQLParamData that
// completes one. The new result stands before its first row, with no column read yet.
void CallSource::Executed(SQLRETURN code, int query) {
    model_.onRow = model_.atEnd = false;
    model_.lastColumn = 0;
    // From here on Next offers only the calls for data at execution, until SQLParamData completes
    // or fails or SQLCancel succeeds. Putting starts as false because SQLParamData must first say
    // which parameter is wanted.
    model_.needData = code == SQL_NEED_DATA;
    model_.putting = false;
    // A successful update or insert has no columns and so opens no cursor.
    model_.open = SQL_SUCCEEDED(code) && query >= 0 && queries_[query].columns > 0;
    // The query is also kept while data is still needed, because ParamData hands it back to this
    // method at the end, and after SQL_NO_DATA, which an update that touches no row may answer.
    // After an error it stays as it was: Execute can run the same prepared statement again, and
    // ExecDirect clears it itself.
    if (SQL_SUCCEEDED(code) || code == SQL_NEED_DATA || code == SQL_NO_DATA) model_.query = query;
}

// Executes a statement in one step, with any parameters bound beforehand by BindParameter for a
// prepared one.
Call CallSource::ExecDirect() {
    std::vector<int> ready;
    for (size_t i = 0; i < queries_.size(); ++i) {
        // Statements with an unbound parameter are left out. Those without parameters always pass,
        // so the list is never empty.
        if (ParametersBound(static_cast<int>(i))) ready.push_back(static_cast<int>(i));
    }
    int query = ready[static_cast<size_t>(Pick(static_cast<int>(ready.size())))];
    std::wstring text = queries_[query].text;
    Call call;
    call.function = "SQLExecDirectW";
    call.text = "SQLExecDirectW(statement, \"" + Narrow(text) + "\", SQL_NTS)";
    call.run = [text](Side& s) {
        // The function takes a pointer to characters that are not const, so each run passes a copy
        // of its own; nothing done to it can reach the text the next Side gets.
        std::wstring sql = text;
        return s.api.odbc.ExecDirectW(s.statement, reinterpret_cast<SQLWCHAR*>(&sql[0]), SQL_NTS);
    };
    call.after = [this, query](const Outcome& direct) {
        // Direct execution replaces whatever was prepared, also when it fails, so Execute is not
        // offered until the next successful SQLPrepareW.
        model_.prepared = false;
        Executed(direct.code, query);
        if (direct.code == SQL_ERROR) model_.query = -1;
    };
    return call;
}

// Draws from all statements, also those whose parameters are unbound, unlike ExecDirect: this is
// what makes BindParameter available.
Call CallSource::Prepare() {
    int query = Pick(static_cast<int>(queries_.size()));
    std::wstring text = queries_[query].text;
    Call call;
    call.function = "SQLPrepareW";
    call.text = "SQLPrepareW(statement, \"" + Narrow(text) + "\", SQL_NTS)";
    call.run = [text](Side& s) {
        std::wstring sql = text;
        return s.api.odbc.PrepareW(s.statement, reinterpret_cast<SQLWCHAR*>(&sql[0]), SQL_NTS);
    };
    call.after = [this, query](const Outcome& direct) {
        model_.open = model_.onRow = model_.atEnd = false;
        model_.prepared = SQL_SUCCEEDED(direct.code);
        // After a failure no statement is known, so Columns() gives 0 and the column and parameter
        // calls drop out of the menu.
        model_.query = model_.prepared ? query : -1;
    };
    return call;
}

// May be drawn only with a prepared statement, because the text reads queries_[model_.query] at
// once. Passing the same query on to Executed keeps it known after an error, for another attempt.
Call CallSource::Execute() {
    Call call;
    call.function = "SQLExecute";
    call.text = "SQLExecute(statement) of \"" + Narrow(queries_[model_.query].text) + "\"";
    call.run = [](Side& s) { return s.api.odbc.Execute(s.statement); };
    call.after = [this](const Outcome& direct) { Executed(direct.code, model_.query); };
    return call;
}

// Binds a column to a block that lives on in the Side until it is bound anew, unbound or the
// statement is dropped, since later fetches write into it. The sets fixedWithoutLength and unbound
// change while the call is built, not in an after, so they do not depend on the answer.
Call CallSource::BindCol() {
    SQLUSMALLINT column = static_cast<SQLUSMALLINT>(1 + Pick(Columns()));
    // Names the column's blocks and lets Release find both. FreeStmt passes the shorter "column "
    // for all columns; the space at the end keeps column 1 from matching a column 12.
    std::string prefix = "column " + Number(column) + " ";
    Call call;
    call.function = "SQLBindCol";
    if (Pick(8) == 0) {
        call.text = "SQLBindCol(statement, " + Number(column) + ", SQL_C_CHAR, NULL, 0, NULL) (unbinds it)";
        model_.fixedWithoutLength.erase(column);
        model_.unbound.insert(column);
        // The driver drops its pointer first, then the block goes.
        call.run = [column, prefix](Side& s) {
            SQLRETURN result = s.api.odbc.BindCol(s.statement, column, SQL_C_CHAR, nullptr, 0, nullptr);
            s.Release(prefix);
            return result;
        };
        return call;
    }
    const Named& type = PickOf(ColumnTypes);
    // A fixed type takes its own width or 0. Both are valid, as BufferLength is ignored for such
    // types; the 0 is noted in fixedWithoutLength so that later fetches can be marked with it.
    SQLLEN length = type.width == 0 ? PickOf(TextLengths) : (Pick(2) ? type.width : 0);
    // Every buffer holds five rows, the largest row array drawn.
    size_t element = type.width == 0 ? static_cast<size_t>(length) : static_cast<size_t>(type.width);
    // Without an indicator a driver has no way to report NULL and answers an error for such a
    // value, a case the fetches then meet.
    bool nullIndicator = Pick(5) == 0;
    SQLSMALLINT cType = static_cast<SQLSMALLINT>(type.value);
    if (type.width != 0 && length == 0) {
        model_.fixedWithoutLength.insert(column);
    } else {
        model_.fixedWithoutLength.erase(column);
    }
    model_.unbound.erase(column);
    call.text = "SQLBindCol(statement, " + Number(column) + ", " + type.name + ", " +
                Buffer("TargetValue", element * 5) + ", " + Number(length) + ", " +
                Pointer(nullIndicator, "&Indicator[5]") + ")";
    call.run = [=](Side& s) {
        s.Release(prefix);
        // For SQL_C_SLONG the element is 4 bytes and the block 20. The element size goes along so
        // that the block can be seen as rows, and the type and length so that it can be read as
        // values.
        void* target = s.Hold(prefix + "buffer", element * 5, true, element, {cType, length});
        auto* indicator = nullIndicator ? nullptr
                                        : static_cast<SQLLEN*>(s.Hold(prefix + "indicator", 5 * sizeof(SQLLEN), true,
                                                                      sizeof(SQLLEN)));
        return s.api.odbc.BindCol(s.statement, column, cType, target, length, indicator);
    };
    return call;
}

// Notes on the call the state it is made in, taken when it is drawn: the row array, whether the
// end was already met, and the kinds of binding in force. The model itself moves only in Fetched.
Call CallSource::Fetch() {
    Call call;
    call.function = "SQLFetch";
    call.afterEnd = model_.atEnd;
    call.rows = model_.rowArray;
    call.fixedWithoutLength = !model_.fixedWithoutLength.empty();
    call.columnUnbound = !model_.unbound.empty();
    // Three times in four the diagnostic records are to be read only if the answer is not
    // SQL_SUCCESS, as the call's text says.
    call.recordsAfterSuccess = Pick(4) == 0;
    call.text = "SQLFetch(statement) (row array " + Number(model_.rowArray) + ")" + (model_.atEnd ? ", after the end" : "") +
                (call.recordsAfterSuccess ? "" : " (records unless SQL_SUCCESS)");
    call.run = [](Side& s) { return s.api.odbc.Fetch(s.statement); };
    call.after = [this](const Outcome& direct) { Fetched(direct.code); };
    return call;
}

// Scrolls by an orientation drawn for a static cursor, or always to the next rowset otherwise. The
// offset stays 0 for the orientations that ignore it.
Call CallSource::FetchScroll() {
    struct Orientation {
        SQLSMALLINT value;
        const char* name;
    };
    const Orientation orientations[] = {{SQL_FETCH_NEXT, "SQL_FETCH_NEXT"},         {SQL_FETCH_FIRST, "SQL_FETCH_FIRST"},
                                        {SQL_FETCH_LAST, "SQL_FETCH_LAST"},         {SQL_FETCH_PRIOR, "SQL_FETCH_PRIOR"},
                                        {SQL_FETCH_ABSOLUTE, "SQL_FETCH_ABSOLUTE"}, {SQL_FETCH_RELATIVE, "SQL_FETCH_RELATIVE"}};
    // A forward-only cursor allows only the next rowset.
    const Orientation& orientation = model_.scrollable ? PickOf(orientations) : orientations[0];
    SQLLEN offset = 0;
    // -4 to 14, which on the twelve rows of Items covers counting from the end, the place before
    // the first row, all rows, and two places past the last.
    if (orientation.value == SQL_FETCH_ABSOLUTE) offset = Pick(19) - 4;
    // -3 to 3, so back, forward, and the same rowset again.
    if (orientation.value == SQL_FETCH_RELATIVE) offset = Pick(7) - 3;
    SQLSMALLINT value = orientation.value;
    Call call;
    call.function = "SQLFetchScroll";
    call.key = value;
    // The end matters only for a move to the next rowset; the other orientations can lead back
    // into the result.
    call.afterEnd = model_.atEnd && value == SQL_FETCH_NEXT;
    call.rows = model_.rowArray;
    call.fixedWithoutLength = !model_.fixedWithoutLength.empty();
    call.columnUnbound = !model_.unbound.empty();
    call.recordsAfterSuccess = Pick(4) == 0;
    call.text = "SQLFetchScroll(statement, " + std::string(orientation.name) + ", " + Number(offset) + ") (row array " +
                Number(model_.rowArray) + ")" + (call.afterEnd ? ", after the end" : "") +
                (call.recordsAfterSuccess ? "" : " (records unless SQL_SUCCESS)");
    call.run = [value, offset](Side& s) { return s.api.odbc.FetchScroll(s.statement, value, offset); };
    call.after = [this](const Outcome& direct) { Fetched(direct.code); };
    return call;
}

// Shared by both fetch functions. A failed fetch or the end leaves no current row, which takes
// GetData out of the menus.
void CallSource::Fetched(SQLRETURN code) {
    model_.onRow = SQL_SUCCEEDED(code);
    model_.lastColumn = 0;
    // A row that had no reads does not replace the remembered pattern. After reads of columns 1
    // and 3, then a row skipped, the next row is still read as 1 and 3.
    if (!model_.thisRow.empty()) model_.lastRow = model_.thisRow;
    model_.thisRow.clear();
    if (code == SQL_NO_DATA) model_.atEnd = true;
}

// Reads one column of the current row, seven times in eight repeating the read made at the same
// position of the previous row if there is one. Both it and its caller count on a current row, so
// Columns() is above 0.
Call CallSource::GetData() {
    Read read;
    if (model_.thisRow.size() < model_.lastRow.size() && Pick(8) != 0) {
        // The position is the number of reads so far: with one read made on this row, the previous
        // row's second read is taken.
        read = model_.lastRow[model_.thisRow.size()];
    } else {
        // The same column again now and then: the next piece of a long
        // value, or SQL_NO_DATA after its last.
        read.column = static_cast<SQLUSMALLINT>(model_.lastColumn > 0 && Pick(2) ? model_.lastColumn
                                                                                  : 1 + Pick(Columns()));
        // Kept as an index into ColumnTypes, not as the type, so that a repeated read finds name
        // and width again.
        read.type = static_cast<size_t>(Pick(static_cast<int>(sizeof(ColumnTypes) / sizeof(ColumnTypes[0]))));
        const Named& type = ColumnTypes[read.type];
        // Reading rows, mostly into buffers that take the whole value.
        bool whole = configuration_.reading && Pick(3) != 0;
        // A whole read asks for 301 bytes or the type's full width. Otherwise a text length is
        // drawn, and a fixed type passes its width or 0.
        read.length = type.width == 0 ? (whole ? 301 : PickOf(TextLengths)) : (Pick(2) || whole ? type.width : 0);
        read.nullIndicator = !whole && Pick(6) == 0;
    }
    // Repeated and new reads are both recorded. This is what ends the repetition, once this row's
    // list is as long as the last one's, and what the next row will follow.
    model_.thisRow.push_back(read);
    SQLUSMALLINT column = read.column;
    const Named& type = ColumnTypes[read.type];
    SQLLEN length = read.length;
    bool nullIndicator = read.nullIndicator;
    size_t bytes = type.width == 0 ? static_cast<size_t>(length) : static_cast<size_t>(type.width);
    SQLSMALLINT cType = static_cast<SQLSMALLINT>(type.value);
    Call call;
    call.function = "SQLGetData";
    call.fixedWithoutLength = type.width != 0 && length == 0;
    // Marks the two lengths that do not match what the type calls for: 0 for a fixed type, and an
    // odd number of bytes for UTF-16, such as 17, of which only 16 can hold whole units.
    call.lengthGivenOtherwise = call.fixedWithoutLength || (cType == SQL_C_WCHAR && (length & 1) != 0);
    call.recordsAfterSuccess = Pick(4) == 0;
    call.text = "SQLGetData(statement, " + Number(column) + ", " + type.name + ", " + Buffer("TargetValue", bytes) +
                ", " + Number(length) + ", " + Pointer(nullIndicator, "&Indicator") + ")" +
                (call.recordsAfterSuccess ? "" : " (records unless SQL_SUCCESS)");
    call.run = [=](Side& s) {
        void* target = s.Out("TargetValue", bytes, {cType, length});
        auto* indicator = nullIndicator ? nullptr : static_cast<SQLLEN*>(s.Out("Indicator", 8));
        return s.api.odbc.GetData(s.statement, column, cType, target, length, indicator);
    };
    // Set whatever the answer was, so a later draw may ask for the same column again even after an
    // error.
    call.after = [this, column](const Outcome&) { model_.lastColumn = column; };
    return call;
}

Call CallSource::MoreResults() {
    Call call;
    call.function = "SQLMoreResults";
    call.text = "SQLMoreResults(statement)";
    call.run = [](Side& s) { return s.api.MoreResults(s.statement); };
    // The next result starts before its first row. Anything but success, SQL_NO_DATA included,
    // means no cursor is left, and the fetching calls leave the menu.
    call.after = [this](const Outcome& direct) {
        model_.open = SQL_SUCCEEDED(direct.code);
        model_.onRow = model_.atEnd = false;
    };
    return call;
}

// A positioned operation that changes nothing in the table: a row of the
// rowset (or one past it, or every row) positioned on or refreshed into the
// bound buffers.
Call CallSource::SetPos() {
    const Named operations[] = {{SQL_POSITION, "SQL_POSITION", 0}, {SQL_REFRESH, "SQL_REFRESH", 0}};
    const Named& operation = PickOf(operations);
    // With a row array of 3 the draw gives 0 to 4: 0 addresses the whole rowset, 1 to 3 its rows,
    // and 4 the one past it.
    SQLSETPOSIROW row = static_cast<SQLSETPOSIROW>(Pick(static_cast<int>(model_.rowArray) + 2));
    SQLUSMALLINT value = static_cast<SQLUSMALLINT>(operation.value);
    Call call;
    call.function = "SQLSetPos";
    call.key = value;
    call.rows = model_.rowArray;
    call.fixedWithoutLength = !model_.fixedWithoutLength.empty();
    call.columnUnbound = !model_.unbound.empty();
    call.text = "SQLSetPos(statement, " + Number(static_cast<long long>(row)) + ", " + operation.name +
                ", SQL_LOCK_NO_CHANGE) (row array " + Number(model_.rowArray) + ")";
    call.run = [row, value](Side& s) { return s.api.odbc.SetPos(s.statement, row, value, SQL_LOCK_NO_CHANGE); };
    // SQLGetData reads the row positioned on from its first column.
    call.after = [this](const Outcome& direct) {
        if (!SQL_SUCCEEDED(direct.code)) return;
        model_.lastColumn = 0;
        // Reading starts over on the row, so the reads of lastRow are repeated from the first.
        // lastRow itself is not replaced here, unlike after a fetch.
        model_.thisRow.clear();
    };
    return call;
}

Call CallSource::CloseCursor() {
    Call call;
    call.function = "SQLCloseCursor";
    call.text = "SQLCloseCursor(statement)";
    call.run = [](Side& s) { return s.api.CloseCursor(s.statement); };
    // The prepared state is left alone: a statement whose cursor is closed can be executed again,
    // and Next then raises Execute's weight from 0.
    call.after = [this](const Outcome& direct) {
        if (SQL_SUCCEEDED(direct.code)) model_.open = model_.onRow = model_.atEnd = false;
    };
    return call;
}

// Each option undoes one part of the statement's state, and the model mirrors just that part: the
// cursor, the column bindings or the parameters.
Call CallSource::FreeStmt() {
    const Named options[] = {{SQL_CLOSE, "SQL_CLOSE", 0}, {SQL_UNBIND, "SQL_UNBIND", 0},
                             {SQL_RESET_PARAMS, "SQL_RESET_PARAMS", 0}};
    const Named& option = PickOf(options);
    SQLUSMALLINT value = static_cast<SQLUSMALLINT>(option.value);
    Call call;
    call.function = "SQLFreeStmt";
    call.key = option.value;
    call.text = "SQLFreeStmt(statement, " + std::string(option.name) + ")";
    call.run = [value](Side& s) {
        SQLRETURN result = s.api.odbc.FreeStmt(s.statement, value);
        // Blocks go after the call, when the driver no longer points to them. The words are the
        // beginnings of the names BindCol and BindParameter give their blocks.
        if (value == SQL_UNBIND) s.Release("column ");
        if (value == SQL_RESET_PARAMS) s.Release("parameter ");
        return result;
    };
    call.after = [this, value](const Outcome& direct) {
        if (!SQL_SUCCEEDED(direct.code)) return;
        if (value == SQL_CLOSE) model_.open = model_.onRow = model_.atEnd = false;
        if (value == SQL_UNBIND) {
            model_.fixedWithoutLength.clear();
            model_.unbound.clear();
        }
        // Statements with parameters drop out of ExecDirect's draw until they are bound anew, and
        // with no data at execution left the size of the parameter set may be drawn again.
        if (value == SQL_RESET_PARAMS) {
            model_.parameters.clear();
            model_.atExecution.clear();
        }
    };
    return call;
}

// Starts over with a fresh statement on the same connection, the one call that clears bindings,
// attributes and the prepared statement together.
Call CallSource::NewStatement() {
    Call call;
    call.function = "SQLFreeHandle";
    call.text = "SQLFreeHandle(SQL_HANDLE_STMT, statement), then SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)";
    call.run = [](Side& s) {
        SQLRETURN freed = s.api.odbc.FreeHandle(SQL_HANDLE_STMT, s.statement);
        // The blocks are dropped only once the statement bound to them is freed. The handle is
        // then nulled, so the old value is not left in place for the allocation that follows.
        s.DropHeld();
        s.statement = SQL_NULL_HSTMT;
        SQLRETURN made = s.api.odbc.AllocHandle(SQL_HANDLE_STMT, s.connection, &s.statement);
        // The first failure is the one reported: the new handle's result shows only if the old one
        // was freed with SQL_SUCCESS.
        return freed != SQL_SUCCESS ? freed : made;
    };
    call.after = [this](const Outcome&) { Reset(); };
    return call;
}

// Draws a parameter of the prepared statement, a pairing of C and SQL type that suits its kind, a
// direction and five values. All values are fixed here and copied into each Side's own block in
// run.
Call CallSource::BindParameter() {
    const Query& query = queries_[model_.query];
    int number = 1 + Pick(static_cast<int>(query.parameters.size()));
    // An unbound parameter first, as an application binds them.
    for (size_t i = 1; i <= query.parameters.size(); ++i) {
        if (model_.parameters.count(static_cast<int>(i)) == 0 && Pick(4) != 0) {
            number = static_cast<int>(i);
            break;
        }
    }
    Kind kind = query.parameters[static_cast<size_t>(number - 1)];
    struct Choice {
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLULEN columnSize;
        SQLSMALLINT digits;
        const char* names;
    };
    // Besides the natural type, the kinds other than Binary include conversions the driver must
    // do, such as a number sent as text. The names are kept as one string for the call's text and
    // must be changed along with the types.
    std::vector<Choice> choices;
    switch (kind) {
        case Kind::Integer:
            choices = {{SQL_C_SLONG, SQL_INTEGER, 0, 0, "SQL_C_SLONG, SQL_INTEGER"},
                       {SQL_C_SBIGINT, SQL_BIGINT, 0, 0, "SQL_C_SBIGINT, SQL_BIGINT"},
                       {SQL_C_CHAR, SQL_INTEGER, 0, 0, "SQL_C_CHAR, SQL_INTEGER"},
                       {SQL_C_WCHAR, SQL_INTEGER, 0, 0, "SQL_C_WCHAR, SQL_INTEGER"},
                       {SQL_C_DOUBLE, SQL_INTEGER, 0, 0, "SQL_C_DOUBLE, SQL_INTEGER"}};
            break;
        case Kind::Text:
            choices = {{SQL_C_CHAR, SQL_VARCHAR, 200, 0, "SQL_C_CHAR, SQL_VARCHAR"},
                       {SQL_C_WCHAR, SQL_WVARCHAR, 200, 0, "SQL_C_WCHAR, SQL_WVARCHAR"},
                       {SQL_C_WCHAR, SQL_WLONGVARCHAR, 400, 0, "SQL_C_WCHAR, SQL_WLONGVARCHAR"},
                       {SQL_C_SLONG, SQL_VARCHAR, 40, 0, "SQL_C_SLONG, SQL_VARCHAR"}};
            break;
        case Kind::Binary:
            choices = {{SQL_C_BINARY, SQL_VARBINARY, 64, 0, "SQL_C_BINARY, SQL_VARBINARY"},
                       {SQL_C_BINARY, SQL_LONGVARBINARY, 400, 0, "SQL_C_BINARY, SQL_LONGVARBINARY"},
                       {SQL_C_CHAR, SQL_VARCHAR, 64, 0, "SQL_C_CHAR, SQL_VARCHAR"}};
            break;
        case Kind::Real:
            choices = {{SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, "SQL_C_DOUBLE, SQL_DOUBLE"},
                       {SQL_C_FLOAT, SQL_REAL, 7, 0, "SQL_C_FLOAT, SQL_REAL"},
                       {SQL_C_CHAR, SQL_DOUBLE, 15, 0, "SQL_C_CHAR, SQL_DOUBLE"}};
            break;
    }
    const Choice& choice = choices[static_cast<size_t>(Pick(static_cast<int>(choices.size())))];
    bool variable = choice.cType == SQL_C_CHAR || choice.cType == SQL_C_WCHAR || choice.cType == SQL_C_BINARY;
    // Data at execution for one value at a time; the first interface
    // carries none (see the table of deliberate differences).
    bool atExecution = variable && model_.parameterSet == 1 && !configuration_.firstInterface && Pick(5) == 0;
    // Six in nine are input, two input and output, one output only.
    const SQLSMALLINT directions[] = {SQL_PARAM_INPUT, SQL_PARAM_INPUT, SQL_PARAM_INPUT, SQL_PARAM_INPUT,
                                      SQL_PARAM_INPUT, SQL_PARAM_INPUT, SQL_PARAM_INPUT_OUTPUT,
                                      SQL_PARAM_INPUT_OUTPUT, SQL_PARAM_OUTPUT};
    // The first interface carries input parameters only.
    SQLSMALLINT direction = atExecution || configuration_.firstInterface ? SQLSMALLINT(SQL_PARAM_INPUT) : PickOf(directions);
    // 402 bytes take the longest of Texts even in UTF-16: 150 units are 300 bytes, and the
    // terminator 2 more. 64 bytes do not, so that text is drawn again below.
    SQLLEN length = variable ? (Pick(3) == 0 ? 64 : 402) : CTypeSize(choice.cType);
    size_t element = static_cast<size_t>(length);
    // Data at execution needs the indicator, which carries its mark, and binary data needs it for
    // its length, having no terminator to end it.
    bool nullIndicator = !atExecution && choice.cType != SQL_C_BINARY && Pick(8) == 0;

    // The five values, as bytes, and their indicators.
    std::vector<unsigned char> values(element * 5, 0);
    std::vector<SQLLEN> indicators(5, 0);
    std::string shown;
    for (size_t row = 0; row < 5; ++row) {
        unsigned char* value = values.data() + row * element;
        SQLLEN& indicator = indicators[row];
        if (atExecution) {
            // Both ways to ask for data at execution are used. No value is written, since the
            // parameter's address will be a token.
            indicator = Pick(2) ? SQL_DATA_AT_EXEC : SQL_LEN_DATA_AT_EXEC(0);
            continue;
        }
        // NULL can be said only through an indicator.
        if (!nullIndicator && Pick(8) == 0) {
            indicator = SQL_NULL_DATA;
            if (row == 0) shown = "NULL";
            continue;
        }
        long long integer = 1 + Pick(2000);
        // Steps of one eighth from -625 to 624.875. Such values are exact in both float and
        // double, so the two C types carry the same number.
        double real = (Pick(10000) - 5000) / 8.0;
        std::wstring text;
        if (kind == Kind::Integer) text = std::to_wstring(integer);
        if (kind == Kind::Real) text = std::to_wstring(real);
        if (kind == Kind::Text || kind == Kind::Binary) {
            // Draws again until the text and a terminator of two bytes fit the element. The empty
            // text always fits, so the loop ends. A type of fixed size takes the first draw, as it
            // does not store the characters.
            do {
                text = PickOf(Texts);
            } while (TextBytes(text, choice.cType).size() + 2 > element && variable);
        }
        switch (choice.cType) {
            case SQL_C_SLONG: {
                // For a text parameter the integer sent is the length of the drawn text, so
                // "alpha" gives 5.
                SQLINTEGER v = static_cast<SQLINTEGER>(kind == Kind::Text ? text.size() : integer);
                memcpy(value, &v, sizeof(v));
                indicator = sizeof(v);
                if (row == 0) shown = Number(v);
                break;
            }
            case SQL_C_SBIGINT:
                memcpy(value, &integer, sizeof(integer));
                indicator = sizeof(integer);
                if (row == 0) shown = Number(integer);
                break;
            case SQL_C_DOUBLE: {
                double v = kind == Kind::Integer ? static_cast<double>(integer) : real;
                memcpy(value, &v, sizeof(v));
                indicator = sizeof(v);
                if (row == 0) shown = std::to_string(v);
                break;
            }
            case SQL_C_FLOAT: {
                float v = static_cast<float>(real);
                memcpy(value, &v, sizeof(v));
                indicator = sizeof(v);
                if (row == 0) shown = std::to_string(v);
                break;
            }
            default: {
                std::vector<unsigned char> bytes = TextBytes(text, choice.cType);
                memcpy(value, bytes.data(), bytes.size());
                // Without an indicator the driver takes the value as terminated, so this must be
                // true then. The terminator is already there: the values start as zeros and the
                // loop above left two bytes free, while texts of numbers are far shorter than the
                // element.
                bool terminated = choice.cType != SQL_C_BINARY && (nullIndicator || Pick(3) == 0);
                indicator = terminated ? SQL_NTS : static_cast<SQLLEN>(bytes.size());
                if (row == 0) shown = "\"" + Narrow(text) + "\"" + (terminated ? " SQL_NTS" : "");
                break;
            }
        }
    }
    // Not an address but a mark the driver gives back through SQLParamData. Parameter 2 gets
    // 0x1002, and ParamData subtracts 0x1000 to find the 2; the two constants must stay equal.
    SQLPOINTER token = reinterpret_cast<SQLPOINTER>(static_cast<ULONG_PTR>(0x1000 + number));
    const char* directionName = direction == SQL_PARAM_INPUT          ? "SQL_PARAM_INPUT"
                                : direction == SQL_PARAM_INPUT_OUTPUT ? "SQL_PARAM_INPUT_OUTPUT"
                                                                      : "SQL_PARAM_OUTPUT";
    Call call;
    call.function = "SQLBindParameter";
    call.text = "SQLBindParameter(statement, " + Number(number) + ", " + directionName + ", " + choice.names + ", " +
                Number(static_cast<long long>(choice.columnSize)) + ", " + Number(choice.digits) + ", " +
                (atExecution ? "token " + Number(0x1000 + number) : Buffer("Value", element * 5) + " first " + shown) +
                ", " + Number(length) + ", " +
                Pointer(nullIndicator, atExecution ? "&Indicator[5] at execution" : "&Indicator[5]") + ")";
    std::string prefix = "parameter " + Number(number) + " ";
    call.run = [=](Side& s) {
        s.Release(prefix);
        SQLPOINTER target = token;
        if (!atExecution) {
            target = s.Hold(prefix + "value", element * 5, false);
            // Both the values and the indicators are copied in before the call, so the block is
            // complete when the driver first sees its address.
            memcpy(target, values.data(), values.size());
        }
        SQLLEN* indicator = nullptr;
        if (!nullIndicator) {
            indicator = static_cast<SQLLEN*>(s.Hold(prefix + "indicator", 5 * sizeof(SQLLEN), false));
            memcpy(indicator, indicators.data(), 5 * sizeof(SQLLEN));
        }
        return s.api.odbc.BindParameter(s.statement, static_cast<SQLUSMALLINT>(number), direction, choice.cType,
                                        choice.sqlType, choice.columnSize, choice.digits, target, length, indicator);
    };
    SQLSMALLINT cType = choice.cType;
    // The C type is remembered by number because PutData needs it once SQLParamData has named the
    // parameter. Binding a parameter anew with an ordinary value takes it out of atExecution.
    call.after = [this, number, cType, atExecution](const Outcome& direct) {
        if (!SQL_SUCCEEDED(direct.code)) return;
        model_.parameters[number] = cType;
        if (atExecution) {
            model_.atExecution.insert(number);
        } else {
            model_.atExecution.erase(number);
        }
    };
    return call;
}

// The first call after SQL_NEED_DATA names the first waiting parameter; a later one ends that
// value and names the next, or completes the execution.
Call CallSource::ParamData() {
    Call call;
    call.function = "SQLParamData";
    call.text = "SQLParamData(statement, &Value)";
    call.run = [](Side& s) { return s.api.odbc.ParamData(s.statement, static_cast<SQLPOINTER*>(s.Out("Value", 8))); };
    call.after = [this](const Outcome& direct) {
        if (direct.code == SQL_NEED_DATA) {
            ULONG_PTR token = 0;
            // Value is the only output of this call and so the first region. If none was recorded
            // the token stays 0, matches no parameter, and the type falls back to SQL_C_CHAR.
            if (!direct.regions.empty()) memcpy(&token, direct.regions[0].bytes.data(), sizeof(token));
            auto found = model_.parameters.find(static_cast<int>(token - 0x1000));
            model_.putting = true;
            model_.puttingType = found != model_.parameters.end() ? found->second : SQLSMALLINT(SQL_C_CHAR);
            return;
        }
        // Any answer other than SQL_NEED_DATA ends the waiting, an error included, and the
        // statement is then treated like one just executed.
        Executed(direct.code, model_.query);
    };
    return call;
}

// Sends one piece of the value SQLParamData asked for. There is no after: the model stays in the
// putting state, so further pieces may follow until ParamData is drawn.
Call CallSource::PutData() {
    SQLSMALLINT type = model_.puttingType;
    std::wstring text = PickOf(Texts);
    std::vector<unsigned char> bytes = TextBytes(text, type == SQL_C_WCHAR ? SQLSMALLINT(SQL_C_WCHAR) : SQLSMALLINT(SQL_C_CHAR));
    // Measured before the terminator is added, so the length counts the text alone: "alpha" in
    // UTF-16 is 10 bytes in a block of 12.
    SQLLEN length = static_cast<SQLLEN>(bytes.size());
    if (type != SQL_C_BINARY && Pick(3) == 0) length = SQL_NTS;
    // One time in ten this replaces the length already chosen, and the bytes are then not the
    // value, which is NULL.
    if (Pick(10) == 0) length = SQL_NULL_DATA;
    // Two zero bytes end the text in either width, as SQL_NTS requires.
    bytes.insert(bytes.end(), 2, 0);
    Call call;
    call.function = "SQLPutData";
    call.text = "SQLPutData(statement, " + std::string(CTypeName(type)) + " \"" + Narrow(text) + "\", " +
                (length == SQL_NTS ? "SQL_NTS" : length == SQL_NULL_DATA ? "SQL_NULL_DATA" : Number(length)) + ")";
    call.run = [bytes, length](Side& s) {
        void* data = s.Out("Data", bytes.size());
        memcpy(data, bytes.data(), bytes.size());
        return s.api.odbc.PutData(s.statement, data, length);
    };
    return call;
}

// Drawn only while data is awaited, as a way out of the execution without giving the remaining
// values.
Call CallSource::Cancel() {
    Call call;
    call.function = "SQLCancel";
    call.text = "SQLCancel(statement) (waiting for data at execution)";
    call.run = [](Side& s) { return s.api.odbc.Cancel(s.statement); };
    call.after = [this](const Outcome& direct) {
        // The statement and its parameters stay known, so if it was prepared it can be executed
        // again.
        if (SQL_SUCCEEDED(direct.code)) model_.needData = model_.putting = false;
    };
    return call;
}
