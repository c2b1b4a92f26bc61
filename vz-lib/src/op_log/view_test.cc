/*
 * Checks View lookups, remote listings and the walk over referenced commits on one sample record.
 * The record mixes bookmark names that differ only in case, a conflicted bookmark, remotes that
 * hold only bookmarks or only tags, an absent conflict term, and workspaces added out of name
 * order. That lets each test see how ordering, absence and misses are handled.
 */
#include "vz_lib/view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vz_lib::view {
namespace {

using op_store::RemoteRefState;
using Term = RefTarget::Term;

CommitId commit_named(std::string_view bytes) { return CommitId::from_bytes(bytes); }

op_store::View record() {
  op_store::View v;
  v.head_ids = {commit_named("h")};
  v.local_bookmarks.emplace("main", RefTarget::from_merge(merge::Merge<Term>::from_vec({commit_named("c1"), commit_named("c0"), commit_named("c2")})));
  v.local_bookmarks.emplace("Main", RefTarget::normal(commit_named("h")));
  v.local_tags.emplace("v1", RefTarget::normal(commit_named("t")));
  v.remote_views["origin"].bookmarks.emplace("a", op_store::RemoteRef{RefTarget::normal(commit_named("oa")), RemoteRefState::kTracked});
  v.remote_views["origin"].bookmarks.emplace("c", op_store::RemoteRef{RefTarget::normal(commit_named("oc")), {}});
  v.remote_views["origin"].tags.emplace("only-tag", op_store::RemoteRef{RefTarget::normal(commit_named("ot")), {}});
  v.remote_views["upstream"].bookmarks.emplace("a", op_store::RemoteRef{RefTarget::normal(commit_named("ua")), {}});
  v.remote_views["upstream"].bookmarks.emplace("b", op_store::RemoteRef{
      RefTarget::from_merge(merge::Merge<Term>::from_vec({std::nullopt, commit_named("ub0"), commit_named("ub1")})), {}});
  v.remote_views["tags-only"].tags.emplace("x", op_store::RemoteRef{RefTarget::normal(commit_named("tx")), {}});
  v.git_refs.emplace("refs/heads/main", RefTarget::normal(commit_named("g")));
  v.wc_commit_ids = {{"w2", commit_named("wc2")}, {"w1", commit_named("wc1")}};
  return v;
}

TEST(ViewTest, LookupsGiveTheSharedAbsentValues) {
  const View view(record());
  EXPECT_EQ(view.get_local_bookmark("Main"), RefTarget::normal(commit_named("h")));
  // main exists only as a bookmark, so as a tag it is the shared absent value; a miss in either
  // map gives that same object.
  EXPECT_EQ(&view.get_local_tag("main"), &RefTarget::absent_ref());
  EXPECT_EQ(&view.get_local_tag("nope"), &view.get_local_bookmark("nope"));
  EXPECT_EQ(view.get_remote_bookmark({"a", "origin"}).state, RemoteRefState::kTracked);
  EXPECT_EQ(&view.get_remote_bookmark({"a", "nowhere"}), &op_store::RemoteRef::absent_ref());
  // b exists only on upstream, and only-tag on origin is a tag, not a bookmark, so both bookmark
  // lookups miss.
  EXPECT_EQ(&view.get_remote_bookmark({"b", "origin"}), &op_store::RemoteRef::absent_ref());
  EXPECT_EQ(&view.get_remote_bookmark({"only-tag", "origin"}), &op_store::RemoteRef::absent_ref());
  EXPECT_EQ(view.get_remote_tag({"only-tag", "origin"}).target, RefTarget::normal(commit_named("ot")));
}

// Lookups by name answer from the record however the view came to be:
// made, copied, moved, or written through the record it hands out.
TEST(ViewTest, LookupsFollowTheRecordThroughCopiesMovesAndWrites) {
  const View original(record());
  View copied(original);
  View source(record());
  View moved(std::move(source));
  View assigned(op_store::View{});
  assigned = original;
  // Whichever way the view was made, a hit returns the entry inside that view's own record, not
  // the one it was copied from.
  for (const View* view : std::initializer_list<const View*>{&original, &copied, &moved, &assigned}) {
    EXPECT_EQ(&view->get_local_bookmark("main"), &view->store_view().local_bookmarks.at("main"));
    EXPECT_EQ(&view->get_local_tag("v1"), &view->store_view().local_tags.at("v1"));
    EXPECT_EQ(&view->get_local_bookmark("v1"), &RefTarget::absent_ref());
    EXPECT_EQ(&view->get_local_tag("main"), &RefTarget::absent_ref());
  }

  View written(record());
  op_store::View& data = written.mutable_store_view();
  data.local_bookmarks.erase("main");
  data.local_bookmarks.emplace("new", RefTarget::normal(commit_named("n")));
  data.local_tags.emplace("v2", RefTarget::normal(commit_named("t2")));
  // Edits through mutable_store_view show in later lookups: the erased main misses, and the added
  // names are found.
  EXPECT_EQ(&written.get_local_bookmark("main"), &RefTarget::absent_ref());
  EXPECT_EQ(written.get_local_bookmark("new"), RefTarget::normal(commit_named("n")));
  EXPECT_EQ(written.get_local_tag("v2"), RefTarget::normal(commit_named("t2")));
  // The copy of a written view reads its own record.
  const View copy_of_written(written);
  EXPECT_EQ(&copy_of_written.get_local_bookmark("new"), &copy_of_written.store_view().local_bookmarks.at("new"));
  EXPECT_EQ(&copy_of_written.get_local_bookmark("main"), &RefTarget::absent_ref());
}

std::vector<std::string> listing(op_store::FlattenedRemoteRefs refs) {
  std::vector<std::string> out;
  while (auto item = refs.next()) out.push_back(fmt::format("{}@{}", item->first.name, item->first.remote));
  return out;
}

TEST(ViewTest, RemoteListingsAreOrderedBySymbol) {
  const View view(record());
  // Entries order by ref name first, then remote, so a@upstream precedes b@upstream, and c@origin
  // comes last.
  EXPECT_EQ(listing(view.all_remote_bookmarks()),
            (std::vector<std::string>{"a@origin", "a@upstream", "b@upstream", "c@origin"}));
  EXPECT_EQ(listing(view.all_remote_tags()), (std::vector<std::string>{"only-tag@origin", "x@tags-only"}));
  const View empty(op_store::View{});
  EXPECT_TRUE(listing(empty.all_remote_bookmarks()).empty());
  EXPECT_TRUE(listing(empty.all_remote_tags()).empty());
}

TEST(ViewTest, ReferencedCommitIdsInTheirOrder) {
  const View view(record());
  std::vector<std::string> ids;
  EXPECT_TRUE(view.all_referenced_commit_ids([&](const CommitId& id) {
    ids.emplace_back(id.as_byte_view());
    return true;
  }));
  // The order is heads, local bookmarks (Main before main in byte order), local tags, each remote
  // in name order with its bookmarks then its tags, git refs, then workspaces by name. h appears
  // twice, as a head and as Main, and the absent term in upstream's b gives no id.
  EXPECT_EQ(ids, (std::vector<std::string>{"h", "h", "c1", "c0", "c2", "t", "oa", "oc", "ot", "tx", "ua", "ub0", "ub1",
                                           "g", "wc1", "wc2"}));
  size_t seen = 0;
  // The callback returns false on its third call, which ends the walk there and makes the method
  // return false.
  EXPECT_FALSE(view.all_referenced_commit_ids([&](const CommitId&) { return ++seen < 3; }));
  EXPECT_EQ(seen, 3u);
}

}  // namespace
}  // namespace vz_lib::view
