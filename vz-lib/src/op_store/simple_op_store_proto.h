// Conversions between the operation store's records and their stored
// protocol-buffer messages. Writers produce only the current forms; readers
// also accept the older ones (single-id targets, padded legacy conflicts,
// per-bookmark remote refs, the single working-copy id, the legacy git HEAD
// and views whose git tags were never copied into the remote "git").
//
// A reader of a stored message that cannot form a record fails with a
// PostDecodeError; readers never stop the process.
#pragma once

#include <expected>

#include "protos/simple_op_store.pb.h"
#include "vz_lib/op_store.h"

namespace vz_lib::simple_op_store {

namespace pb = vz_lib::protos::simple_op_store;
using op_store::PostDecodeError;

template <typename T>
using DecodeResult = std::expected<T, PostDecodeError>;

// Always the `conflict` form: adds from the even positions, removes from the
// odd ones, an absent term as a Term without value.
pb::RefTarget ref_target_to_proto(const op_store::RefTarget& target);
// `proto` null (the field is missing): the absent target. A message with no
// alternative, or a `conflict` whose adds do not outnumber its removes by
// exactly one, is kEvenNumberOfRefTargetTerms carrying adds + removes.
DecodeResult<op_store::RefTarget> ref_target_from_proto(const pb::RefTarget* proto);

// One message per entry in name order, every term of the target in order.
void remote_refs_to_proto(const op_store::RemoteRefMap& refs, google::protobuf::RepeatedPtrField<pb::RemoteRef>& out);
// An even term count, then a state other than 0 or 1, fails; a repeated
// name keeps its last message.
DecodeResult<op_store::RemoteRefMap> remote_refs_from_proto(
    const google::protobuf::RepeatedPtrField<pb::RemoteRef>& refs);

// The older per-bookmark messages: one per name that is a local bookmark or
// a bookmark of some remote, in name order.
void bookmark_views_to_proto_legacy(const op_store::RefTargetMap& local_bookmarks,
                                    const op_store::RemoteViewMap& remote_views,
                                    google::protobuf::RepeatedPtrField<pb::Bookmark>& out);

pb::View view_to_proto(const op_store::View& view);
DecodeResult<op_store::View> view_from_proto(pb::View proto);
DecodeResult<op_store::RemoteViewMap> remote_views_from_proto(
    const google::protobuf::RepeatedPtrField<pb::RemoteView>& views);

pb::Operation operation_to_proto(const op_store::Operation& operation);
// Parents and the view id must be 64 bytes; a stored operation without
// parents gets `root_operation_id` as its only parent.
DecodeResult<op_store::Operation> operation_from_proto(const pb::Operation& proto,
                                                       const op_store::OperationId& root_operation_id);
// The stored predecessor entries as a map; a repeated commit keeps its last entry.
op_store::CommitPredecessors commit_predecessors_map_from_proto(
    const google::protobuf::RepeatedPtrField<pb::CommitPredecessors>& entries);

}  // namespace vz_lib::simple_op_store
