/*
 * Parses an absolute URL text into its parts and writes them back, following the URL Standard's
 * parser without a base. parse_absolute_url trims the input and drops line breaks, reads the
 * scheme, and hands the authority to parse_authority, which splits out user, password and port and
 * passes the host to parse_host. The path, query and fragment are then percent-encoded, each with
 * its own encode set. parse_host sends bracketed text to the IPv6 parser, checks a non-special
 * host's bytes, and sends a special host through percent-decoding, ICU's IDNA mapping and, when
 * its last label is numeric, the IPv4 parser. Url::serialize joins the stored fields again.
 */
#include "http/url.h"

#include <array>
#include <vector>

#include <unicode/uidna.h>

#include "base/ascii_digits.h"
#include "base/utf8.h"
#include "common/ascii_case.h"
#include "common/hex_digits.h"
#include "common/text_split.h"
#include "http/encode.h"

namespace ombrel_cli::http {

namespace {

const UrlError kRelativeWithoutBase = "relative URL without a base";
const UrlError kEmptyHost = "empty host";
const UrlError kInvalidPort = "invalid port number";
const UrlError kInvalidIpv4 = "invalid IPv4 address";
const UrlError kInvalidIpv6 = "invalid IPv6 address";
const UrlError kInvalidDomainCharacter = "invalid domain character";
const UrlError kInvalidIdn = "invalid international domain name";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The Standard's percent-encode sets, each a superset of the one before.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Controls, DEL and every non-ASCII byte are in every set; each set then adds printable bytes of
// its own, and the query, path and userinfo sets build on one another by calling in_set again.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::Userinfo:
      // The range '[' to '^' covers '[', '\\', ']' and '^'.
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  // Reached only for a value outside the enum, and it escapes everything.
  return true;
}

// Escapes byte by byte, so a multi-byte UTF-8 character becomes one escape per byte: 'é' gives
// "%C3%A9".
void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      append_percent_escape(out, c);
    } else {
      out.push_back(ch);
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' is decoded only when two hex digits follow it: "%41" gives "A", while "%4" and "%zz"
    // are kept as they are.
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = common::hex_digit_value(text[i + 1]);
      const auto low = common::hex_digit_value(text[i + 2]);
      if (high && low) {
        out.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Only these schemes have a default port; is_special adds file, which has none.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special(std::string_view scheme) {
  return default_port(scheme).has_value() || scheme == "file";
}

// ---- IPv6 -------------------------------------------------------------

std::expected<std::array<uint16_t, 8>, UrlError> parse_ipv6(std::string_view in) {
  // Fills eight 16-bit pieces from left to right. `compress` records the piece index where '::'
  // stood, and the pieces written after it move to the end once parsing finishes. `at` returns
  // '\0' past the end, so a lookahead never reads outside `in`.
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&](size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  // A leading ':' must be '::'. It uses up piece 0 as a zero, and compress becomes 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::unexpected(kInvalidIpv6);
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return std::unexpected(kInvalidIpv6);
    // A ':' at the start of a piece is the second colon of '::'; only one '::' is allowed.
    if (at(p) == ':') {
      if (compress) return std::unexpected(kInvalidIpv6);
      ++p;
      compress = ++piece;
      continue;
    }
    uint32_t value = 0;
    size_t length = 0;
    // Reads at most four hex digits per piece; a fifth is left for the check below, which refuses
    // it because it is neither ':' nor the end.
    while (length < 4 && p < in.size() && common::is_hex_digit(at(p))) {
      value = value * 16 + *common::hex_digit_value(at(p));
      ++p;
      ++length;
    }
    // A '.' means the digits just read were the first IPv4 number. The cursor steps back to read
    // them again as decimal, and the address must begin no later than piece 6 so that its two
    // pieces fit.
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::unexpected(kInvalidIpv6);
      p -= length;
      if (piece > 6) return std::unexpected(kInvalidIpv6);
      size_t numbers_seen = 0;
      while (p < in.size()) {
        std::optional<uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::unexpected(kInvalidIpv6);
          }
        }
        // Each decimal number is 0 to 255 with no leading zero: "0" alone is allowed, but "01"
        // fails at its second digit.
        if (!is_ascii_digit(at(p))) return std::unexpected(kInvalidIpv6);
        while (is_ascii_digit(at(p))) {
          const uint32_t digit = static_cast<uint32_t>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = digit;
          } else if (*ipv4_piece == 0) {
            return std::unexpected(kInvalidIpv6);
          } else {
            *ipv4_piece = *ipv4_piece * 10 + digit;
          }
          if (*ipv4_piece > 255) return std::unexpected(kInvalidIpv6);
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::unexpected(kInvalidIpv6);
      break;
    }
    // A ':' ending the text, as in "1::2:", is refused, and so is any other byte after the hex
    // digits.
    if (at(p) == ':') {
      ++p;
      if (p >= in.size()) return std::unexpected(kInvalidIpv6);
    } else if (p < in.size()) {
      return std::unexpected(kInvalidIpv6);
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  // Pieces written after '::' slide to the end and zeros fill the gap. For "1::2", 1 lands at
  // piece 0, '::' skips piece 1 and sets compress to 2, and 2 lands at piece 2. One swap then
  // moves the 2 to piece 7, giving 1:0:0:0:0:0:0:2.
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::unexpected(kInvalidIpv6);
  }
  return address;
}

// Writes each piece in lowercase hex without leading zeros. best_length starts at 1, so a single
// zero piece is never compressed, and '>' keeps the first of equally long runs: 1:0:0:2:0:0:3:4
// becomes "[1::2:0:0:3:4]".
std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces becomes "::".
  size_t best_start = 8;
  size_t best_length = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore_zero = false;
  for (size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (i == best_start) {
      // At piece 0 both colons are written; elsewhere only one, since the piece before already
      // wrote its trailing colon. The zeros that follow are then skipped.
      out += (i == 0) ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    uint16_t v = address[i];
    char digits[4];
    int n = 0;
    do {
      digits[n++] = common::kLowerHexDigits[v & 0x0F];
      v = static_cast<uint16_t>(v >> 4);
    } while (v != 0);
    while (n > 0) out.push_back(digits[--n]);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- IPv4 -------------------------------------------------------------

bool ends_in_number(std::string_view domain) {
  // The last label decides, after one trailing empty label is dropped. All decimal digits, or "0x"
  // followed by hex text, make the host an IPv4 candidate: "a.1." and "a.0x7f" are candidates,
  // "example.com" is not.
  std::vector<std::string_view> parts = common::split_all(domain, ".");
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    return common::is_hex_text(last.substr(2));
  }
  return false;
}

// A "0x" prefix means hex and any other leading '0' means octal: "0x1A" is 26, "017" is 15, "09"
// fails, "0" alone is decimal 0, and a bare "0x" gives 0.
std::optional<uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : text) {
    // A digit's value as hex; in a smaller radix its letters are too large.
    const auto digit = common::hex_digit_value(c);
    if (!digit || *digit >= radix) return std::nullopt;
    value = value * static_cast<uint64_t>(radix) + *digit;
    // Anything past 32 bits is refused below; stop before the sum overflows.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;
  }
  return value;
}

std::expected<std::string, UrlError> parse_ipv4(std::string_view domain) {
  std::vector<std::string_view> parts = common::split_all(domain, ".");
  // One trailing empty label, as in "1.2.3.4.", is dropped; an empty label anywhere else fails in
  // parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(kInvalidIpv4);
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::unexpected(kInvalidIpv4);
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(kInvalidIpv4);
  }
  const uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected(kInvalidIpv4);
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// ---- hosts ------------------------------------------------------------

bool is_forbidden_host_byte(unsigned char c) {
  // Bytes that no host may hold, whether its scheme is special or not.
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// A special host also refuses the remaining C0 controls, '%' and DEL, checked after decoding and
// IDNA mapping.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Plain ASCII with no "xn--" label in any case is only lowercased. Anything else goes through
// ICU's UTS #46 mapping, nontransitional, with bidi and ContextJ checks.
std::expected<std::string, UrlError> domain_to_ascii(const std::string& domain) {
  bool plain_ascii = true;
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) plain_ascii = false;
  }
  std::string lowered;
  for (char c : domain) lowered.push_back(common::ascii_lower(c));
  if (plain_ascii && lowered.find("xn--") == std::string::npos) return lowered;

  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return std::unexpected(kInvalidIdn);
  // Starts with room for four times the input plus 64 bytes. On U_BUFFER_OVERFLOW_ERROR, ICU has
  // returned the length it needs, and the call is repeated into a buffer of exactly that size.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                          out.data(), static_cast<int32_t>(out.size()), &info,
                                          &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    out.assign(static_cast<size_t>(length), '\0');
    length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                    out.data(), static_cast<int32_t>(out.size()), &info, &status);
  }
  uidna_close(idna);
  // Hyphen placement and DNS lengths are not checked for URLs.
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Any error flag outside kIgnored refuses the name.
  if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::unexpected(kInvalidIdn);
  out.resize(static_cast<size_t>(length));
  return out;
}

std::expected<std::string, UrlError> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::unexpected(kInvalidIpv6);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return serialize_ipv6(*address);
  }
  if (!special) {
    for (char c : input) {
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
        return std::unexpected(kInvalidDomainCharacter);
      }
    }
    std::string out;
    append_encoded(out, input, EncodeSet::C0Control);
    return out;
  }
  const std::string domain = to_utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(ascii.error());
  if (ascii->empty()) return std::unexpected(kEmptyHost);
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return std::unexpected(kInvalidDomainCharacter);
    }
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return *ascii;
}

// Parses "userinfo@host:port" into `url`.
std::expected<void, UrlError> parse_authority(std::string_view authority, Url& url, bool special,
                                              bool file) {
  // A file URL's authority is a host alone: "@" and ":" in it are no user or
  // port but bytes the host does not allow.
  std::string_view host_port = authority;
  // The last '@' splits the user info from the host, so "a@b@host" has the user "a%40b"; the first
  // ':' in the user info starts the password.
  const size_t at = file ? std::string_view::npos : authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    host_port = authority.substr(at + 1);
    const size_t colon = userinfo.find(':');
    append_encoded(url.username, userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != std::string_view::npos) {
      append_encoded(url.password, userinfo.substr(colon + 1), EncodeSet::Userinfo);
    }
    // User info with nothing after it, as in "user@", counts as an empty host.
    if (host_port.empty()) return std::unexpected(kEmptyHost);
  }
  size_t colon = std::string_view::npos;
  bool in_brackets = false;
  // The port's colon is the first ':' outside brackets, so the colons of an IPv6 literal are
  // skipped; a file URL never has a port.
  for (size_t i = 0; i < host_port.size(); ++i) {
    if (host_port[i] == '[') in_brackets = true;
    if (host_port[i] == ']') in_brackets = false;
    if (host_port[i] == ':' && !in_brackets && !file) {
      colon = i;
      break;
    }
  }
  const std::string_view host_text = host_port.substr(0, colon);
  if (colon != std::string_view::npos) {
    const std::string_view port_text = host_port.substr(colon + 1);
    if (host_text.empty()) return std::unexpected(kEmptyHost);
    // An empty port, as in "host:", stores none. Digits are checked after each one is added, so
    // "65536" fails and a long run of digits cannot overflow.
    if (!port_text.empty()) {
      uint32_t port = 0;
      for (char c : port_text) {
        if (!is_ascii_digit(c)) return std::unexpected(kInvalidPort);
        port = port * 10 + static_cast<uint32_t>(c - '0');
        if (port > 65535) return std::unexpected(kInvalidPort);
      }
      if (default_port(url.scheme) != port) url.port = static_cast<uint16_t>(port);
    }
  }
  // An empty host is allowed only for a non-special scheme or file, and then only without a user,
  // password or port.
  if (host_text.empty()) {
    if (special && !file) return std::unexpected(kEmptyHost);
    if (!url.username.empty() || !url.password.empty() || url.port) {
      return std::unexpected(kEmptyHost);
    }
    url.host = "";
    return {};
  }
  auto host = parse_host(host_text, special);
  if (!host) return std::unexpected(host.error());
  url.host = (file && *host == "localhost") ? std::string() : std::move(*host);
  return {};
}

}  // namespace

// Parses without a base. Text that does not begin with a letter, followed by letters, digits, '+',
// '-' or '.' and then ':', is refused as relative. The scheme is lowercased.
std::expected<Url, UrlError> parse_absolute_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks
  // anywhere are dropped.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  std::string input;
  input.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') input.push_back(text[i]);
  }

  Url url;
  size_t p = 0;
  if (input.empty() || !is_alpha(input[0])) return std::unexpected(kRelativeWithoutBase);
  while (p < input.size() && (is_alpha(input[p]) || is_ascii_digit(input[p]) || input[p] == '+' ||
                              input[p] == '-' || input[p] == '.')) {
    ++p;
  }
  if (p == input.size() || input[p] != ':') return std::unexpected(kRelativeWithoutBase);
  for (size_t i = 0; i < p; ++i) url.scheme.push_back(common::ascii_lower(input[i]));
  std::string_view rest = std::string_view(input).substr(p + 1);

  const bool special = is_special(url.scheme);
  const bool file = url.scheme == "file";
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  // Authority.
  bool has_authority = false;
  if (special && !file) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    has_authority = true;
  }
  if (has_authority) {
    size_t stop = 0;
    // The authority ends at the first slash, '?' or '#'.
    while (stop < rest.size() && !is_slash(rest[stop]) && rest[stop] != '?' && rest[stop] != '#') {
      ++stop;
    }
    auto parsed = parse_authority(rest.substr(0, stop), url, special, file);
    if (!parsed) return std::unexpected(parsed.error());
    rest.remove_prefix(stop);
  }

  // Path, up to the query or the fragment.
  size_t path_end = 0;
  while (path_end < rest.size() && rest[path_end] != '?' && rest[path_end] != '#') ++path_end;
  const std::string_view path = rest.substr(0, path_end);
  rest.remove_prefix(path_end);
  // A non-special URL whose path does not start with '/' keeps that path opaque, as in
  // "mailto:x@y", escaping only controls and non-ASCII bytes.
  if (!special && !path.empty() && path.front() != '/') {
    append_encoded(url.path, path, EncodeSet::C0Control);  // an opaque path
  } else {
    if (special && (path.empty() || !is_slash(path.front()))) url.path.push_back('/');
    for (char c : path) {
      if (is_slash(c)) {
        url.path.push_back('/');
      } else {
        append_encoded(url.path, std::string_view(&c, 1), EncodeSet::Path);
      }
    }
  }

  if (!rest.empty() && rest.front() == '?') {
    const size_t hash = rest.find('#');
    url.query.emplace();
    // The query runs from just after '?' up to '#', exclusive: with '#' at index h of rest, the
    // query is h - 1 bytes long. Special schemes also escape '\''.
    append_encoded(*url.query, rest.substr(1, hash == std::string_view::npos ? hash : hash - 1),
                   special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    rest.remove_prefix(hash == std::string_view::npos ? rest.size() : hash);
  }
  if (!rest.empty() && rest.front() == '#') {
    url.fragment.emplace();
    append_encoded(*url.fragment, rest.substr(1), EncodeSet::Fragment);
  }
  return url;
}

std::string Url::serialize() const {
  std::string out = scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += *host;
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    }
  }
  out += path;
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

}  // namespace ombrel_cli::http
