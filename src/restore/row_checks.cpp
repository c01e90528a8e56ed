#include "restore/row_checks.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "restore/backup_probes.hpp"

namespace fq {

namespace {

bool word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The end of the quoted text, comment or single character that starts at `at`.
std::size_t skip_token(std::string_view sql, std::size_t at) {
  const char c = sql[at];
  if (c == '-' && sql.substr(at, 2) == "--") {
    const auto end = sql.find('\n', at);
    return end == std::string_view::npos ? sql.size() : end + 1;
  }
  if (c == '/' && sql.substr(at, 2) == "/*") {
    const auto end = sql.find("*/", at + 2);
    return end == std::string_view::npos ? sql.size() : end + 2;
  }
  const char close = c == '[' ? ']' : c;
  if (c == '\'' || c == '"' || c == '`' || c == '[') {
    std::size_t i = at + 1;
    while (i < sql.size()) {
      if (sql[i++] != close) continue;
      // A doubled quote stays inside the text.
      if (close != ']' && i < sql.size() && sql[i] == close) {
        ++i;
        continue;
      }
      return i;
    }
    return sql.size();
  }
  return at + 1;
}

bool is_space_or_comment(std::string_view sql, std::size_t at) {
  const char c = sql[at];
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || sql.substr(at, 2) == "--" ||
         sql.substr(at, 2) == "/*";
}

bool is_check_keyword(std::string_view word) {
  constexpr std::string_view kCheck = "CHECK";
  if (word.size() != kCheck.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if ((word[i] & ~0x20) != kCheck[i]) return false;
  return true;
}

}  // namespace

std::vector<std::string> check_clauses(std::string_view sql) {
  std::vector<std::string> found;
  std::size_t i = 0;
  while (i < sql.size()) {
    if (!word_char(sql[i])) {
      i = skip_token(sql, i);
      continue;
    }
    const std::size_t start = i;
    while (i < sql.size() && word_char(sql[i])) ++i;
    if (!is_check_keyword(sql.substr(start, i - start))) continue;
    std::size_t open = i;
    while (open < sql.size() && is_space_or_comment(sql, open)) open = skip_token(sql, open);
    if (open >= sql.size() || sql[open] != '(') continue;
    int depth = 0;
    std::size_t j = open;
    while (j < sql.size()) {
      if (sql[j] == '(') ++depth;
      if (sql[j] == ')' && --depth == 0) break;
      j = skip_token(sql, j);
    }
    if (j >= sql.size()) break;  // unbalanced: SQLite would not have stored it
    found.emplace_back(sql.substr(open + 1, j - open - 1));
    i = j + 1;
  }
  return found;
}

std::string violation_scan_sql(std::string_view source, const RowConstraints& constraints) {
  std::vector<std::string> terms;
  // typeof() reads the value, where "IS NULL" on a column declared NOT NULL
  // is taken as false without reading anything. The never-true term of the
  // other columns still makes each record's whole header be read.
  for (const auto& column : constraints.columns) {
    const bool not_null = std::find(constraints.not_null.begin(), constraints.not_null.end(), column) !=
                          constraints.not_null.end();
    terms.push_back(fmt::format("typeof({}) {}", quote_identifier(column), not_null ? "= 'null'" : "IS NULL"));
  }
  // A CHECK fails only on false; NULL passes.
  for (const auto& check : constraints.checks) terms.push_back(fmt::format("NOT COALESCE(({}), 1)", check));
  const std::string where = terms.empty() ? "0" : fmt::format("{}", fmt::join(terms, " OR "));
  return fmt::format("SELECT 1 FROM {} WHERE {} LIMIT 1", source, where);
}

}  // namespace fq
