/*
 * Turns configuration lines into sources that answer gateway requests from the NWS API, keeps
 * their replies warm on a background thread, and writes suggested sections for an airport or a
 * state. The registered factories parse a line, then take the shared runtime (transport, cache,
 * client, reply memory) from runtime_for, which builds it when the settings change. A request goes
 * first to the reply memory and then to the API; a good reply is remembered for both later callers
 * and last_good. The background refresh skips that memory and asks directly. Sources must have
 * been made before start_refreshing, which does nothing without a runtime.
 */
#include "nws/nws_gate.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "farend/request.h"
#include "farend/request_line.h"
#include "nws/api_answers.h"
#include "nws/cache_store.h"
#include "nws/curl_transport.h"
#include "nws/disk_cache_store.h"
#include "nws/nws_client.h"
#include "nws/request_answer.h"
#include "nws/sources.h"
#include "nws/url_policy.h"

namespace wxgate {

namespace {

constexpr const char* default_api = "https://api.weather.gov";
// Used when the setting is present but cannot be read as a duration; an absent key takes the "30m"
// given where it is looked up, which is the same 1800 s.
constexpr long default_refresh = 30 * 60;
constexpr long default_max_stale = 36 * 3600;
// Seconds allowed to each source in refresh_all and to each fetch of a suggestion, counted anew
// for each.
constexpr nws::Seconds ask_bound = 45;
// However long answer_seconds is, a caller's reply from the API comes within
// this, well inside the 180 seconds a board waits in silence.
constexpr nws::Seconds longest_answer = 45;

// The fallback stands in for an absent key only; a key present with an empty value gives the empty
// text.
std::string setting(const ServiceSettings& service, const std::string& key, const std::string& otherwise = "") {
  const auto found = service.extra.find(key);
  return found == service.extra.end() ? otherwise : found->second;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

// What the NWS sources of one [service] share.
struct NwsRuntime {
  // The client and the reply memory are handed references to the store and the clock made here,
  // and the log callbacks hold the log by reference, so the log must outlive the runtime. The
  // clock pointer may point at this object's own system_clock, so a runtime must stay where it was
  // built; it is held by shared_ptr and not copied.
  NwsRuntime(const ServiceSettings& service, GateLog& log, NwsGate::Machine machine)
      : user_agent(setting(service, "user_agent")),
        refresh(duration_seconds(setting(service, "refresh", "30m")).value_or(default_refresh)),
        clock(machine.clock != nullptr ? machine.clock : &system_clock) {
    nws::ClientSettings settings;
    settings.api = setting(service, "api", default_api);
    transport = machine.transport;
    if (transport == nullptr) {
      own_transport = std::make_unique<nws::CurlTransport>(user_agent);
      transport = own_transport.get();
    }
    if (service.cache.empty()) {
      store = std::make_unique<nws::MemoryCacheStore>();
    } else {
      store = std::make_unique<nws::DiskCacheStore>(service.cache, [&log](const std::string& line) { log.line(line); });
    }
    client = std::make_unique<nws::NwsClient>(settings, *transport, *store, *clock,
                                              [&log](const std::string& line) { log.line(line); });
    nws::AnswerSettings answers;
    // A reply is reused for one and a half refresh intervals: with 30m, 1800 * 3 / 2 = 2700 s. The
    // background refresh, due every 1800 s, thus has 900 s to replace it before it lapses. With
    // refresh 0 nothing renews replies, and the reuse time is 0 too.
    answers.reuse_for = refresh > 0 ? refresh * 3 / 2 : 0;
    answers.max_stale = duration_seconds(setting(service, "max_stale", "36h")).value_or(default_max_stale);
    replies = std::make_unique<nws::ReplyMemory>(answers, *store, *clock);
  }

  std::string user_agent;
  long refresh;
  nws::SystemClock system_clock;
  nws::Clock* clock;
  // Set only when no transport was handed in; transport points at the one in use either way. Both
  // stand before client, which holds a reference to it: members are destroyed in reverse order, so
  // the client goes first.
  std::unique_ptr<nws::HttpTransport> own_transport;
  nws::HttpTransport* transport = nullptr;
  std::unique_ptr<nws::CacheStore> store;
  std::unique_ptr<nws::NwsClient> client;
  std::unique_ptr<nws::ReplyMemory> replies;
};

namespace {

// One "source = zfp|zone|point|regions ..." line of a section.
class NwsGateSource final : public Source {
 public:
  // name_ is read from the member source_, since the parameter has been moved from by then. This
  // relies on source_ being declared before name_.
  NwsGateSource(NwsGate& gate, std::shared_ptr<NwsRuntime> runtime, std::unique_ptr<nws::NwsSource> source)
      : gate_(gate), runtime_(std::move(runtime)), source_(std::move(source)), name_(source_->describe()) {}

  // A recent reply is served from memory with the time it was made in the note; under ask_always,
  // or with none recent enough, the API is asked.
  SourceAnswer answer(const farend::Request& request, Deadline deadline) override {
    const std::string key = reply_key(request);
    if (!gate_.asks_always()) {
      if (auto recent = runtime_->replies->recent(key)) {
        return {joined(*recent), name_ + ", the reply made " +
                                     nws::utc_minute_text(runtime_->replies->made_at(key).value_or(0)) +
                                     " (no request)"};
      }
    }
    return ask(request, deadline);
  }

  // Makes no request: it reads what an earlier successful ask remembered under the same key, or
  // gives no text and a note with the limit in hours.
  SourceAnswer last_good(const farend::Request& request) override {
    const std::string key = reply_key(request);
    auto kept = runtime_->replies->last_good(key);
    if (!kept)
      return {std::nullopt, name_ + ": no reply of the last " +
                                std::to_string(runtime_->replies->settings().max_stale / 3600) + " h kept"};
    // Its first line tells the age; it goes before the report unshaped.
    SourceAnswer answer;
    answer.first_line = kept->front();
    answer.text = joined(std::vector<std::string>(kept->begin() + 1, kept->end()));
    answer.note =
        name_ + ", the last good reply, made " + nws::utc_minute_text(runtime_->replies->made_at(key).value_or(0));
    return answer;
  }

  SourceAnswer ask(const farend::Request& request, Deadline deadline) {
    // The gateway's deadline is on the steady clock while the client counts on the runtime's
    // clock, which may be a virtual one, so only the time left is carried over. With 120 s left
    // the source gets 45; with 0.9 s left the cast cuts it to 0 and nothing is asked.
    const auto remaining = std::min<nws::Seconds>(
        longest_answer,
        std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now()).count());
    if (remaining < 1) return {std::nullopt, name_ + ": no time left to ask the API"};
    nws::SourceResult result = source_->produce(*runtime_->client, runtime_->clock->now() + remaining);
    if (result.configuration_error) gate_.count_configuration_error();
    if (!result.ok()) {
      return {std::nullopt, name_ + ": " + result.failure};
    }
    // Reached only by a good result, so a failed ask leaves the previous reply in place for
    // last_good.
    runtime_->replies->remember(reply_key(request), result);
    std::string note = name_;
    if (result.data_time != 0) note += ", issued " + nws::utc_minute_text(result.data_time);
    return {joined(result.lines), note};
  }

 private:
  // The source's description is part of the key, so differently described sources serving one
  // request keep separate replies. answer, last_good and ask must all build it here, or a
  // remembered reply would not be found.
  std::string reply_key(const farend::Request& request) const {
    return "reply " + farend::request_text(request) + " | " + name_;
  }

  NwsGate& gate_;
  std::shared_ptr<NwsRuntime> runtime_;
  std::unique_ptr<nws::NwsSource> source_;
  std::string name_;
};

// Gives the text of the problem, empty when the value is accepted. Zero passes whatever the range.
// For refresh (60 s to 24 h), "30" has no unit and gets the example, while "30s" gets "from 60 s
// to 24 h".
std::string check_duration(std::string_view value, long least, long most, const char* example) {
  const auto seconds = duration_seconds(value);
  if (!seconds) return std::string("a duration with its unit: s, m or h, as ") + example;
  if (*seconds != 0 && (*seconds < least || *seconds > most)) {
    return "from " + std::to_string(least) + " s to " + std::to_string(most / 3600) + " h";
  }
  return {};
}

// Stops at the first region line that does not parse, leaving its message in problem; the caller
// must test that before using the result.
nws::RegionsSettings regions_of(const RequestSection& section, std::string& problem) {
  nws::RegionsSettings regions;
  const auto title = section.extra.find("title");
  regions.title = title != section.extra.end() ? title->second : "State forecast summary for " + section.request.key;
  if (const auto periods = section.extra.find("periods"); periods != section.extra.end()) {
    // std::stoi throws on text that does not start with a number; the check registered for this
    // key admits one or two digits, from 1 to 14.
    regions.periods = static_cast<std::size_t>(std::stoi(periods->second));
  }
  if (const auto lines = section.extra.find("region"); lines != section.extra.end()) {
    std::size_t start = 0;
    // The region lines arrive joined by newlines. For "A|x\nB|y" the passes cover 0 to 3 and 4 to
    // 7, then start is 8, past the size of 7, and the loop ends. The <= makes an empty value, or
    // the end after a last newline, count as an empty line that goes to parse_region as well.
    while (start <= lines->second.size()) {
      std::size_t end = lines->second.find('\n', start);
      if (end == std::string::npos) end = lines->second.size();
      nws::Region region;
      problem = nws::parse_region(std::string_view(lines->second).substr(start, end - start), region);
      if (!problem.empty()) return regions;
      regions.regions.push_back(region);
      start = end + 1;
    }
  }
  return regions;
}

}  // namespace

// The result is a phrase that runtime_for appends to "[service] user_agent ", so it must read on
// from there. The character check comes first and also keeps line breaks out of the value.
std::string user_agent_problem(std::string_view user_agent) {
  for (const char c : user_agent) {
    if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) > '~') {
      return "printable ASCII only";
    }
  }
  if (user_agent.size() > 200) return "longer than 200 characters";
  const bool web =
      user_agent.find("http://") != std::string_view::npos || user_agent.find("https://") != std::string_view::npos;
  const std::size_t at = user_agent.find('@');
  const bool mail = at != std::string_view::npos && at > 0 && user_agent.find('.', at) != std::string_view::npos &&
                    user_agent[at - 1] != ' ' && at + 1 < user_agent.size() && user_agent[at + 1] != ' ';
  if (!web && !mail) {
    return "names no contact: NWS asks every client for one and may refuse those without; "
           "write the gateway's name and an e-mail or web address, as wxgate/1.35 (sysop@example.org)";
  }
  return {};
}

// Only a bare "0" may lack its unit. Otherwise there are one to six digits and then one unit
// letter: "90m" gives 90 * 60 = 5400, while "1h30m" gives nothing because the h stands among the
// digits.
std::optional<long> duration_seconds(std::string_view value) {
  if (value == "0") return 0;
  if (value.size() < 2 || value.size() > 7) return std::nullopt;
  long number = 0;
  for (const char c : value.substr(0, value.size() - 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  switch (value.back()) {
    case 's':
      return number;
    case 'm':
      return number * 60;
    case 'h':
      return number * 3600;
    default:
      return std::nullopt;
  }
}

NwsGate::NwsGate(GateLog& log, Machine machine) : log_(log), machine_(machine) {}

// The refresh thread uses this object, and destroying a std::thread that is still joinable ends
// the program, so it is joined first.
NwsGate::~NwsGate() { stop_refreshing(); }

std::shared_ptr<NwsRuntime> NwsGate::runtime_for(const ServiceSettings& service, std::string& problem) {
  const std::string user_agent = setting(service, "user_agent");
  if (user_agent.empty()) {
    problem =
        "an NWS source needs [service] user_agent, the gateway's name and a contact, as "
        "user_agent = wxgate/1.35 (sysop@example.org): NWS asks every client for one";
    return nullptr;
  }
  if (std::string lacking = user_agent_problem(user_agent); !lacking.empty()) {
    problem = "[service] user_agent " + lacking;
    return nullptr;
  }
  // One text stands for all the settings the runtime is built from, with newlines to keep
  // neighbouring values apart. It compares them as written, so "60m" and "1h" count as different.
  // A setting newly read by the NwsRuntime constructor must be added here, or changing it would
  // keep the old runtime.
  const std::string settings = setting(service, "api", default_api) + "\n" + user_agent + "\n" + service.cache + "\n" +
                               setting(service, "refresh") + "\n" + setting(service, "max_stale");
  const std::lock_guard lock(mutex_);
  if (!runtime_ || settings != runtime_settings_) {
    // Replaces the gate's runtime only; sources made earlier hold their own shared_ptr and go on
    // with the old one.
    runtime_ = std::make_shared<NwsRuntime>(service, log_, machine_);
    runtime_settings_ = settings;
  }
  return runtime_;
}

// The factories capture this gate, and the sources they make keep a reference to it, so the gate
// must outlive both.
void NwsGate::register_kinds(SourceRegistry& registry) {
  for (const char* kind : {"zfp", "zone", "point", "regions"}) {
    registry.add_kind(kind, [this, kind](std::string_view args, const SourceSettings& settings) -> MadeSource {
      std::string problem;
      // The region and periods keys are read for all four kinds, so a bad region line also refuses
      // a zfp, zone or point source of that section.
      const nws::RegionsSettings regions = regions_of(settings.section, problem);
      if (!problem.empty()) return {nullptr, "region = ...: " + problem};
      nws::SourceParse parsed = nws::parse_nws_source(std::string(kind) + " " + std::string(args), regions);
      if (!parsed.source) return {nullptr, parsed.error};
      auto runtime = runtime_for(settings.service, problem);
      if (!runtime) return {nullptr, problem};
      return {std::make_shared<NwsGateSource>(*this, std::move(runtime), std::move(parsed.source)), ""};
    });
  }
  registry.add_service_key("api", [](std::string_view value) -> std::string {
    const std::string refusal = nws::url_refusal(value);
    return refusal.empty() ? "" : refusal + " (the API is https://api.weather.gov)";
  });
  registry.add_service_key("user_agent", [](std::string_view value) { return user_agent_problem(value); });
  registry.add_service_key("refresh",
                           [](std::string_view value) { return check_duration(value, 60, 24 * 3600, "30m"); });
  registry.add_service_key("max_stale",
                           [](std::string_view value) { return check_duration(value, 60, 7 * 24 * 3600, "36h"); });
  registry.add_section_key("title", [](std::string_view value) -> std::string {
    return value.size() > 200 ? "longer than 200 characters" : "";
  });
  registry.add_section_key(
      "region",
      [](std::string_view value) {
        nws::Region region;
        return nws::parse_region(value, region);
      },
      true);
  registry.add_section_key("periods", [](std::string_view value) -> std::string {
    // The length and digit tests run before std::stoi, which therefore gets one or two digits and
    // cannot throw. "07" passes as 7; "0" and "15" are refused by the range.
    if (value.empty() || value.size() > 2 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return "a whole number from 1 to 14";
    }
    const int periods = std::stoi(std::string(value));
    return periods >= 1 && periods <= 14 ? "" : "a whole number from 1 to 14";
  });
}

// Works through the sources one after another and calls ask, not answer, so a reply still recent
// in memory does not stop the refresh.
int NwsGate::refresh_all(const GatewayConfig& config) {
  forget_old_entries();
  int failed = 0;
  for (const RequestSection& section : config.sections) {
    for (const SourceLine& line : section.sources) {
      // Null for a source of another kind, which is left out of both the refresh and the count.
      auto* source = dynamic_cast<NwsGateSource*>(line.source.get());
      if (source == nullptr) continue;
      const SourceAnswer answer =
          source->ask(section.request, std::chrono::steady_clock::now() + std::chrono::seconds(ask_bound));
      log_.line("refresh: " + farend::request_text(section.request) + ": " + answer.note);
      if (!answer.text) ++failed;
    }
  }
  return failed;
}

void NwsGate::forget_old_entries() {
  std::shared_ptr<NwsRuntime> runtime;
  {
    // Only the pointer is copied under the lock; the copy keeps the runtime alive while the store
    // is swept without holding up runtime_for.
    const std::lock_guard lock(mutex_);
    runtime = runtime_;
  }
  if (!runtime) return;
  // What a caller may still be given, and the products of the last two
  // days, stay; older entries are of products the API has replaced.
  const nws::Seconds keep = std::max<nws::Seconds>(runtime->replies->settings().max_stale, nws::max_data_age) + 3600;
  runtime->store->forget_stored_before(runtime->clock->now() - keep);
}

// Does nothing when no source has made a runtime, when refresh is 0, or when the thread already
// runs. The thread keeps a reference to config, which must live until stop_refreshing returns; the
// interval is copied once, at the start.
void NwsGate::start_refreshing(const GatewayConfig& config) {
  long interval = 0;
  {
    const std::lock_guard lock(mutex_);
    if (!runtime_ || runtime_->refresh <= 0 || refresher_.joinable()) return;
    interval = runtime_->refresh;
  }
  refresher_ = std::thread([this, &config, interval] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      // refresh_all takes mutex_ itself in forget_old_entries, and a std::mutex cannot be locked
      // twice by one thread, so it must be released here.
      lock.unlock();
      refresh_all(config);
      lock.lock();
      // The interval runs from the end of one refresh to the start of the next; the predicate lets
      // a stop cut the wait short.
      stop_.wait_for(lock, std::chrono::seconds(interval), [this] { return stopping_; });
    }
  });
}

void NwsGate::stop_refreshing() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex so that the refresher cannot test the flag, miss the notification and
    // then sleep a whole interval. A refresh already under way runs to its end before the join
    // returns.
    stopping_ = true;
  }
  stop_.notify_all();
  if (refresher_.joinable()) refresher_.join();
}

namespace {

std::string decimal_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

bool letters_or_digits(const std::string& code, std::size_t least, std::size_t most) {
  // isalnum is undefined for negative values, which a plain char may hold, hence the cast.
  return code.size() >= least && code.size() <= most &&
         std::all_of(code.begin(), code.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Returns 2 for a malformed code and 3 when the station cannot be fetched or read. The point
// lookup is optional: if it fails, the zfp line is left out and the zone and point lines are still
// written.
int suggest_metro(nws::NwsClient& client, nws::Clock& clock, const std::string& area, std::ostream& out) {
  if (!letters_or_digits(area, 3, 4)) {
    out << "wxgate: --suggest metro " << area << ": an airport code of three or four letters, as CMH\n";
    return 2;
  }
  // A three-character code gets a K in front, so CMH asks for station KCMH; a four-character one
  // is used as it stands.
  const std::string station_id = area.size() == 3 ? "K" + area : area;
  const nws::Fetched answer = client.fetch("/stations/" + station_id, nws::geo_json, clock.now() + ask_bound);
  if (!answer.ok()) {
    out << "wxgate: station " << station_id << ": " << answer.why << '\n';
    return 3;
  }
  const auto station = nws::read_station(answer.body);
  if (!station) {
    out << "wxgate: station " << station_id << ": the answer names no forecast zone\n";
    return 3;
  }
  std::string office, point;
  if (station->latitude && station->longitude) {
    point = nws::point_text(decimal_text(*station->latitude) + "," + decimal_text(*station->longitude));
    const nws::Fetched at = client.fetch("/points/" + point, nws::geo_json, clock.now() + ask_bound);
    if (const auto info = at.ok() ? nws::read_point(at.body) : std::nullopt) office = info->office;
  }
  out << "# METRO " << area << ": station " << station_id << ", " << station->name << "\n# forecast zone "
      << station->forecast_zone << (office.empty() ? "" : " of office " + office) << "\n[metro " << area << "]\n";
  if (!office.empty()) out << "source = zfp " << office << ' ' << station->forecast_zone << '\n';
  out << "source = zone " << station->forecast_zone << '\n';
  if (!point.empty()) out << "source = point " << point << '\n';
  return 0;
}

int suggest_fp(nws::NwsClient& client, nws::Clock& clock, const std::string& state, std::ostream& out) {
  if (state.size() != 2 || !std::isalpha(static_cast<unsigned char>(state[0])) ||
      !std::isalpha(static_cast<unsigned char>(state[1]))) {
    out << "wxgate: --suggest fp " << state << ": a state's two letters, as OH\n";
    return 2;
  }
  const nws::Fetched answer =
      client.fetch("/zones?type=forecast&area=" + state, nws::geo_json, clock.now() + ask_bound);
  const auto zones = answer.ok() ? nws::read_zone_list(answer.body) : std::nullopt;
  // A failed fetch, an unreadable body and an empty list all end here; the message gives the
  // fetch's reason only when the fetch itself failed.
  if (!zones || zones->empty()) {
    out << "wxgate: the forecast zones of " << state << ": " << (answer.ok() ? "none in the answer" : answer.why)
        << '\n';
    return 3;
  }
  // The map holds pointers into *zones, which must stay alive and unchanged until the output is
  // written. A zone with several offices is listed once, under the first; one with none goes under
  // the empty name, which sorts first and prints as "unknown".
  std::map<std::string, std::vector<const nws::ZoneInfo*>> by_office;
  for (const nws::ZoneInfo& zone : *zones) by_office[zone.offices.empty() ? "" : zone.offices.front()].push_back(&zone);
  out << "# FP " << state << ": " << zones->size() << " forecast zones; keep a few regions\n[fp " << state
      << "]\ntitle = State forecast for " << state << '\n';
  for (const auto& [office, members] : by_office) {
    out << "# office " << (office.empty() ? "unknown" : office) << '\n';
    for (const nws::ZoneInfo* zone : members) {
      out << "region = " << (zone->name.empty() ? zone->id : zone->name) << " | " << zone->id << '\n';
    }
  }
  out << "periods = 2\nsource = regions\n";
  return 0;
}

}  // namespace

// The runtime comes first, so a missing or unfit user_agent gives 5 even for an unknown kind. The
// code is put in upper case before either helper sees it: "cmh" is looked up as CMH.
int suggest_sections(NwsGate& gate, const ServiceSettings& service, const std::string& kind, const std::string& code,
                     std::ostream& out) {
  std::string problem;
  auto runtime = gate.runtime_for(service, problem);
  if (!runtime) {
    out << "wxgate: " << problem << '\n';
    return 5;
  }
  const std::string wanted = farend::upper_ascii(code);
  if (kind == "metro") return suggest_metro(*runtime->client, *runtime->clock, wanted, out);
  if (kind == "fp") return suggest_fp(*runtime->client, *runtime->clock, wanted, out);
  out << "wxgate: --suggest " << kind << ": metro AREA or fp STATE\n";
  return 2;
}

}  // namespace wxgate
