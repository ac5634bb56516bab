/*
 * Asks polkit whether this process may perform the unlock action, letting the desktop prompt the
 * user, and turns the answer into an AuthOutcome. A request travels as one heap-allocated Check:
 * start() builds it and hands it to the default main loop, begin() issues the asynchronous call
 * there, and on_checked() translates the result. Whichever of the last two delivers the reply also
 * frees the Check. The cancellable is the one object both sides share, which lets cancel() reach a
 * call in flight from another thread. available() takes a separate, synchronous path that never
 * prompts.
 */
#include "vault_runtime/polkit_authenticator.hpp"

#include <polkit/polkit.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace pennova::vault_runtime {

namespace {

// Carried through GLib's untyped data pointer. It owns its callback and one reference to the
// cancellable, both released right after the reply.
struct Check {
  std::function<void(AuthOutcome)> reply;
  GCancellable* cancellable;
};

void log_reason(const char* what, const GError* error) {
  std::fprintf(stderr, "vault: device authentication %s: %s\n", what, error ? error->message : "(no reason)");
}

void on_checked(GObject* source, GAsyncResult* result, gpointer data) {
  auto* check = static_cast<Check*>(data);
  GError* error = nullptr;
  PolkitAuthorizationResult* answer =
      polkit_authority_check_authorization_finish(POLKIT_AUTHORITY(source), result, &error);
  // Unavailable is the starting value, so the branches below that only log a reason keep it.
  AuthOutcome outcome{AuthOutcome::Kind::Unavailable, {}};
  if (answer) {
    if (polkit_authorization_result_get_is_authorized(answer)) {
      outcome.kind = AuthOutcome::Kind::Authorized;
    } else if (polkit_authorization_result_get_dismissed(answer)) {
      outcome.kind = AuthOutcome::Kind::Dismissed;
    } else if (polkit_authorization_result_get_is_challenge(answer)) {
      // Interaction was asked for but no agent could show a prompt.
      log_reason("has no authentication agent", nullptr);
    } else {
      // The message stays empty, so unlock_with_device_auth answers with kFailedText.
      outcome.kind = AuthOutcome::Kind::Denied;
    }
    g_object_unref(answer);
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
             g_error_matches(error, POLKIT_ERROR, POLKIT_ERROR_CANCELLED)) {
    // A call withdrawn through cancel() ends as an error, not as a result. It counts as dismissed
    // and is not logged as a fault.
    outcome.kind = AuthOutcome::Kind::Dismissed;
  } else {
    log_reason("is unavailable", error);  // no daemon, no action, no agent
  }
  if (error) g_error_free(error);
  check->reply(std::move(outcome));
  g_object_unref(check->cancellable);
  delete check;
}

bool daemon_running(PolkitAuthority* authority) {
  // An authority object can exist while no process owns polkit's bus name; the owner is null then.
  gchar* owner = polkit_authority_get_owner(authority);
  if (!owner) {
    log_reason("is unavailable", nullptr);
    return false;
  }
  g_free(owner);
  return true;
}

bool action_installed(PolkitAuthority* authority) {
  GError* error = nullptr;
  GList* actions = polkit_authority_enumerate_actions_sync(authority, nullptr, &error);
  // The error decides, not the list: an empty GList is itself a null pointer.
  if (error) {
    log_reason("could not list the actions", error);
    g_error_free(error);
    return false;
  }
  bool found = false;
  for (GList* item = actions; item; item = item->next) {
    auto* action = POLKIT_ACTION_DESCRIPTION(item->data);
    if (g_strcmp0(polkit_action_description_get_action_id(action), kUnlockAction) == 0) found = true;
  }
  g_list_free_full(actions, g_object_unref);
  if (!found) std::fprintf(stderr, "vault: the polkit action %s is not installed\n", kUnlockAction);
  return found;
}

// The lookup may yield no session without setting an error, hence the separate null checks on it.
bool in_session() {
  GError* error = nullptr;
  PolkitSubject* session = polkit_unix_session_new_for_process_sync(getpid(), nullptr, &error);
  if (!session) {
    log_reason("has no login session to ask in", error);
    if (error) g_error_free(error);
    return false;
  }
  g_object_unref(session);
  return true;
}

class PolkitAuthenticator final : public DeviceAuthenticator {
 public:
  // A pending Check holds its own reference and no pointer to this object, so destruction neither
  // cancels it nor waits for it.
  ~PolkitAuthenticator() override {
    std::lock_guard lock(mutex_);
    if (cancellable_) g_object_unref(cancellable_);
  }

  void start(std::function<void(AuthOutcome)> reply) override {
    GCancellable* cancellable = g_cancellable_new();
    {
      std::lock_guard lock(mutex_);
      // The second reference belongs to the member, so cancel() still has a live object after the
      // Check has dropped its own.
      cancellable_ = G_CANCELLABLE(g_object_ref(cancellable));
    }
    auto* check = new Check{std::move(reply), cancellable};
    // polkit's asynchronous calls answer on the main loop they were made on.
    g_main_context_invoke(nullptr, &PolkitAuthenticator::begin, check);
  }

  void cancel() override {
    std::lock_guard lock(mutex_);
    if (cancellable_) g_cancellable_cancel(cancellable_);
  }

  // polkit has no call that names the registered agents; an agent serves one
  // login session, so "an agent can be present" is read as: the daemon
  // answers, our action is installed, and this process belongs to a session.
  // The check itself never prompts (no user interaction is allowed in it).
  bool available() override {
    GError* error = nullptr;
    PolkitAuthority* authority = polkit_authority_get_sync(nullptr, &error);
    if (!authority) {
      log_reason("is unavailable", error);
      if (error) g_error_free(error);
      return false;
    }
    // The order matters: listing the actions needs a running daemon. The first test that fails
    // ends the chain and logs its reason.
    bool ok = daemon_running(authority) && action_installed(authority) && in_session();
    g_object_unref(authority);
    return ok;
  }

 private:
  static gboolean begin(gpointer data) {
    auto* check = static_cast<Check*>(data);
    GError* error = nullptr;
    PolkitAuthority* authority = polkit_authority_get_sync(nullptr, &error);
    if (!authority) {
      log_reason("is unavailable", error);
      if (error) g_error_free(error);
      // No call was made, so on_checked will not run; the reply and the clean-up happen here
      // instead.
      check->reply(AuthOutcome{AuthOutcome::Kind::Unavailable, {}});
      g_object_unref(check->cancellable);
      delete check;
      return G_SOURCE_REMOVE;
    }
    // A start time of 0 makes polkit look up the real one for this pid.
    PolkitSubject* subject = polkit_unix_process_new_for_owner(getpid(), 0, static_cast<gint>(getuid()));
    // From here on_checked owns the Check; begin() releases only its own subject and authority.
    polkit_authority_check_authorization(authority, subject, kUnlockAction, nullptr,
                                         POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, check->cancellable,
                                         on_checked, check);
    g_object_unref(subject);
    g_object_unref(authority);
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  GCancellable* cancellable_ = nullptr;
};

}  // namespace

std::unique_ptr<DeviceAuthenticator> make_polkit_authenticator() { return std::make_unique<PolkitAuthenticator>(); }

}  // namespace pennova::vault_runtime
