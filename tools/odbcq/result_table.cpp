// Aligned tables (every column as wide as its widest cell) and CSV.
#include "result_table.h"

#include "console_text.h"

namespace {

// Lays out a fully read result set as one string, either as an aligned table or as CSV.
// FormatTable goes over the rows twice, first for the column widths and then for the text, so all
// rows must be in memory. FormatCsv needs a single pass, and treats the column names as a first
// row of non-null cells.
void AppendCell(std::wstring& out, const std::wstring& text, size_t width, bool last) {
    out += text;
    if (last) return;
    // Pads by terminal columns rather than characters, so that wide characters stay aligned.
    for (size_t used = DisplayWidth(text); used < width; ++used) out += L' ';
    out += L" | ";
}

std::wstring CellText(const Cell& cell) { return cell.isNull ? L"NULL" : cell.text; }

std::wstring CsvField(const std::wstring& text, bool isNull) {
    if (isNull) return std::wstring();
    // An empty text falls through to the quoting below and becomes "", while a"b becomes "a""b".
    if (!text.empty() && text.find_first_of(L",\"\r\n") == std::wstring::npos) return text;
    std::wstring quoted = L"\"";
    for (wchar_t c : text) {
        if (c == L'"') quoted += L'"';
        quoted += c;
    }
    return quoted + L"\"";
}

void AppendCsvLine(std::wstring& out, const std::vector<Cell>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += L',';
        out += CsvField(fields[i].text, fields[i].isNull);
    }
    out += L"\r\n";
}

}  // namespace

std::wstring FormatTable(const ResultTable& table) {
    std::vector<size_t> widths;
    for (const std::wstring& name : table.columns) widths.push_back(DisplayWidth(name));
    for (const auto& row : table.rows) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            // Measured on the printed form, so a NULL cell counts as four columns: a column "id"
            // holding 7 and NULL becomes 4 wide.
            size_t width = DisplayWidth(CellText(row[i]));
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
        for (size_t i = 0; i < row.size(); ++i) AppendCell(out, CellText(row[i]), widths[i], i + 1 == row.size());
        out += L"\n";
    }
    out += L"(" + std::to_wstring(table.rows.size()) + (table.rows.size() == 1 ? L" row)\n" : L" rows)\n");
    return out;
}

std::wstring FormatCsv(const ResultTable& table) {
    std::wstring out;
    std::vector<Cell> names;
    for (const std::wstring& name : table.columns) names.push_back(Cell{name, false});
    AppendCsvLine(out, names);
    for (const auto& row : table.rows) AppendCsvLine(out, row);
    return out;
}
