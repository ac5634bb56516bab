/*
 * Turns a page's open or save call into a DialogRequest, hands it to the chooser and answers with
 * what was picked. Picked paths go through admit() before the answer is sent, so the scopes have
 * been told of a path when the page receives it. The answer is null, one path or a list, depending
 * on the pick and on the multiple flag. The scripted answers at the end are a separate source that
 * takes one JSON line per call from a file.
 */
#include "shell/core/dialog_service.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell/core/typed_args.hpp"
#include "shell/core/test_switches.hpp"

namespace pennova::shell {

namespace fs = std::filesystem;

DialogService::DialogService(std::shared_ptr<FileChooser> chooser, std::shared_ptr<PathScope> fs_scope,
                             std::shared_ptr<PathScope> asset_scope)
    : chooser_(std::move(chooser)), fs_scope_(std::move(fs_scope)), asset_scope_(std::move(asset_scope)) {}

bool DialogService::has_command(std::string_view command) const { return command == "open" || command == "save"; }

void from_json(const json& j, FileFilter& f) {
  ArgFields fields(j);
  fields.required("name", f.name);
  fields.required("extensions", f.extensions);
}

void from_json(const json& j, DialogRequest& r) {
  ArgFields f(j);
  f.optional("title", r.title);
  f.optional("defaultPath", r.default_path);
  f.optional("directory", r.directory);
  f.optional("multiple", r.multiple);
  f.optional("recursive", r.recursive);
  f.optional("filters", r.filters, "expected a list of {name, extensions}");
}

Result<DialogRequest> DialogService::read_request(const ServiceCall& call) {
  // Indexing a const object needs the key to be there, which the contains() test ensures.
  const json& given = call.args.is_object() && call.args.contains("options") ? call.args["options"] : call.args;
  auto request = read_args<DialogRequest>(call.command, given);
  if (!request) return request;
  request->window_label = call.origin.window_label;
  if (call.command == "save") {
    // A save picks one file, never a folder.
    request->kind = DialogRequest::Kind::Save;
    // Clearing multiple also makes call() answer a save with a single path instead of a list.
    request->directory = request->multiple = request->recursive = false;
  }
  return request;
}

namespace {

bool ends_with_extension(std::string_view name, std::string_view extension) {
  // The name must hold at least one character before the dot: ".md" does not count as ending with
  // "md" (3 <= 2 + 1), while "a.md" does.
  if (name.size() <= extension.size() + 1 || name[name.size() - extension.size() - 1] != '.') return false;
  const std::string_view tail = name.substr(name.size() - extension.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(extension[i])))
      return false;
  }
  return true;
}

}  // namespace

// Filters "md" and "markdown" with the chosen name "notes.md" give just "markdown"; with "notes"
// they give both. An extension listed in two filters appears twice.
std::vector<std::string> save_extensions(const DialogRequest& request, const std::string& chosen) {
  std::vector<std::string> added;
  const std::string name = fs::path(chosen).filename().string();
  for (const auto& filter : request.filters) {
    for (const auto& extension : filter.extensions) {
      // Only a plain extension ("md", "tar.gz"): never one that names another folder.
      if (extension.empty() || extension == "*" || extension.find('/') != std::string::npos ||
          extension.find('\\') != std::string::npos || extension.find("..") != std::string::npos ||
          extension.front() == '.')
        continue;
      if (ends_with_extension(name, extension)) continue;
      added.push_back(extension);
    }
  }
  return added;
}

void DialogService::admit(const DialogRequest& request, const std::vector<std::string>& paths) {
  for (const auto& text : paths) {
    const fs::path path(text);
    if (request.kind == DialogRequest::Kind::Open && request.directory) {
      fs_scope_->allow_picked(path, request.recursive ? PathScope::Pick::FolderRecursive : PathScope::Pick::Folder);
      // The asset scope takes the folder recursively whatever the request says; request.recursive
      // decides the file service's scope alone.
      asset_scope_->allow_picked(path, PathScope::Pick::FolderRecursive);
    } else {
      fs_scope_->allow_picked(path, PathScope::Pick::File);
      asset_scope_->allow_picked(path, PathScope::Pick::File);
      // A name typed without the filter's extension is saved with it added: that
      // file, beside the chosen one, is admitted too (the page asks before it
      // replaces an existing one).
      if (request.kind == DialogRequest::Kind::Save) {
        for (const auto& extension : save_extensions(request, text)) {
          fs_scope_->allow_picked(fs::path(text + "." + extension), PathScope::Pick::File);
        }
      }
    }
  }
}

void DialogService::call(ServiceCall call, Responder respond) {
  auto request = read_request(call);
  if (!request) return respond(Response::failure(request.error()));
  if (!chooser_) return respond(Response::failure("no file chooser is available"));
  // The chooser may answer after call() has returned, so the lambda owns copies of the request and
  // the responder. It holds `this` as a plain pointer, so the service must still exist then.
  chooser_->choose(*request, [this, request = *request, respond](std::optional<std::vector<std::string>> picked) {
    if (!picked || picked->empty()) return respond(Response::success(nullptr));
    admit(request, *picked);
    if (request.multiple) return respond(Response::success(*picked));
    respond(Response::success(picked->front()));
  });
}

std::optional<json> take_scripted_dialog_answer(const fs::path& answers_file) {
  std::ifstream in(answers_file);
  if (!in) return std::nullopt;
  std::string first;
  std::ostringstream rest;
  while (std::getline(in, first) && first.find_first_not_of(" \t\r") == std::string::npos) {
  }
  if (first.find_first_not_of(" \t\r") == std::string::npos) return std::nullopt;
  rest << in.rdbuf();
  in.close();
  // The rewrite comes before the parse, so a malformed line is used up too and cannot block the
  // answers after it. Blank lines skipped above are dropped with it.
  std::ofstream(answers_file, std::ios::trunc) << rest.str();
  json answer = json::parse(first, nullptr, false);
  // A line holding null parses to a JSON null and is returned as an answer (a cancel), distinct
  // from nullopt.
  if (answer.is_discarded()) return std::nullopt;
  return answer;
}

std::optional<json> take_scripted_dialog_answer() {
  const char* file = test_switch("PENNOVA_TEST_DIALOG_ANSWERS");
  if (!file) return std::nullopt;
  return take_scripted_dialog_answer(fs::path(file));
}

}  // namespace pennova::shell
