// The calls of the differential soak: a seeded draw of well-formed calls, as
// a real application makes them, from what the statement can do next (a
// model of its state that follows the hosted driver's own answers).
#pragma once

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "differential_sides.h"

struct Configuration {
    std::string name;     // as reports show it: "SQLite stand-in, extension"
    bool writable;        // SQLite's driver on a file of the run's own: writes, parameters, scrolling
    bool firstInterface;  // a server that knows only the first interface (LUMETRA_SERVER_EXTENSION=0)
    // Calls that read rows, as applications do: results fetched row after
    // row and read with SQLGetData mostly as the row before, with now and
    // then another call between (LUMETRA_SOAK_READING=1).
    bool reading = false;
};

// One call, made the same way on both sides.
struct Call {
    std::string text;      // the function and its arguments, as a report shows them
    std::string function;  // "SQLGetInfoW"
    long key = -1;         // the information type, attribute or field it asks for, else -1
    SQLSMALLINT handleType = SQL_HANDLE_STMT;  // whose diagnostic records follow it
    std::string integer;   // the output holding an integer answer, compared at its ODBC width
    size_t width = 0;
    bool asks = false;     // it only asks (an attribute, information, a description): the state stays
    bool afterEnd = false; // a fetch forward after the result's end
    size_t rows = 0;       // a fetch's row array
    bool fixedWithoutLength = false;  // a value of a fixed-length C type asked with BufferLength 0
    bool columnUnbound = false;       // a fetch after a column was unbound by itself
    // SQLDescribeColW with an output left out (null), SQLColAttributeW
    // without a StringLength.
    bool outputsLeftOut = false;
    // SQLGetData whose length the bridge gives the hosted driver otherwise
    // (an odd wide-character length, a fixed type's length of 0): the two
    // hosted drivers may then stand at different pieces of the value.
    bool lengthGivenOtherwise = false;
    // Its records are read after SQL_SUCCESS too (applications mostly read
    // them only when the answer says there are any).
    bool recordsAfterSuccess = true;
    std::function<SQLRETURN(Side&)> run;
    std::function<void(const Outcome& direct)> after;  // the model follows the direct side
};

class CallSource {
public:
    explicit CallSource(const Configuration& configuration);

    // The next call; what it is depends on the generator and the state only.
    Call Next(std::mt19937& random);

    // The statement was made anew on both sides.
    void Reset() { model_ = Model(); }

    // The statements that make the run's tables and rows, on each side's
    // writable database before the first call.
    static std::vector<std::wstring> SetUpStatements(const Configuration& configuration);

    enum class Kind { Integer, Text, Binary, Real };
    struct Query {
        std::wstring text;
        SQLSMALLINT columns;  // of its result; 0 for none
        std::vector<Kind> parameters;
    };

private:
    // One SQLGetData call's arguments.
    struct Read {
        SQLUSMALLINT column;
        size_t type;  // in ColumnTypes
        SQLLEN length;
        bool nullIndicator;
    };
    struct Model {
        int query = -1;         // the query prepared or executed last
        bool prepared = false;  // SQLExecute may run it
        bool open = false;      // a cursor is open
        bool onRow = false;     // the cursor stands on a row
        bool atEnd = false;     // a fetch met the result's end
        int lastColumn = 0;     // the column SQLGetData read last
        // The SQLGetData calls made on the row before, which the calls on
        // this one mostly repeat (as applications read every row alike),
        // and those made on this one.
        std::vector<Read> lastRow, thisRow;
        bool needData = false;  // an execution waits for data at execution
        bool putting = false;   // SQLParamData named a parameter: SQLPutData may send it
        SQLSMALLINT puttingType = 0;
        bool scrollable = false;
        int rowArray = 1;
        int parameterSet = 1;
        std::map<int, SQLSMALLINT> parameters;  // bound parameters and their C types
        std::set<int> atExecution;              // those sent at execution
        std::set<int> fixedWithoutLength;       // bound columns of a fixed-length C type with BufferLength 0
        std::set<int> unbound;                  // columns unbound one by one (a null buffer and indicator)
    };

    int Pick(int n) { return static_cast<int>((*random_)() % static_cast<unsigned>(n)); }
    template <typename T, size_t N>
    const T& PickOf(const T (&items)[N]) {
        return items[Pick(static_cast<int>(N))];
    }
    SQLSMALLINT Columns() const;
    bool ParametersBound(int query) const;
    Call NextRead();
    // One call of the menu, drawn by the weights (of all of them).
    typedef std::vector<std::pair<int, Call (CallSource::*)()>> Menu;
    Call Draw(const Menu& menu);

    Call GetInfo();
    Call GetConnectAttr();
    Call GetStmtAttr();
    Call SetStmtAttr();
    Call DescribeCol();
    Call ColAttribute();
    Call NumResultCols();
    Call RowCount();
    Call ExecDirect();
    Call Prepare();
    Call Execute();
    Call BindCol();
    Call Fetch();
    Call FetchScroll();
    Call GetData();
    Call MoreResults();
    Call CloseCursor();
    Call SetPos();
    Call FreeStmt();
    Call NewStatement();
    Call BindParameter();
    Call ParamData();
    Call PutData();
    Call Cancel();

    // The model after an execution, and after a fetch, that answered code.
    void Executed(SQLRETURN code, int query);
    void Fetched(SQLRETURN code);

    Configuration configuration_;
    std::vector<Query> queries_;
    Model model_;
    std::mt19937* random_ = nullptr;
};
