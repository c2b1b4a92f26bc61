// The normal form of JSON member names and the key vocabularies that steer
// the human renderer's layout.
#pragma once

#include <string>
#include <string_view>

namespace ombrel_cli {

// `key` lower-cased (full Unicode mapping) without spaces, hyphens and
// underscores: created_at, createdAt and "Created At" all give createdat.
std::string normalize_key(std::string_view key);

// state, status, result, conclusion (normalised).
bool is_status_key(std::string_view key);

// Keys whose values are instants: a raw name ending in "_at" (3 bytes or
// more) or "At" (2 bytes or more); a normalised name of 9 or more bytes
// ending in "timestamp"; or one of dueat, closedat, mergedat, pushedat,
// createdat, updatedat, startedat, expiresat, finishedat, submittedat,
// publishedat.
bool is_timestamp_key(std::string_view key);

// Large or sensitive values the renderer never shows: log, raw, body, diff,
// logs, patch, stdout, stderr, tokens, apikey, secret, content, request,
// settings, password, eventpayload, workflowcontent (normalised).
bool is_heavy_key(std::string_view key);

// Paging data the renderer never shows: meta, pageinfo, metadata,
// pagination (normalised).
bool is_metadata_key(std::string_view key);

}  // namespace ombrel_cli
