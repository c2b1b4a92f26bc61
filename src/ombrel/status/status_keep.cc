/*
 * Defines the keep plans that parse_json_kept follows for each dashboard answer, so that only what
 * the views read survives parsing. A plan names members and gives each its own plan, gives one
 * plan for unnamed members (other_members) and one for array elements, and may cap how many
 * elements are kept. Plans that point back at themselves let a search reach a list or a flag at
 * any depth. The leaves kStatusKindOnly and kStatusWhole end most paths, and only the eight plans
 * after the anonymous namespace are visible elsewhere.
 */
#include "ombrel/status/status_keep.h"

#include "ombrel/status/status_activity_rows.h"
#include "ombrel/status/status_ci.h"

namespace ombrel_cli::ombrel {

namespace {

// A scalar, or a container's kind without its contents: all that a text,
// number or flag lookup of a member (direct_string, json_u64) reads, and
// enough for one that tells a present member from an absent one.
constexpr JsonKeep kStatusKindOnly{};
// A member the snapshot or a row copies as it is.
constexpr JsonKeep kStatusWhole{.whole = true};

// The viewer. find_bool_key looks for the flags in every object and array,
// so below the top level only the way to a flag is kept; a flag's own value
// keeps its scalars, and the search goes on inside it.
extern const JsonKeep kStatusAdminFlag;
// Each admin key points at kStatusAdminFlag, which is defined below. That is why it is declared
// extern above, since the plans refer to one another in a cycle.
constexpr JsonKeepMember kStatusAdminMembers[] = {
    {"admin", &kStatusAdminFlag}, {"isAdmin", &kStatusAdminFlag}, {"siteAdmin", &kStatusAdminFlag}};
// Keeps containers only and drops those left empty. In {"orgs": [{"id": 1}, {"admin": true}]} the
// first object loses "id" and vanishes, while the second keeps its flag.
constexpr JsonKeep kStatusAdminSearch{.containers_only = true,
                                      .drop_empty = true,
                                      .members = kStatusAdminMembers,
                                      .other_members = &kStatusAdminSearch,
                                      .elements = &kStatusAdminSearch};
// Unlike the search plan, this one keeps scalars, so a flag's own value stays. When that value is
// a container, its admin keys and nested containers are searched the same way.
constexpr JsonKeep kStatusAdminFlag{.drop_empty = true,
                                    .members = kStatusAdminMembers,
                                    .other_members = &kStatusAdminSearch,
                                    .elements = &kStatusAdminSearch};
// The name members share the flag plan: a scalar name stays for the account line, and a name that
// is a container, such as {"login": {"isAdmin": true}}, is still searched for flags.
constexpr JsonKeepMember kStatusViewerMembers[] = {
    {"admin", &kStatusAdminFlag}, {"displayName", &kStatusAdminFlag}, {"isAdmin", &kStatusAdminFlag},
    {"login", &kStatusAdminFlag}, {"name", &kStatusAdminFlag},        {"siteAdmin", &kStatusAdminFlag},
    {"username", &kStatusAdminFlag}};

// What status_repository_name reads of an item's "repository".
constexpr JsonKeepMember kStatusRepositoryMembers[] = {
    {"fullName", &kStatusKindOnly}, {"full_name", &kStatusKindOnly}, {"name", &kStatusKindOnly},
    {"owner", &kStatusKindOnly},    {"ownerLogin", &kStatusKindOnly}, {"repo", &kStatusKindOnly}};
// Any other member of a repository object, like an "x" beside "fullName", is dropped.
constexpr JsonKeep kStatusRepository{.members = kStatusRepositoryMembers};

// Pull requests and issues: their rows, drafts and work-item keys.
constexpr JsonKeepMember kStatusWorkItemMembers[] = {
    {"draft", &kStatusKindOnly},   {"fullName", &kStatusKindOnly},     {"full_name", &kStatusKindOnly},
    {"id", &kStatusKindOnly},      {"isDraft", &kStatusKindOnly},      {"name", &kStatusKindOnly},
    {"number", &kStatusWhole},     {"owner", &kStatusKindOnly},        {"ownerLogin", &kStatusKindOnly},
    {"repo", &kStatusKindOnly},    {"repository", &kStatusRepository}, {"state", &kStatusWhole},
    {"status", &kStatusWhole},     {"title", &kStatusWhole},           {"updatedAt", &kStatusWhole},
    {"updated_at", &kStatusWhole}};
// Members that the rows copy with copied_member are kept whole, since a title may be an object
// like {"rich": ["wip"]}. Members that are only looked up as text or flags keep just their kind.
constexpr JsonKeep kStatusWorkItem{.members = kStatusWorkItemMembers};
constexpr JsonKeep kStatusWorkItemList{.elements = &kStatusWorkItem};
// The bucket totals and the number of draft pages.
constexpr JsonKeepMember kStatusPaginationMembers[] = {
    {"perPage", &kStatusKindOnly},    {"per_page", &kStatusKindOnly},   {"total", &kStatusKindOnly},
    {"totalCount", &kStatusKindOnly}, {"totalPages", &kStatusKindOnly}, {"total_pages", &kStatusKindOnly}};
constexpr JsonKeep kStatusPagination{.members = kStatusPaginationMembers};
constexpr JsonKeepMember kStatusBucketMembers[] = {{"items", &kStatusWorkItemList},
                                                   {"pagination", &kStatusPagination}};
// A bucket is either an object with "items" and "pagination" or a bare array of items, as
// status_bucket_items accepts. The plan therefore has rules for both members and elements.
constexpr JsonKeep kStatusBucket{.members = kStatusBucketMembers, .elements = &kStatusWorkItem};
// "error" is kept so that status_error still recognises a failed page. Other top-level members,
// such as "links", are dropped.
constexpr JsonKeepMember kStatusWorkItemsMembers[] = {
    {"assigned", &kStatusBucket}, {"authored", &kStatusBucket},  {"error", &kStatusKindOnly},
    {"involved", &kStatusBucket}, {"mentioned", &kStatusBucket}, {"reviewRequested", &kStatusBucket}};

// The draft page keeps only the authored bucket and, of each item, its two draft flags; pagination
// and every other member are dropped.
constexpr JsonKeepMember kStatusDraftFlagMembers[] = {{"draft", &kStatusKindOnly}, {"isDraft", &kStatusKindOnly}};
constexpr JsonKeep kStatusDraftFlags{.members = kStatusDraftFlagMembers};
constexpr JsonKeep kStatusDraftList{.elements = &kStatusDraftFlags};
constexpr JsonKeepMember kStatusDraftBucketMembers[] = {{"items", &kStatusDraftList}};
constexpr JsonKeep kStatusDraftBucket{.members = kStatusDraftBucketMembers, .elements = &kStatusDraftFlags};
constexpr JsonKeepMember kStatusDraftPageMembers[] = {{"authored", &kStatusDraftBucket}};

// The lists below are each answer's first_array, which may be any array
// of an object at any depth: every object keeps its members, every array
// the elements a row is made of.
constexpr JsonKeepMember kStatusRunMembers[] = {
    {"automationId", &kStatusKindOnly},      {"automation_id", &kStatusKindOnly},
    {"createdAt", &kStatusWhole},            {"created_at", &kStatusWhole},
    {"error", &kStatusKindOnly},             {"errorMessage", &kStatusKindOnly},
    {"state", &kStatusWhole},                {"status", &kStatusWhole},
    {"targetKind", &kStatusKindOnly},        {"targetNumber", &kStatusKindOnly},
    {"targetTitle", &kStatusKindOnly},       {"triggerTargetKind", &kStatusKindOnly},
    {"triggerTargetNumber", &kStatusKindOnly}, {"triggerTargetTitle", &kStatusKindOnly}};
// State, status and creation times are kept whole because the rows copy them. The other listed
// members keep only their scalar or kind.
constexpr JsonKeep kStatusRun{.members = kStatusRunMembers};

// What automation_display_label reads, of an automation or of the record
// it wraps under "automation".
constexpr JsonKeepMember kStatusBotMembers[] = {{"handle", &kStatusKindOnly}, {"login", &kStatusKindOnly},
                                                {"name", &kStatusKindOnly},   {"slug", &kStatusKindOnly},
                                                {"username", &kStatusKindOnly}};
constexpr JsonKeep kStatusBot{.members = kStatusBotMembers};
constexpr JsonKeepMember kStatusDefinitionMembers[] = {{"name", &kStatusKindOnly}};
constexpr JsonKeep kStatusDefinition{.members = kStatusDefinitionMembers};
constexpr JsonKeepMember kStatusLabelMembers[] = {
    {"automationName", &kStatusKindOnly}, {"bot", &kStatusBot},
    {"botHandle", &kStatusKindOnly},      {"botSlug", &kStatusKindOnly},
    {"bot_handle", &kStatusKindOnly},     {"bot_slug", &kStatusKindOnly},
    {"definition", &kStatusDefinition},   {"displayName", &kStatusKindOnly},
    {"name", &kStatusKindOnly}};
constexpr JsonKeep kStatusAutomationLabel{.members = kStatusLabelMembers};
// Both the automation's own label members and those of a nested "automation" record are kept, so
// the label reads the same either way. id, enabled and the account members stay whole, so
// {"accountKind": {"k": 1}} survives as it is.
constexpr JsonKeepMember kStatusAutomationMembers[] = {
    {"accountKind", &kStatusWhole},        {"accountLogin", &kStatusWhole},
    {"automation", &kStatusAutomationLabel}, {"automationName", &kStatusKindOnly},
    {"bot", &kStatusBot},                  {"botHandle", &kStatusKindOnly},
    {"botSlug", &kStatusKindOnly},         {"bot_handle", &kStatusKindOnly},
    {"bot_slug", &kStatusKindOnly},        {"definition", &kStatusDefinition},
    {"displayName", &kStatusKindOnly},     {"enabled", &kStatusWhole},
    {"id", &kStatusWhole},                 {"name", &kStatusKindOnly}};
constexpr JsonKeep kStatusAutomation{.members = kStatusAutomationMembers};

constexpr JsonKeepMember kStatusNotificationMembers[] = {
    {"actorLogin", &kStatusKindOnly}, {"actor_login", &kStatusKindOnly}, {"name", &kStatusKindOnly},
    {"number", &kStatusKindOnly},     {"owner", &kStatusKindOnly},       {"reason", &kStatusKindOnly},
    {"repo", &kStatusKindOnly},       {"targetKind", &kStatusKindOnly},  {"target_kind", &kStatusKindOnly},
    {"title", &kStatusWhole},         {"updatedAt", &kStatusWhole},      {"updated_at", &kStatusWhole}};
constexpr JsonKeep kStatusNotification{.members = kStatusNotificationMembers};

// Repository invitations (their names, or status_repository_name when
// they have no id) and organisation invitations.
constexpr JsonKeepMember kStatusInvitationMembers[] = {
    {"createdAt", &kStatusWhole},       {"created_at", &kStatusWhole},        {"fullName", &kStatusKindOnly},
    {"full_name", &kStatusKindOnly},    {"id", &kStatusKindOnly},             {"inviter", &kStatusKindOnly},
    {"inviterLogin", &kStatusKindOnly}, {"name", &kStatusKindOnly},           {"orgHandle", &kStatusKindOnly},
    {"orgName", &kStatusKindOnly},      {"owner", &kStatusKindOnly},          {"ownerLogin", &kStatusKindOnly},
    {"permission", &kStatusKindOnly},   {"repo", &kStatusKindOnly},           {"repository", &kStatusRepository},
    {"role", &kStatusKindOnly}};
constexpr JsonKeep kStatusInvitation{.members = kStatusInvitationMembers};

constexpr JsonKeepMember kStatusJobMembers[] = {{"jobId", &kStatusKindOnly}, {"jobName", &kStatusKindOnly},
                                                {"name", &kStatusKindOnly},  {"state", &kStatusKindOnly},
                                                {"status", &kStatusKindOnly}};
constexpr JsonKeep kStatusJob{.members = kStatusJobMembers};
constexpr JsonKeep kStatusJobList{.elements = &kStatusJob};
constexpr JsonKeepMember kStatusRequestMembers[] = {
    {"event", &kStatusKindOnly}, {"eventName", &kStatusKindOnly},    {"ref", &kStatusKindOnly},
    {"sha", &kStatusKindOnly},   {"workflowPath", &kStatusKindOnly}, {"workflow_path", &kStatusKindOnly}};
constexpr JsonKeep kStatusRequest{.members = kStatusRequestMembers};
constexpr JsonKeepMember kStatusCiRunMembers[] = {
    {"createdAt", &kStatusWhole},  {"created_at", &kStatusWhole},    {"error", &kStatusKindOnly},
    {"errorMessage", &kStatusKindOnly}, {"finishedAt", &kStatusWhole}, {"finished_at", &kStatusWhole},
    {"id", &kStatusWhole},         {"jobs", &kStatusJobList},        {"request", &kStatusRequest},
    {"startedAt", &kStatusWhole},  {"started_at", &kStatusWhole},    {"state", &kStatusWhole},
    {"status", &kStatusWhole},     {"workflowRunId", &kStatusWhole}};
constexpr JsonKeep kStatusCiRun{.members = kStatusCiRunMembers};
// Searches every member at any depth for arrays, reads their elements as CI runs and keeps at most
// kStatusCiRuns of them. It names no "pagination", so only the top-level one is copied.
constexpr JsonKeep kStatusCiSearch{
    .other_members = &kStatusCiSearch, .elements = &kStatusCiRun, .max_elements = kStatusCiRuns};
// The CI value copies the answer's "pagination" as it is.
constexpr JsonKeepMember kStatusCiMembers[] = {{"pagination", &kStatusWhole}};

}  // namespace

// Named members keep their scalars. Every other member and every top-level element go through the
// admin search, so flags anywhere are found while scalars such as "bio" are dropped.
const JsonKeep kStatusViewerKeep{
    .members = kStatusViewerMembers, .other_members = &kStatusAdminSearch, .elements = &kStatusAdminSearch};
const JsonKeep kStatusWorkItemsKeep{.members = kStatusWorkItemsMembers};
const JsonKeep kStatusDraftPageKeep{.members = kStatusDraftPageMembers};
// Points back at itself for unnamed members, so a run list is found under any key at any depth, as
// in {"aa": {"runs": [...]}}. Only the first kStatusRunRows elements of each array are kept.
const JsonKeep kStatusRunsKeep{
    .other_members = &kStatusRunsKeep, .elements = &kStatusRun, .max_elements = kStatusRunRows};
const JsonKeep kStatusAutomationsKeep{.other_members = &kStatusAutomationsKeep, .elements = &kStatusAutomation};
// With count_rest, elements past kStatusInboxRows become null instead of vanishing, so the list
// keeps its length as the count.
const JsonKeep kStatusInboxKeep{.other_members = &kStatusInboxKeep,
                                .elements = &kStatusNotification,
                                .max_elements = kStatusInboxRows,
                                .count_rest = true};
const JsonKeep kStatusInvitationsKeep{.other_members = &kStatusInvitationsKeep, .elements = &kStatusInvitation};
// The top-level "pagination" is copied whole and every other member is searched with
// kStatusCiSearch. A top-level array is itself read as the runs, capped at kStatusCiRuns.
const JsonKeep kStatusCiKeep{.members = kStatusCiMembers,
                             .other_members = &kStatusCiSearch,
                             .elements = &kStatusCiRun,
                             .max_elements = kStatusCiRuns};

}  // namespace ombrel_cli::ombrel
