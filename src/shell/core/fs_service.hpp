// `plugin:fs|...`: file access for the pages, limited to the file scope.
//
// Every path is resolved (relative ones against `options.baseDir`, by default
// the application data folder), its symbolic links replaced by their
// targets, and checked against the file scope of the permission table, the
// admitting grants' scopes and the paths picked in dialogs; a refused path
// fails with "forbidden path: <the path as given>" (where a link leads is not
// the page's to learn).
//
// Bytes travel raw: writes take the file's bytes as the call's `body`, and
// read_file answers with a binary response, never a JSON list of numbers.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "shell/core/path_scope.hpp"
#include "shell/core/path_service.hpp"
#include "shell/core/serial_worker.hpp"
#include "shell/core/service.hpp"

namespace pennova::shell {

class FsService final : public Service {
 public:
  // `scope`: the allowed paths, shared with the dialog service, which adds
  // the user's picks. The global `fs` scope of `lookup` is added to it here.
  // `user_umask`: the mask the user started the program with (see
  // private_folder.hpp). Files and folders this service makes outside the
  // data folder follow it; inside, the process's private mask holds. The
  // modes of what already existed are never changed.
  FsService(SystemFolders folders, std::shared_ptr<PathScope> scope, const ScopeLookup* lookup, unsigned user_umask);
  ~FsService() override;

  std::string_view name() const override { return "fs"; }
  bool has_command(std::string_view command) const override;
  void call(ServiceCall call, Responder respond) override;

  // The resolved path when the scopes admit it. With
  // `follow_last` false a link at the end of the path is itself the path
  // (removing or renaming a link acts on the link, not on its target).
  // `argument`: the name of the call's argument, for the error text.
  Result<std::filesystem::path> decide(const std::string& given, const std::optional<json>& base_dir,
                                       const std::vector<CommandGrant>& grants, bool follow_last = true,
                                       std::string_view argument = "path") const;

 private:
  Response run(const ServiceCall& call) const;
  // The mode a new file or folder at the decided `path` is given: none inside
  // the data folder (the private mask stays), else `bits` less the user's mask.
  std::optional<mode_t> made_mode(const std::filesystem::path& path, mode_t bits) const;

  SystemFolders folders_;
  std::shared_ptr<PathScope> scope_;
  const ScopeLookup* lookup_;
  mode_t user_umask_;
  SerialWorker worker_;  // file work leaves the main thread
};

}  // namespace pennova::shell
