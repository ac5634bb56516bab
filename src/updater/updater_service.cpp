/*
 * Answers the page's update commands, with the network and disk work done on worker jobs. check
 * fetches the manifest, tests it and stores it under a number, the rid; download_and_install
 * accepts only such a number, so what gets installed has passed check's tests. One install runs at
 * a time, and calls that arrive meanwhile join it and share its result. mutex_ guards the stored
 * manifests and the install state, while stopping_ refuses new calls and serves as the cancel flag
 * of running requests.
 */
#include "updater/updater_service.hpp"

#include "updater/http.hpp"
#include "updater/minisign.hpp"
#include "updater/package.hpp"

namespace pennova::updater {

using shell::json;
using shell::Responder;
using shell::Response;

namespace {

// Negative numbers and floating-point values, even 3.0, give no value.
std::optional<std::uint64_t> whole_number(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

// Takes 7 from {"__channel__": 7}; any other shape means that the caller wants no progress
// messages.
std::optional<std::uint64_t> channel_of(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("__channel__");
  return it == value.end() ? std::nullopt : whole_number(*it);
}

json text_or_null(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

constexpr std::size_t kProgressStep = 64 * 1024;  // bytes per Progress message at most once

}  // namespace

UpdaterService::UpdaterService(UpdaterConfig config) : config_(std::move(config)) {}

// Worker jobs use this object's members, so the workers are stopped before those are destroyed.
UpdaterService::~UpdaterService() { stop(); }

void UpdaterService::stop() {
  // Set before the workers are stopped, because running requests hold a pointer to this flag as
  // their cancel signal.
  stopping_ = true;
  workers_.stop();
}

// Tells the update server which version asks.
std::string UpdaterService::user_agent() const { return "Pennova/" + config_.current_version; }

bool UpdaterService::has_command(std::string_view command) const {
  return command == "check" || command == "download_and_install";
}

// The signature's trusted comment must vouch for the manifest's version and
// this platform; the manifest alone is not signed.
Response UpdaterService::check_signed(const Manifest& manifest, const SemVer& running) const {
  auto key = parse_public_key(config_.public_key);
  if (!key) return Response::failure(key.error());
  auto signature = parse_signature(manifest.signature);
  if (!signature) return Response::failure(signature.error());
  if (auto ok = verify_trusted_comment(*key, *signature); !ok)
    return Response::failure("The update was refused: " + ok.error());
  if (auto ok = check_signed_release(signature->trusted_comment, manifest, config_.platform, running); !ok)
    return Response::failure("The update was refused: " + ok.error());
  // The null carries nothing; both callers look only at whether the check passed.
  return Response::success(nullptr);
}

void UpdaterService::call(shell::ServiceCall call, Responder respond) {
  if (stopping_) return respond(Response::failure("The updater has stopped."));
  if (call.command == "check") return check(std::move(respond));
  if (call.command == "download_and_install") return download_and_install(call, std::move(respond));
  respond(Response::failure("Command plugin:updater|" + call.command + " not found"));
}

void UpdaterService::check(Responder respond) {
  workers_.post([this, respond = std::move(respond)] {
    // The key is parsed here only to fail before any network traffic when it is missing or
    // malformed; check_signed parses it again for use.
    auto key = parse_public_key(config_.public_key);
    if (!key) return respond(Response::failure(key.error()));
    auto current = parse_semver(config_.current_version);
    if (!current) return respond(Response::failure("This build's version is invalid: " + current.error()));
    HttpRequest req;
    req.url = config_.endpoint;
    req.user_agent = user_agent();
    req.allow_loopback = config_.allow_loopback;
    req.cancel = &stopping_;
    req.connect_timeout_seconds = static_cast<long>(config_.check_timeout.count());
    req.total_timeout_seconds = static_cast<long>(config_.check_timeout.count());
    auto res = http_get(req);
    if (!res) return respond(Response::failure(res.error()));
    // Null tells the page that there is no update. The same answer follows below for a version
    // that is equal or older, with build metadata ignored.
    if (res->status == 204) return respond(Response::success(nullptr));
    if (res->status != 200)
      return respond(Response::failure("The update server answered HTTP " + std::to_string(res->status) + " for " +
                                       config_.endpoint + "."));
    auto manifest = parse_manifest(res->body, config_.platform);
    if (!manifest) return respond(Response::failure(manifest.error()));
    if (compare(manifest->version, *current) <= 0) return respond(Response::success(nullptr));
    if (auto url_ok = check_update_url(manifest->url, config_.allow_loopback); !url_ok)
      return respond(Response::failure(url_ok.error()));
    if (auto signed_ok = check_signed(*manifest, *current); !signed_ok.ok) return respond(std::move(signed_ok));
    std::uint32_t rid;
    {
      // Reached only after the URL and signature checks, so each rid stands for a manifest that
      // passed them. The shared pointer lets an install keep using the manifest without the lock.
      std::lock_guard lock(mutex_);
      rid = next_rid_++;
      handles_[rid] = std::make_shared<const Manifest>(*manifest);
    }
    respond(Response::success({{"rid", rid},
                               {"currentVersion", config_.current_version},
                               {"version", manifest->version_text},
                               {"date", text_or_null(manifest->pub_date)},
                               {"body", text_or_null(manifest->notes)}}));
  });
}

void UpdaterService::download_and_install(const shell::ServiceCall& call, Responder respond) {
  auto rid = whole_number(call.args.value("rid", json()));
  if (!rid) return respond(Response::failure("download_and_install needs the update's rid."));
  std::optional<Listener> listener;
  // Without both a channel number and a way to send to it, the install runs silently.
  if (auto ch = channel_of(call.args.value("onEvent", json())); ch && call.send_to_channel)
    listener = Listener{call.send_to_channel, *ch};

  std::shared_ptr<const Manifest> manifest;
  {
    std::lock_guard lock(mutex_);
    auto found = handles_.find(static_cast<std::uint32_t>(*rid));
    // The cast drops the high bits, so 4294967297 would look up handle 1; the range test refuses
    // it.
    if (found == handles_.end() || *rid > UINT32_MAX)
      return respond(Response::failure("Update handle " + std::to_string(*rid) + " is unknown."));
    manifest = found->second;
    if (install_) {  // join the install that runs
      install_->waiters.push_back(std::move(respond));
      if (listener) {
        // A late joiner first gets the stored Started message and only then enters the list, so it
        // sees Started before any Progress.
        if (install_->started) listener->send(listener->channel, *install_->started);
        install_->listeners.push_back(*listener);
      }
      return;
    }
    // This version was already installed by this service, so the call succeeds at once and the
    // listener still sees an end.
    if (installed_version_ == manifest->version_text) {
      if (listener) listener->send(listener->channel, json{{"event", "Finished"}});
      return respond(Response::success(nullptr));
    }
    // Filled under the same lock as the test above, so two calls cannot both start an install. It
    // stays filled until the job is done, which emit relies on.
    install_.emplace();
    install_->version = manifest->version_text;
    install_->waiters.push_back(std::move(respond));
    if (listener) install_->listeners.push_back(*listener);
  }
  workers_.post([this, manifest] {
    Response result = run_install(*manifest);
    std::vector<Responder> waiters;
    {
      // The result is recorded and the install cleared in one step, so a new call finds either a
      // running install or its outcome. The waiters are moved out first and answered without the
      // lock, so a responder may call back into the service.
      std::lock_guard lock(mutex_);
      if (result.ok) installed_version_ = install_->version;
      waiters = std::move(install_->waiters);
      install_.reset();
    }
    for (auto& w : waiters) w(result);
  });
}

void UpdaterService::emit(const json& message) {
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    // Storing Started and copying the list under one lock means that a joining listener gets it
    // exactly once, live or replayed. The messages are sent after the lock is released.
    if (message.value("event", "") == "Started") install_->started = message;
    listeners = install_->listeners;
  }
  for (auto& l : listeners) l.send(l.channel, message);
}

Response UpdaterService::run_install(const Manifest& manifest) {
  auto running = parse_semver(config_.current_version);
  if (!running) return Response::failure("This build's version is invalid: " + running.error());
  // Repeats the test made in check, so the install does not depend on that earlier result.
  if (auto signed_ok = check_signed(manifest, *running); !signed_ok.ok) return signed_ok;
  auto key = parse_public_key(config_.public_key);
  auto signature = parse_signature(manifest.signature);
  if (!key || !signature) return Response::failure("The update signature cannot be read.");

  std::size_t pending = 0;
  HttpRequest req;
  req.url = manifest.url;
  req.user_agent = user_agent();
  req.allow_loopback = config_.allow_loopback;
  req.max_bytes = config_.max_package_bytes;
  // Unlike check, this sets no total time limit: a large package may take long on a slow link, so
  // slow progress is limited instead.
  req.connect_timeout_seconds = static_cast<long>(config_.stall_timeout.count());
  req.stall_seconds = static_cast<long>(config_.stall_timeout.count());
  req.stall_bytes_per_second = config_.stall_bytes_per_second;
  req.cancel = &stopping_;
  req.on_start = [&](std::optional<std::uint64_t> length) {
    emit({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
  };
  req.on_chunk = [&](std::size_t n) {
    // Small chunks are added up to limit the messages: four of 16 KiB give one Progress of 65536.
    // The remainder is sent after the download, so the lengths add up to all bytes reported.
    pending += n;
    if (pending >= kProgressStep) {
      emit({{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
      pending = 0;
    }
  };
  auto res = http_get(req);
  if (!res) return Response::failure(res.error());
  if (res->status != 200)
    return Response::failure("The update server answered HTTP " + std::to_string(res->status) + " for " + manifest.url +
                             ".");
  if (pending > 0) emit({{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
  // Marks the end of the download only. Verification and installation follow and can still fail;
  // the response to the call carries the final result.
  emit({{"event", "Finished"}});

  // The whole package is verified in memory before any of it is unpacked or written to disk.
  if (auto ok = verify(*key, *signature, res->body); !ok)
    return Response::failure("The update was refused: " + ok.error());
  // The same limit applies to the compressed download and to the unpacked executable.
  if (auto ok = install_package(res->body, config_.package_entry, config_.max_package_bytes, config_.target); !ok)
    return Response::failure(ok.error());
  return Response::success(nullptr);
}

}  // namespace pennova::updater
