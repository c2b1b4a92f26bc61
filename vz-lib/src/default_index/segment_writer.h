// The byte-exact writers of commit and changed-path segment files, and the
// squashing of small ancestor segments into a segment being saved.
#pragma once

#include <string>

#include "default_index/changed_path.h"
#include "default_index/mutable_segment.h"

namespace vz_lib::default_index {

// The file bytes of a commit segment (format 6) over its parent file.
std::string serialize_commit_segment(const MutableCommitIndexSegment& segment);
// The file bytes of a changed-path segment (format 0).
std::string serialize_changed_path_segment(const MutableChangedPathIndexSegment& segment);

// Absorbs every ancestor holding no more than twice the commits gathered so
// far (nearest first) into a new segment; unchanged when none qualifies.
MutableCommitIndexSegment squash_commit_segment(MutableCommitIndexSegment segment);
// The same rule over the readonly changed-path segments, newest first.
void squash_changed_path_segments(CompositeChangedPathIndex& index);

// The lower-case hex of the BLAKE2b-512 of the bytes: a segment's name.
std::string segment_name_of(std::string_view bytes);

}  // namespace vz_lib::default_index
