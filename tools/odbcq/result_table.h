// A result set as text: an aligned table for people, or CSV for programs.
#pragma once

#include <string>
#include <vector>

struct Cell {
    std::wstring text;
    bool isNull = false;
};

struct ResultTable {
    std::vector<std::wstring> columns;
    std::vector<std::vector<Cell>> rows;
};

// Column names, a rule, the rows (NULL as "NULL"), then "(n rows)".
std::wstring FormatTable(const ResultTable& table);

// RFC 4180 CSV: a header line of the column names, then one line per row,
// fields separated by ',' and lines ended by CRLF.  A field holding ',',
// '"', CR or LF is quoted, its quotes doubled.  NULL is an empty field and
// an empty text a quoted one (""), so that the two stay apart.
std::wstring FormatCsv(const ResultTable& table);
