// A result set as text, and its printing as an aligned table.
#pragma once

#include <string>
#include <vector>

struct ResultTable {
    std::vector<std::wstring> columns;
    std::vector<std::vector<std::wstring>> rows;
};

// Column names, a rule, the rows (NULL as "NULL"), then "(n rows)".
std::wstring FormatTable(const ResultTable& table);
