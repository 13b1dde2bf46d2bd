#pragma once

// Engine-internal: file steps the preference store needs to survive a kill at any instant.
// Each returns the failure as one line of text, or nothing on success.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tl::prefs_detail {

using Failure = std::optional<std::string>;

enum class ReadResult { Ok, Missing, Failed };

// Reads the whole file into `bytes` if it is a regular file no larger than a JSON document may be;
// Missing when it does not exist.
ReadResult ReadWholeFile(const std::filesystem::path& file, std::string& bytes, std::string& failure);

// Replaces `file` by `bytes`: temporary file beside it, fsync, rename, fsync folder.
Failure WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Where the store as it was before its last save is kept: `<file>.previous`.
std::filesystem::path PreviousCopyOf(const std::filesystem::path& file);

// Replaces `file` by `bytes` as WriteFileAtomically does, and first makes PreviousCopyOf(file) hold
// what `file` held, so a kill at any moment leaves both names holding a whole store (or the copy
// missing, before the second save).
Failure WriteKeepingPrevious(const std::filesystem::path& file, std::string_view bytes);

// Renames `file` to the first free `<file>.damaged-N`, never replacing an existing one.
Failure MoveAside(const std::filesystem::path& file, std::filesystem::path& movedTo);

// Writes `bytes` durably to the first free `<file>.damaged-N`; `file` itself is left alone.
Failure CopyAside(const std::filesystem::path& file, std::string_view bytes, std::filesystem::path& copiedTo);

// Removes temporary files left by a write that was killed.
void RemoveStaleTemporaries(const std::filesystem::path& file);

// Creates the folder (and missing parents) and makes their entries durable.
Failure CreateFolder(const std::filesystem::path& folder);

}  // namespace tl::prefs_detail
