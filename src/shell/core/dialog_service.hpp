// `plugin:dialog|open` and `plugin:dialog|save`: the system's file chooser.
// What the user picks is added to the file service's scope and to the asset
// scope for the rest of the run; a cancelled dialog answers null.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/core/path_scope.hpp"
#include "shell/core/service.hpp"

namespace pennova::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct DialogRequest {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  bool directory = false;
  bool multiple = false;
  bool recursive = false;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  std::string window_label;  // the calling window, the dialog's parent
};

// Shows a chooser and calls `done` once, on the main thread, with the chosen
// paths, or with nothing when the user cancels.
class FileChooser {
 public:
  using Done = std::function<void(std::optional<std::vector<std::string>>)>;
  virtual ~FileChooser() = default;
  virtual void choose(const DialogRequest& request, Done done) = 0;
};

class DialogService final : public Service {
 public:
  DialogService(std::shared_ptr<FileChooser> chooser, std::shared_ptr<PathScope> fs_scope,
                std::shared_ptr<PathScope> asset_scope);

  std::string_view name() const override { return "dialog"; }
  bool has_command(std::string_view command) const override;
  void call(ServiceCall call, Responder respond) override;

  // Reads the arguments ({options: {...}} or the options themselves).
  static Result<DialogRequest> read_request(const ServiceCall& call);

 private:
  void admit(const DialogRequest& request, const std::vector<std::string>& paths);

  std::shared_ptr<FileChooser> chooser_;
  std::shared_ptr<PathScope> fs_scope_;
  std::shared_ptr<PathScope> asset_scope_;
};

// The extensions of the save dialog's filters that a chosen file name does not
// end with (letter case ignored): the page adds one of them to such a name.
std::vector<std::string> save_extensions(const DialogRequest& request, const std::string& chosen);

// Test hook (test builds only): when the environment names an answers file
// (PENNOVA_TEST_DIALOG_ANSWERS), each dialog takes the first line of it as
// its answer (JSON: a path, a list of paths, or null for cancel) and the
// line is removed. Answers nothing when no answer is waiting.
std::optional<json> take_scripted_dialog_answer();
std::optional<json> take_scripted_dialog_answer(const std::filesystem::path& answers_file);

// The GTK file chooser (defined in the platform layer).
std::shared_ptr<FileChooser> make_gtk_file_chooser();

}  // namespace pennova::shell
