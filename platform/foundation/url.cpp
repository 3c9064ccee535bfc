/*
 * Parses URL text into scheme, host, encoded path and the literal text before and after that path.
 * It also builds file URLs from file-system paths by percent-encoding every byte outside the path
 * set. Parsing checks every character up front, so the path accessors decode encodedPath_ without
 * handling failure. deletingLastPathComponent rebuilds text_ from prefix_ and the new path, which
 * is why parse keeps prefix_ exactly as the input spelled it.
 */
#include "platform/foundation/url.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/foundation/url_characters.h"

namespace platform {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters a URL may hold unescaped anywhere but the authority:
// unreserved, sub-delims and ":" "/" "?" "#" "@". "[" and "]" only belong to
// an IP-literal host.
bool isURLCharacter(char c) { return detail::isInCharacterSet(c, CharacterSet::urlQueryAllowed) || c == '#'; }

// Every "%" starts a two-digit hexadecimal escape; every other character is
// one a URL may hold.
bool hasOnlyURLCharacters(std::string_view text, bool bracketsAllowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // A "%" with fewer than two bytes after it, as at the end of "a%4", is refused here before
      // text[i + 2] would be read.
      if (text.size() - i < 3 || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
        return false;
      }
      i += 2;
    } else if (c == '[' || c == ']') {
      if (!bracketsAllowed) return false;
    } else if (!isURLCharacter(c)) {
      return false;
    }
  }
  return true;
}

std::string lowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The host of an authority: without "userinfo@" and without ":port".
std::string hostOfAuthority(std::string_view authority) {
  // The last "@" ends the userinfo, so "a@b@host" keeps only "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  const auto closing = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // A colon before "]" belongs to an IP literal. "[::1]:8080" is cut at the colon after "]" and
  // gives "[::1]", while "[::1]" stays whole because its last colon precedes "]".
  if (colon != std::string_view::npos && (closing == std::string_view::npos || colon > closing)) {
    authority = authority.substr(0, colon);
  }
  return std::string(authority);
}

std::string decodedOrEmpty(std::string_view encoded) {
  // URL text is validated when it is made, so decoding cannot fail here.
  return detail::percentDecodeBytes(encoded).value_or(std::string());
}

std::string currentDirectory() {
  std::vector<char> buffer(256);
  // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles from 256 bytes
  // until the path fits. Any other error falls back to "/".
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
  const auto colon = text.find(':');
  // The scheme is a letter followed by letters, digits, "+", "-" or "."; text with no colon, such
  // as a bare path, is refused.
  if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(text[0])) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }

  URL url;
  url.text_ = std::string(text);
  // Only scheme_ is lowercased; text_ keeps the input as given, so absoluteString() returns it
  // unchanged.
  url.scheme_ = lowercased(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  std::size_t prefixLength = colon + 1;

  if (rest.starts_with("//")) {
    const auto end = rest.find_first_of("/?#", 2);
    const std::string_view authority = rest.substr(2, end == std::string_view::npos ? end : end - 2);
    if (!hasOnlyURLCharacters(authority, true)) return std::nullopt;
    url.host_ = hostOfAuthority(authority);
    prefixLength += 2 + authority.size();
    rest.remove_prefix(2 + authority.size());
  }
  if (!hasOnlyURLCharacters(rest, false)) return std::nullopt;
  const auto hash = rest.find('#');
  if (hash != std::string_view::npos && rest.find('#', hash + 1) != std::string_view::npos) {
    return std::nullopt;
  }

  const auto pathEnd = rest.find_first_of("?#");
  url.encodedPath_ = std::string(rest.substr(0, pathEnd));
  url.prefix_ = std::string(text.substr(0, prefixLength));
  if (pathEnd != std::string_view::npos) url.suffix_ = std::string(rest.substr(pathEnd));
  return url;
}

URL URL::fileURLWithPath(std::string_view absolutePath) {
  std::string path(absolutePath);
  if (!path.starts_with('/')) {
    std::string base = currentDirectory();
    if (!base.ends_with('/')) base += '/';
    path = base + path;
  }
  URL url;
  url.scheme_ = "file";
  url.prefix_ = "file://";
  // The path set lacks "?", "#", "%" and space, so these are escaped and cannot be read back as a
  // query or fragment. Bytes are encoded one by one without any UTF-8 check.
  url.encodedPath_ = detail::percentEncodeBytes(path, CharacterSet::urlPathAllowed);
  url.text_ = url.prefix_ + url.encodedPath_;
  return url;
}

std::string URL::path() const {
  // Trailing slashes are dropped but a lone "/" is kept, so "/a/b//" gives "/a/b" and "//" gives
  // "/".
  std::string_view encoded = encodedPath_;
  while (encoded.size() > 1 && encoded.ends_with('/')) encoded.remove_suffix(1);
  return decodedOrEmpty(encoded);
}

std::vector<std::string> URL::pathComponents() const {
  std::vector<std::string> components;
  std::string_view rest = encodedPath_;
  // "/a//b/" gives "/", "a", "b": empty pieces between doubled or trailing slashes are skipped. A
  // relative "a/b" gets no leading "/".
  if (rest.starts_with('/')) components.emplace_back("/");
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    if (!piece.empty()) components.push_back(decodedOrEmpty(piece));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return components;
}

std::string URL::lastPathComponent() const {
  auto components = pathComponents();
  return components.empty() ? std::string() : std::move(components.back());
}

URL URL::deletingLastPathComponent() const {
  std::string_view encoded = encodedPath_;
  while (encoded.size() > 1 && encoded.ends_with('/')) encoded.remove_suffix(1);
  std::string_view folder;
  if (encoded == "/") {
    folder = encoded;
  } else if (const auto slash = encoded.rfind('/'); slash != std::string_view::npos) {
    // Keep one slash after the folder, however many stood there.
    folder = encoded.substr(0, slash);
    while (folder.ends_with('/')) folder.remove_suffix(1);
    // For "/a/b//c" the last slash is at index 5; folder trims to "/a/b", then grows by one to
    // "/a/b/". For "/a" the result is "/", and a path with no slash leaves folder empty.
    folder = encoded.substr(0, folder.size() + 1);
  }
  URL url = *this;
  url.encodedPath_ = std::string(folder);
  url.suffix_.clear();
  // text_ is rebuilt from prefix_ and the new path alone, because the cleared suffix_ must no
  // longer appear in it.
  url.text_ = url.prefix_ + url.encodedPath_;
  return url;
}

}  // namespace platform
