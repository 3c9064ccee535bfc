#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Characters a URL query may hold unescaped: ASCII letters and digits and
// - . _ ~ ! $ & ' ( ) * + , ; = : / ? @
// A path may hold the same but "?".
enum class CharacterSet { urlQueryAllowed, urlPathAllowed };

// Percent-encodes every byte of text (UTF-8) that lies outside `allowed`, as
// "%" and two upper-case hex digits. `extraEscaped` lists allowed characters
// that are to be escaped all the same (the recorder escapes "?" in paths).
// Returns nothing when text is not valid UTF-8.
std::optional<std::string> addingPercentEncoding(std::string_view text, CharacterSet allowed,
                                                 std::string_view extraEscaped = {});

// Decodes %XX sequences; nothing when a sequence is malformed.
std::optional<std::string> removingPercentEncoding(std::string_view text);

// A parsed URL. Only what the programs need: file URLs made from text, and
// path-component arithmetic on them.
// Value type; no owner.
class URL {
 public:
  // Parses absolute URL text ("scheme:..." with an optional "//authority",
  // then the path, an optional "?query" and "#fragment").
  // Refuses text with characters that a URL may not hold unescaped (spaces,
  // control characters, non-ASCII) or a malformed percent sequence.
  static std::optional<URL> parse(std::string_view text);
  // A file URL for an absolute file-system path (encodes as needed; any bytes,
  // so every Linux file name reads back from path()). A relative path is
  // taken relative to the current directory.
  static URL fileURLWithPath(std::string_view absolutePath);

  const std::string& absoluteString() const { return text_; }
  // Lower case, as schemes compare.
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  bool isFileURL() const { return scheme_ == "file"; }
  // The percent-decoded path, as the file system names it; no trailing "/"
  // unless the path is "/" itself.
  std::string path() const;
  // "/" first (for an absolute path), then each non-empty component of the
  // path, decoded, as a file URL lists them.
  std::vector<std::string> pathComponents() const;
  // The last of pathComponents(); "/" for the root, empty for no path.
  std::string lastPathComponent() const;
  // The URL of the folder that holds the last component, ending in "/"; the
  // root stays the root. Query and fragment are dropped.
  URL deletingLastPathComponent() const;

  friend bool operator==(const URL&, const URL&) = default;

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::string encodedPath_;
  std::string prefix_;  // the text before the path: "scheme:" and "//authority"
  std::string suffix_;  // the text after the path: "?query" and "#fragment"
};

}  // namespace platform
