// Metadata as a table: `show --csv` writes one row per file, `set --csv TABLE` writes a table's
// rows back into their files. The layout is the one exiftool reads and writes with -csv (-n): a
// column "SourceFile" and a column per tag, named as exiftool names it where both tools have the
// value, so that a table moves between the tools.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ExifantCli {

// ---------------------------------------------------------------------------------------------
// RFC 4180

// Value as one field: quoted when it holds a comma, a quote, a line break or blanks at its ends.
std::string CsvField(std::string_view Value);
// One record of the text from Pos on, Pos moved past it (and its line break); false at the end.
// A record ends at CR LF or LF outside quotes. EConvertError for a quote that is never closed or
// text after a closing quote.
bool ReadCsvRecord(std::string_view Text, size_t& Pos, std::vector<std::string>& Fields);

// ---------------------------------------------------------------------------------------------
// The table

// The cells of a file as `show --csv` writes them: column name and value, in the order show
// gives them; lists as their items joined by ", ".
using TCsvCells = std::vector<std::pair<std::string, std::string>>;
TCsvCells ShowCells(const std::string& FileName);

// `show --csv`: the header and a row per file, the columns in name order after SourceFile. The
// rows wait in a temporary file until the last file tells the columns. Exit status as show's.
int WriteShowTable(std::span<const std::string> Operands, std::FILE* Out);

// `set --csv TABLE`: each row's non-empty cells into its SourceFile (for the files among Operands
// when there are any, else every row's); "-" removes the value. Exit status as set's.
int SetFromTable(const std::string& TableName, std::span<const std::string> Operands);

}  // namespace ExifantCli
