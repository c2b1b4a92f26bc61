// What the dashboard keeps of each source's answer: the members and the
// number of elements its views read, so that a source answering thousands
// of items costs their few members instead of the whole document (see
// JsonKeep in base/json_reader.h).
//
// The terminal view reads little of each answer; `status --json` prints
// the viewer, pull-request, issue, run, inbox and invitation answers whole
// and so keeps them whole, while the automations and the CI runs become
// the snapshot's own shorter values in either output.
#pragma once

#include "base/json_reader.h"

namespace ombrel_cli::ombrel {

// The viewer: the account line's names and the admin flags wherever they lie.
extern const JsonKeep kStatusViewerKeep;
// A page of /v1/pulls/mine or /v1/issues/mine: the buckets, their
// pagination and the members of their items that rows and keys read.
extern const JsonKeep kStatusWorkItemsKeep;
// A later page of /v1/pulls/mine, read only for its drafts.
extern const JsonKeep kStatusDraftPageKeep;
// The automation runs: the first kStatusRunRows of every list.
extern const JsonKeep kStatusRunsKeep;
// The automations: what the catalog rows read of every automation.
extern const JsonKeep kStatusAutomationsKeep;
// The unread inbox: the first kStatusInboxRows of every list, the others
// counted, and the "total".
extern const JsonKeep kStatusInboxKeep;
// The repository or organisation invitations: what the rows and the keys
// of known actions read of every invitation.
extern const JsonKeep kStatusInvitationsKeep;
// The CI runs: the "pagination" and the first kStatusCiRuns of every list.
extern const JsonKeep kStatusCiKeep;

}  // namespace ombrel_cli::ombrel
