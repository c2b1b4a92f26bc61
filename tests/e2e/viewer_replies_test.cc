// The review viewer on a terminal that answers its start-up colour question
// late, as one does over a slow link: the answer comes after the question
// has stopped waiting, so it reaches the viewer's input, where it must be no
// key. The test is the terminal: it reads the question off the real
// pseudo-terminal and answers when the case says.
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "support/omb_runner.h"
#include "support/pty_driver.h"

namespace ombrel_cli::testing {
namespace {

using std::chrono::milliseconds;

// The background-colour question with the status request behind it.
constexpr std::string_view kColourQuestion = "\x1b]11;?\x07\x1b[5n";

struct LateAnswer {
  const char* name;
  milliseconds after;                // from the question showing to the first piece
  std::vector<std::string> pieces;   // written one after another, kPieceGap apart
};

// Longer than a reader waits to tell ESC from Alt and a key, so a reply in
// pieces is seen in pieces.
constexpr milliseconds kPieceGap{60};

TEST(ViewerReplies, ALateColourAnswerIsNoKey) {
  GitRepo repo;
  repo.write("notes.txt", "one\ntwo\nthree\n");
  repo.commit_all("first");
  repo.write("notes.txt", "one\nTWO changed\nthree\n");
  repo.commit_all("second");
  OmbRunner omb;

  const std::string dark = "\x1b]11;rgb:0000/0000/0000\x07\x1b[0n";
  const std::string light = "\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[0n";
  const std::vector<LateAnswer> cases = {
      {"150 ms, ended by BEL", milliseconds(150), {dark}},
      {"250 ms, ended by ST", milliseconds(250), {light}},
      {"400 ms, ended by BEL", milliseconds(400), {dark}},
      {"250 ms, in two pieces", milliseconds(250), {dark.substr(0, 16), dark.substr(16)}},
  };
  for (const LateAnswer& c : cases) {
    SCOPED_TRACE(c.name);
    PtyDriver pty = omb.start_pty({"diff", "HEAD~1..HEAD"}, OmbRunOptions{.cwd = repo.path()}, 40, 120);
    ASSERT_TRUE(pty.wait_for_output(kColourQuestion)) << pty.output();
    // Everything after the question: on a busy machine the viewer may have
    // stopped waiting and drawn its screen before this test reads on.
    const std::size_t mark = pty.output().find(kColourQuestion) + kColourQuestion.size();
    std::this_thread::sleep_for(c.after);
    for (const std::string& piece : c.pieces) {
      pty.write(piece);
      std::this_thread::sleep_for(kPieceGap);
    }
    ASSERT_TRUE(pty.wait_for_output("TWO changed", kPtyTimeout, mark)) << pty.output();
    pty.write("q");
    const auto status = pty.wait_for_exit();
    ASSERT_TRUE(status) << "the viewer did not quit on q:\n" << pty.output();
    EXPECT_EQ(status->code, 0);
    // The search prompt draws its cursor as "_"; nothing else on this
    // screen holds one.
    EXPECT_EQ(pty.output().find('_', mark), std::string::npos) << "the search opened:\n" << pty.output();
  }
}

}  // namespace
}  // namespace ombrel_cli::testing
