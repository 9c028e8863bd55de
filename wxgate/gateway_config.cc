/*
 * Reads the configuration text into service settings and request sections, collecting findings as
 * it goes instead of stopping at the first. inih pulls lines through next_line(), which judges
 * each one and tracks the current section itself, and hands key and value back to take(). Once the
 * text is used up, make_sources() builds the sources, because they need the finished service
 * settings, and the findings are put in line order. A Reader serves one read: it only refers to
 * the text and the directory, and its result is moved out.
 */
#include "wxgate/gateway_config.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "farend/request_line.h"
#include "wxgate/listen_address.h"

namespace wxgate {
namespace {

constexpr std::size_t longest_area = 7;  // as SR.CFG cuts them
constexpr std::size_t longest_state = 5;
constexpr int longest_line = INI_MAX_LINE - 2;  // what inih takes whole, its line end aside

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// from_chars takes no leading blank or '+', and stops at the first character that does not fit, so
// the end is compared too: "12x" reads 12 but is refused. A number too large for int comes back as
// an error, not as a wrapped value.
std::optional<int> whole_number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A [service] key of the reader's own: its check and where it lands.
struct ServiceKey {
  ValueCheck check;
  // Runs only after check has passed the same value, so it may rely on the value's form.
  std::function<void(ServiceSettings&, std::string_view)> store;
};

ValueCheck number_from(int lowest, int highest) {
  return [=](std::string_view value) -> std::string {
    auto number = whole_number(value);
    if (number && *number >= lowest && *number <= highest) return "";
    return "not a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
  };
}

// Pairs the range check with a store through a member pointer. The store reads the number again
// without testing it, which holds because take_service_key() runs the check first.
ServiceKey number_key(int lowest, int highest, int ServiceSettings::*field) {
  return {number_from(lowest, highest), [=](ServiceSettings& s, std::string_view v) { s.*field = *whole_number(v); }};
}

std::string check_listen(std::string_view value) {
  std::string problem;
  parse_listen_address(value, problem);
  return problem;
}

std::string check_access_code(std::string_view value) {
  bool letters_and_digits =
      std::all_of(value.begin(), value.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  if (value.empty() || value.size() > 16 || !letters_and_digits) return "not 1 to 16 letters and digits";
  return "";
}

std::string check_user(std::string_view value) {
  auto fits = [](char c) {
    return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_' ||
           c == '-';
  };
  if (value.empty() || value.size() > 32 || value.front() == '-' || !std::all_of(value.begin(), value.end(), fits))
    return "not a user name (lower-case letters, digits, '_' and '-')";
  if (value == "root") return "the gateway never runs as root";
  return "";
}

// The keys of [service] handled here; any other is looked up in the registry. The cache check
// looks at the first character at once, since take() turns away empty values beforehand. Ranges
// include both ends: max_request takes 16 and 1024, not 15. The access code is stored in upper
// case, so "ab12" becomes "AB12".
const std::map<std::string, ServiceKey, std::less<>>& service_keys() {
  static const std::map<std::string, ServiceKey, std::less<>> keys = {
      {"listen", {check_listen, [](ServiceSettings& s, std::string_view v) { s.listen = v; }}},
      {"cache",
       {[](std::string_view v) -> std::string { return v.front() == '/' ? "" : "not an absolute path"; },
        [](ServiceSettings& s, std::string_view v) { s.cache = v; }}},
      {"max_sessions", number_key(1, 4096, &ServiceSettings::max_sessions)},
      {"max_per_address", number_key(1, 4096, &ServiceSettings::max_per_address)},
      {"max_request", number_key(16, 1024, &ServiceSettings::max_request)},
      {"max_unrecognized", number_key(1, 100, &ServiceSettings::max_unrecognized)},
      {"idle_seconds", number_key(5, 86400, &ServiceSettings::idle_seconds)},
      {"call_seconds", number_key(10, 86400, &ServiceSettings::call_seconds)},
      {"answer_seconds", number_key(1, 600, &ServiceSettings::answer_seconds)},
      {"case",
       {[](std::string_view v) -> std::string { return v == "upper" || v == "asis" ? "" : "neither upper nor asis"; },
        [](ServiceSettings& s, std::string_view v) { s.upper_case = v == "upper"; }}},
      {"access_code", {check_access_code, [](ServiceSettings& s, std::string_view v) { s.access_code = upper(v); }}},
      {"user", {check_user, [](ServiceSettings& s, std::string_view v) { s.user = v; }}},
  };
  return keys;
}

// What a line of the file opens: [service], a request section, or
// something that is neither.
struct SectionHead {
  bool service = false;
  std::optional<farend::Request> request;
  std::string problem;
};

// "service", "metro CMH", "fp OH", "metro \"NEW YOR\"" (the kind in any case).
SectionHead parse_section_head(std::string_view name) {
  // The kind ends at the first blank and the rest, trimmed, is the area: metro "NEW YOR" gives the
  // kind metro and, without its quotes, an area of 7 characters, just the longest allowed.
  name = farend::trim_blanks(name);
  if (lower(name) == "service") return {true, std::nullopt, ""};
  auto blank = name.find_first_of(" \t");
  std::string kind = lower(name.substr(0, blank));
  std::string_view key = blank == std::string_view::npos ? std::string_view() : farend::trim_blanks(name.substr(blank));
  const char* usage = "not [service], [metro AREA] nor [fp STATE]";
  if (kind != "metro" && kind != "fp") return {false, std::nullopt, usage};
  if (key.size() >= 2 && key.front() == '"' && key.back() == '"') {
    key = key.substr(1, key.size() - 2);
  } else if (key.find_first_of(" \t\"") != std::string_view::npos) {
    return {false, std::nullopt, "an area with blanks goes in quotes: [metro \"NEW YOR\"]"};
  }
  // Upper case here makes [metro cmh] and [metro CMH] one request, so open_section() finds the
  // second as a duplicate.
  farend::Request request{kind == "metro" ? farend::RequestKind::metro : farend::RequestKind::state_forecast,
                          upper(key)};
  std::size_t longest = kind == "metro" ? longest_area : longest_state;
  // Quotes may hold inner blanks but not outer ones; an empty area, as in [metro] or [metro ""],
  // fails here too.
  bool fits = !key.empty() && key.front() != ' ' && key.back() != ' ' && key.size() <= longest &&
              std::all_of(key.begin(), key.end(),
                          [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == ' '; });
  if (!fits) {
    return {false, std::nullopt,
            "the " + std::string(kind == "metro" ? "area" : "state") + " is not 1 to " + std::to_string(longest) +
                " letters, digits and inner blanks"};
  }
  return {false, request, ""};
}

class Reader {
 public:
  Reader(std::string_view text, const SourceRegistry& registry, const std::string& directory)
      : rest_(text), registry_(registry), directory_(directory) {}

  ConfigReading read() {
    ini_parse_stream(&Reader::next_line, this, &Reader::take_value, this);
    make_sources();
    // Findings from make_sources() come last but may belong to early lines; the stable sort keeps
    // findings of one line in the order they were made.
    std::stable_sort(reading_.findings.begin(), reading_.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return std::move(reading_);
  }

 private:
  enum class Place { nowhere, service, request, bad_section };

  // inih's reader: hands it one line at a time, so the count of lines
  // handed out is the number of the line its handler is called for. The
  // lines it would not take as they are are judged here and handed on
  // empty: section heads, overlong lines, indented ones (which inih would
  // join to the value above) and lines that are no "key = value".
  static char* next_line(char* buffer, int size, void* self) {
    auto& reader = *static_cast<Reader*>(self);
    if (reader.rest_.empty()) return nullptr;
    auto end = reader.rest_.find('\n');
    std::string_view line = reader.rest_.substr(0, end);
    // Steps past the line and its line feed: for "a=1\nb=2" the feed is at 3 and 4 characters go.
    // A last line without one takes all the rest.
    reader.rest_.remove_prefix(end == std::string_view::npos ? reader.rest_.size() : end + 1);
    ++reader.line_;
    std::string_view kept = reader.judge_line(line);
    // Leaves two places for the line feed and the null. A refused line still goes out as an empty
    // one, because returning null would end the parse.
    std::size_t length = std::min(kept.size(), static_cast<std::size_t>(size - 2));
    if (length > 0) std::memcpy(buffer, kept.data(), length);
    buffer[length] = '\n';
    buffer[length + 1] = '\0';
    return buffer;
  }

  std::string_view judge_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A byte order mark would hide the '[' or '#' of the first line from the tests below.
    if (line_ == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    std::string_view text = farend::trim_blanks(line);
    // Comments are passed over before the length test, so a long one is no finding.
    if (text.empty() || text.front() == ';' || text.front() == '#') return {};
    if (line.size() > static_cast<std::size_t>(longest_line)) {
      find(line.substr(0, 40), "longer than " + std::to_string(longest_line) + " characters");
      return {};
    }
    if (is_blank(line.front())) {
      find(text, "an indented line; write each key at the start of its line");
      return {};
    }
    if (text.front() == '[') {
      open_section(text);
      return {};
    }
    if (text.find('=') == std::string_view::npos) {
      find(text, "neither a [section] nor key = value");
      return {};
    }
    // inih would take a ':' before the '=' as the separator.
    if (text.find(':') < text.find('=')) {
      find(text, "a key with ':' in it; write key = value");
      return {};
    }
    return line;
  }

  void open_section(std::string_view text) {
    if (text.back() != ']') {
      find(text, "a [section] without its ']'");
      // The keys below a bad head are skipped without findings of their own, rather than landing
      // in the section before it.
      place_ = Place::bad_section;
      return;
    }
    SectionHead head = parse_section_head(text.substr(1, text.size() - 2));
    if (head.service) {
      place_ = Place::service;
      // A second [service] is reported but still read, and service_seen_ spans both, so a key set
      // in each is reported as well.
      if (service_line_ != 0) find(text, "a second [service]; the first is at line " + std::to_string(service_line_));
      service_line_ = line_;
      return;
    }
    if (!head.request) {
      find(text, head.problem);
      place_ = Place::bad_section;
      return;
    }
    if (const RequestSection* earlier = reading_.config.section_for(*head.request)) {
      find(text, "the same request as line " + std::to_string(earlier->line));
      place_ = Place::bad_section;
      return;
    }
    reading_.config.sections.push_back({line_, *head.request, {}, {}});
    place_ = Place::request;
  }

  // The section name from inih is ignored, since section heads are not passed to it; place_ holds
  // that state instead.
  static int take_value(void* self, const char*, const char* name, const char* value) {
    static_cast<Reader*>(self)->take(name, value);
    return 1;
  }

  void take(std::string_view name, std::string_view value) {
    std::string key = lower(name);
    std::string shown = std::string(name) + " = " + std::string(value);
    // Empty values are refused everywhere but under a bad section, so the checks and stores below
    // get at least one character.
    if (value.empty() && place_ != Place::bad_section) {
      find(shown, "no value");
      return;
    }
    switch (place_) {
      case Place::nowhere:
        find(shown, "a key before any [section]");
        break;
      case Place::bad_section:
        break;  // the section head was reported
      case Place::service:
        take_service_key(key, value, shown);
        break;
      case Place::request:
        take_section_key(key, value, shown);
        break;
    }
  }

  bool seen_before(std::map<std::string, int>& seen, const std::string& key, const std::string& shown) {
    auto [earlier, first] = seen.try_emplace(key, line_);
    if (!first) find(shown, "set again; line " + std::to_string(earlier->second) + " set it first");
    return !first;
  }

  void take_service_key(const std::string& key, std::string_view value, const std::string& shown) {
    if (seen_before(service_seen_, key, shown)) return;
    ServiceSettings& service = reading_.config.service;
    if (auto own = service_keys().find(key); own != service_keys().end()) {
      if (std::string problem = own->second.check(value); !problem.empty()) return find(shown, problem);
      own->second.store(service, value);
    } else if (const ValueCheck* check = registry_.service_key(key)) {
      if (std::string problem = (*check)(value); !problem.empty()) return find(shown, problem);
      service.extra[key] = value;
    } else {
      find(shown, "not a key of [service]");
    }
  }

  void take_section_key(const std::string& key, std::string_view value, const std::string& shown) {
    RequestSection& section = reading_.config.sections.back();
    if (key == "source") {
      auto blank = value.find_first_of(" \t");
      std::string kind = lower(value.substr(0, blank));
      std::string args(blank == std::string_view::npos ? std::string_view() : farend::trim_blanks(value.substr(blank)));
      // Only known kinds are stored, which lets make_sources() use the registry's answer without a
      // test.
      if (!registry_.kind(kind)) return find(shown, "not a kind of source (" + registry_.kind_names() + ")");
      section.sources.push_back({line_, kind, args, nullptr});
      return;
    }
    const bool repeats = registry_.section_key_repeats(key);
    // The section's line number tells apart the same key in two sections.
    if (!repeats && section_seen_.count({section.line, key})) {
      return find(shown, "set again in this section");
    }
    section_seen_.insert({section.line, key});
    if (const ValueCheck* check = registry_.section_key(key)) {
      if (std::string problem = (*check)(value); !problem.empty()) return find(shown, problem);
      std::string& kept = section.extra[key];
      // Values of a repeating key are joined by line feeds in file order: a, then b, gives "a\nb".
      // Empty values do not get this far, so an empty kept means this is the first.
      kept = repeats && !kept.empty() ? kept + "\n" + std::string(value) : std::string(value);
    } else {
      find(shown, "not a key of a request section");
    }
  }

  // Sources are made once [service] is whole, wherever it stands in the file.
  void make_sources() {
    for (RequestSection& section : reading_.config.sections) {
      // Lines of an unknown kind were not stored, so a section with only such lines gets this
      // finding too.
      if (section.sources.empty()) {
        reading_.findings.push_back(
            {section.line, "[" + farend::request_text(section.request) + "]", "no source line"});
      }
      SourceSettings settings{reading_.config.service, section, directory_};
      for (SourceLine& line : section.sources) {
        MadeSource made = (*registry_.kind(line.kind))(line.args, settings);
        if (made.source) {
          line.source = std::move(made.source);
        } else {
          // The line stays in its section with a null source, so users of the configuration must
          // expect one when there are findings.
          reading_.findings.push_back({line.line, "source = " + line.kind + " " + line.args, made.error});
        }
      }
    }
  }

  void find(std::string_view value, std::string problem) {
    reading_.findings.push_back({line_, std::string(value), std::move(problem)});
  }

  std::string_view rest_;
  const SourceRegistry& registry_;
  const std::string& directory_;
  int line_ = 0;
  Place place_ = Place::nowhere;
  int service_line_ = 0;
  std::map<std::string, int> service_seen_;
  std::set<std::pair<int, std::string>> section_seen_;
  ConfigReading reading_;
};

}  // namespace

// Searches in file order and gives null when no section matches. The pointer is into sections and
// holds until that vector changes.
const RequestSection* GatewayConfig::section_for(const farend::Request& request) const {
  for (const RequestSection& section : sections) {
    if (section.request == request) return &section;
  }
  return nullptr;
}

ConfigReading read_config(std::string_view text, const SourceRegistry& registry, const std::string& config_directory) {
  return Reader(text, registry, config_directory).read();
}

std::string finding_text(const Finding& finding) {
  std::string where = finding.line > 0 ? "line " + std::to_string(finding.line) + ": " : "";
  return where + (finding.value.empty() ? "" : finding.value + ": ") + finding.problem;
}

}  // namespace wxgate
