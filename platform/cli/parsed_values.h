#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace platform::cli {

// The values a successful parse found, keyed by field name. A flag that was
// not given and an option that was not given are both simply absent.
// Plain value; owned by the caller of the parser.
class ParsedValues {
 public:
  using Value = std::variant<bool, double, std::string>;

  void set(const std::string& fieldName, Value value);

  // False when the flag was not given.
  bool flag(const std::string& fieldName) const;
  std::optional<double> number(const std::string& fieldName) const;
  std::optional<std::string> text(const std::string& fieldName) const;

  bool operator==(const ParsedValues&) const = default;

 private:
  std::map<std::string, Value> values_;
};

}  // namespace platform::cli
