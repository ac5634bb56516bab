/*
 * Checks that a path picked in a dialog is what opens access to it, and how far. DialogService
 * turns the options of a call into a DialogRequest, hands it to the chooser, adds the chosen paths
 * to two scopes and answers the page. ScriptedChooser stands in for the user, so the tests look at
 * the request it saw, the answer, and what each scope then allows. The end covers scripted answers
 * read from a file and ProcessService, which ends the event loop.
 */
#include "shell/core/dialog_service.hpp"

#include <gtest/gtest.h>

#include "services_support.hpp"
#include "shell/core/process_service.hpp"

namespace dialog_service_test {

namespace fs = std::filesystem;
using namespace pennova::shell;
using pennova::test::call_service;

// Answers like a user would: with the paths it holds, or cancels.
class ScriptedChooser : public FileChooser {
 public:
  std::optional<std::vector<std::string>> answer;
  std::vector<DialogRequest> seen;
  void choose(const DialogRequest& request, Done done) override {
    seen.push_back(request);
    // Called before choose returns, so the response is there as soon as the call has been made. An
    // empty optional means the user cancelled.
    done(answer);
  }
};

class DialogServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
  std::shared_ptr<PathScope> fs_scope = std::make_shared<PathScope>();
  std::shared_ptr<PathScope> asset_scope = std::make_shared<PathScope>();
  // Declared last because it is built from the three members above. They are shared, so a test can
  // set the answer and ask the scopes; both scopes are new for each test.
  DialogService service{chooser, fs_scope, asset_scope};
};

TEST_F(DialogServiceTest, FolderPickWithoutRecursion) {
  chooser->answer = std::vector<std::string>{"/mnt/usb/export"};
  auto r = call_service(service, "open", {{"options", {{"directory", true}, {"title", "Export to"}}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, "/mnt/usb/export");
  EXPECT_EQ(chooser->seen.at(0).title, "Export to");
  EXPECT_TRUE(chooser->seen.at(0).directory);
  EXPECT_EQ(chooser->seen.at(0).window_label, "main");
  // the file service: the folder and its direct entries
  EXPECT_TRUE(fs_scope->allows("/mnt/usb/export"));
  EXPECT_TRUE(fs_scope->allows("/mnt/usb/export/note.md"));
  EXPECT_FALSE(fs_scope->allows("/mnt/usb/export/sub/note.md"));
  // the asset scope: everything below
  EXPECT_TRUE(asset_scope->allows("/mnt/usb/export/sub/image.png"));
  EXPECT_FALSE(asset_scope->allows("/mnt/usb/other.png"));
}

TEST_F(DialogServiceTest, RecursiveFolderPick) {
  chooser->answer = std::vector<std::string>{"/mnt/usb/export"};
  ASSERT_TRUE(call_service(service, "open", {{"options", {{"directory", true}, {"recursive", true}}}}).ok);
  // Two levels down is allowed here, while without "recursive" one level down was already refused.
  EXPECT_TRUE(fs_scope->allows("/mnt/usb/export/sub/deeper/note.md"));
}

TEST_F(DialogServiceTest, SavePickAdmitsTheFileOnly) {
  // The brackets and the star must be taken literally. Read as a pattern, [notes] would match "n"
  // and Plan*.md would match "Plan1.md", which is the path refused below.
  chooser->answer = std::vector<std::string>{"/srv/[notes]/Plan*.md"};
  auto r = call_service(service, "save",
                        {{"options",
                          {{"title", "Save note"},
                           {"defaultPath", "Plan.md"},
                           {"filters", {{{"name", "Markdown"}, {"extensions", {"md", "markdown"}}}}}}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, "/srv/[notes]/Plan*.md");
  const auto& seen = chooser->seen.at(0);
  EXPECT_EQ(seen.kind, DialogRequest::Kind::Save);
  EXPECT_EQ(seen.default_path, "Plan.md");
  ASSERT_EQ(seen.filters.size(), 1u);
  EXPECT_EQ(seen.filters[0].name, "Markdown");
  EXPECT_EQ(seen.filters[0].extensions, (std::vector<std::string>{"md", "markdown"}));
  EXPECT_TRUE(fs_scope->allows("/srv/[notes]/Plan*.md"));
  EXPECT_FALSE(fs_scope->allows("/srv/n/Plan1.md"));
  EXPECT_TRUE(asset_scope->allows("/srv/[notes]/Plan*.md"));
  EXPECT_FALSE(fs_scope->allows("/srv/[notes]"));
}

struct AddedExtensionCase {
  std::string chosen;
  std::vector<std::string> extensions;
  std::vector<std::string> admitted;
  std::vector<std::string> refused;
};

class SaveAddedExtensionTest : public DialogServiceTest, public ::testing::WithParamInterface<AddedExtensionCase> {};

// A name typed without the extension is written with it added, so that file is admitted
// beside the chosen one; nothing else in the folder is, and no extension leaves it.
TEST_P(SaveAddedExtensionTest, AdmitsTheNameWithTheFiltersExtension) {
  const auto& c = GetParam();
  chooser->answer = std::vector<std::string>{c.chosen};
  ASSERT_TRUE(
      call_service(service, "save", {{"options", {{"filters", {{{"name", "Notes"}, {"extensions", c.extensions}}}}}}})
          .ok);
  EXPECT_TRUE(fs_scope->allows(c.chosen));
  for (const auto& path : c.admitted) EXPECT_TRUE(fs_scope->allows(path)) << path;
  // The refused paths are near misses, such as the right folder with another name or extension.
  for (const auto& path : c.refused) EXPECT_FALSE(fs_scope->allows(path)) << path;
}

// The extension is appended, not swapped: trip.md with "txt" gives trip.md.txt and not trip.txt.
// It is left out when the name already ends in it, ignoring case, so trip.MD gains nothing.
// Extensions with a slash or a leading dot add no name; simply joined, ".md" would have given
// trip..md.
INSTANTIATE_TEST_SUITE_P(
    Names, SaveAddedExtensionTest,
    ::testing::Values(
        AddedExtensionCase{"/mnt/usb/trip", {"md"}, {"/mnt/usb/trip.md"}, {"/mnt/usb/trip.txt", "/mnt/usb/other.md"}},
        AddedExtensionCase{"/mnt/usb/trip.MD", {"md"}, {}, {"/mnt/usb/trip.MD.md", "/mnt/usb/trip.md"}},
        AddedExtensionCase{"/mnt/usb/trip.md", {"txt"}, {"/mnt/usb/trip.md.txt"}, {"/mnt/usb/trip.txt"}},
        AddedExtensionCase{"/mnt/usb/trip",
                           {"../../etc/x", "/x", ".md", "*", ""},
                           {},
                           {"/mnt/etc/x", "/mnt/usb/trip./x", "/mnt/usb/trip..md"}}));

TEST_F(DialogServiceTest, MultipleFilesAnswerAList) {
  chooser->answer = std::vector<std::string>{"/a/1.png", "/b/2.png"};
  auto r = call_service(service, "open", {{"options", {{"multiple", true}}}});
  // With "multiple" the answer is a list, whereas a single pick is answered with a plain string.
  EXPECT_EQ(r.value, json::array({"/a/1.png", "/b/2.png"}));
  EXPECT_TRUE(fs_scope->allows("/b/2.png"));
}

TEST_F(DialogServiceTest, CancelAnswersNullAndAddsNothing) {
  chooser->answer = std::nullopt;
  for (const char* command : {"open", "save"}) {
    auto r = call_service(service, command, {{"options", {{"directory", true}}}});
    ASSERT_TRUE(r.ok);
    // Cancelling is a success with null as its value, not an error.
    EXPECT_TRUE(r.value.is_null());
  }
  EXPECT_FALSE(fs_scope->allows("/"));
}

TEST_F(DialogServiceTest, BadOptionsAreRefused) {
  EXPECT_EQ(call_service(service, "open", {{"options", {{"directory", "yes"}}}}).error,
            "invalid args `directory` for command `open`: expected true or false");
  EXPECT_EQ(call_service(service, "save", {{"options", {{"filters", {{{"name", 1}}}}}}}).error,
            "invalid args `filters` for command `save`: expected a list of {name, extensions}");
  // Options are checked before the chooser is asked, so bad ones never put a dialog in front of
  // the user.
  EXPECT_TRUE(chooser->seen.empty());
}

TEST(ScriptedDialogAnswers, TakesOneLineAtATime) {
  pennova::test::TempDir tmp;
  const auto file = tmp.path() / "answers";
  pennova::test::write_file(file, "\"/a/b\"\nnull\n[\"/x\", \"/y\"]\n");
  // Each call removes the line it returns, so the same call gives the next one. A null line is
  // still an answer, unlike the empty result once the lines run out or when there is no file.
  EXPECT_EQ(take_scripted_dialog_answer(file), json("/a/b"));
  EXPECT_EQ(take_scripted_dialog_answer(file), json(nullptr));
  EXPECT_EQ(take_scripted_dialog_answer(file), json::array({"/x", "/y"}));
  EXPECT_FALSE(take_scripted_dialog_answer(file));
  EXPECT_FALSE(take_scripted_dialog_answer(tmp.path() / "none"));
}

TEST(ProcessServiceTest, RestartAndExitEndTheEventLoop) {
  std::vector<int> quits;
  ProcessService service([&](int status) { quits.push_back(status); });
  // The request is kept outside the service object, for the whole process, so this holds only if
  // no earlier test in the same run has asked for a restart.
  EXPECT_FALSE(process_restart_requested());
  ASSERT_TRUE(call_service(service, "exit", {{"code", 3}}).ok);
  EXPECT_FALSE(process_restart_requested());
  ASSERT_TRUE(call_service(service, "restart", json::object()).ok);
  EXPECT_TRUE(process_restart_requested());
  // Exit passes on its code, 3, while a restart ends the loop with 0; the flag checked above is
  // what tells the two apart.
  EXPECT_EQ(quits, (std::vector<int>{3, 0}));
  EXPECT_FALSE(service.has_command("kill"));
}

TEST(ProcessServiceTest, AWindowsAnswerToTheQuitNoticeNamesTheWindow) {
  std::vector<std::string> ready;
  ProcessService service([](int) {}, [&](const std::string& label) { ready.push_back(label); });
  ServiceCall call;
  call.command = "ready_to_quit";
  // Built by hand to set the window the call comes from: the label passed on is taken from the
  // origin, not from the arguments.
  call.origin.window_label = "focused-7";
  Response answer;
  service.call(std::move(call), [&](Response r) { answer = std::move(r); });
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(ready, (std::vector<std::string>{"focused-7"}));
}

}  // namespace dialog_service_test
