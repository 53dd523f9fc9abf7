// Aligned tables: every column as wide as its widest cell.
#include "result_table.h"

#include "console_text.h"

namespace {

void AppendCell(std::wstring& out, const std::wstring& text, size_t width, bool last) {
    out += text;
    if (last) return;
    for (size_t used = DisplayWidth(text); used < width; ++used) out += L' ';
    out += L" | ";
}

}  // namespace

std::wstring FormatTable(const ResultTable& table) {
    std::vector<size_t> widths;
    for (const std::wstring& name : table.columns) widths.push_back(DisplayWidth(name));
    for (const auto& row : table.rows) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            size_t width = DisplayWidth(row[i]);
            if (width > widths[i]) widths[i] = width;
        }
    }
    std::wstring out;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        AppendCell(out, table.columns[i], widths[i], i + 1 == table.columns.size());
    }
    out += L"\n";
    for (size_t i = 0; i < widths.size(); ++i) {
        out.append(widths[i], L'-');
        if (i + 1 < widths.size()) out += L"-+-";
    }
    out += L"\n";
    for (const auto& row : table.rows) {
        for (size_t i = 0; i < row.size(); ++i) AppendCell(out, row[i], widths[i], i + 1 == row.size());
        out += L"\n";
    }
    out += L"(" + std::to_wstring(table.rows.size()) + (table.rows.size() == 1 ? L" row)\n" : L" rows)\n");
    return out;
}
