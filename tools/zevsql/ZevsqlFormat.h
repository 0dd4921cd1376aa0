// The text forms of zevsql: values, rows and headers as tab-separated text
// (NULL as \N, dates as YYYY-MM-DD, date-times as YYYY-MM-DD HH:NN:SS,
// floats with "." and up to 15 significant digits, Booleans as true/false,
// bytes as lowercase hex; tab, newline, CR and backslash inside a text as
// \t, \n, \r and \\, so one row stays one line), and parameter values from
// the command line.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qd4 {
class TABSSQLParam;
class TABSSQLResultRows;
class TABSSQLTable;
class TABSVariant;
}  // namespace qd4

namespace qd4::zevsql {

std::string EscapeText(const std::string& Text);
std::string ValueText(const TABSVariant& Value);
// ValueText appended to Out (without a string of its own where it can).
void AppendValueText(std::string& Out, const TABSVariant& Value);
// The column names, tab-separated, with the line end.
std::string HeaderLine(TABSSQLTable& Table);
// Every row of Table from its first, appended to Out one line each.
void WriteRows(TABSSQLTable& Table, std::string& Out);
// Every row of Rows from its first, the same way.
void WriteRows(TABSSQLResultRows& Rows, std::string& Out);

// WriteRows for one result after another: a value is kept per column, so
// that a column read again into the room it had allocates nothing.
class TRowWriter {
 public:
  TRowWriter();
  ~TRowWriter();
  void Write(TABSSQLResultRows& Rows, std::string& Out);

 private:
  std::vector<std::unique_ptr<TABSVariant>> FValues;
};

// Whether Name is a parameter type of -P: string, integer, largeint, float,
// boolean, date, datetime, null.
bool IsParamType(const std::string& Name);
// Value read as Type; a value that does not read raises EArgumentException.
void SetParamValue(TABSSQLParam& Param, const std::string& Value, const std::string& Type);

}  // namespace qd4::zevsql
