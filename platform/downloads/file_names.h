#pragma once
// File names that come from outside (Content-Disposition, URL paths, item and display names)
// become one safe path component before they are joined to a directory.
#include <optional>
#include <string>

namespace korvel {

// No "/" or "\", no control characters, no leading dots or surrounding blanks, valid UTF-8, at
// most 200 bytes (the extension kept); `fallback` when nothing is left.
std::string safeFileComponent(const std::string& name, const std::string& fallback = "download");

// The file name of a Content-Disposition value, read by libsoup's parser (which decodes
// `filename*` and drops directories), made safe; nothing when the header names none.
std::optional<std::string> contentDispositionFileName(const std::string& header);

// The last segment of the URL's path, unescaped and made safe; "" when there is none.
std::string urlFileName(const std::string& url);

// ".pdf" from "x.pdf"; "" when the name has no extension.
std::string fileExtension(const std::string& name);

// The usual extension of a MIME type ("application/pdf" -> ".pdf"); "" when unknown.
std::string extensionForContentType(const std::string& contentType);

// `stem` with the real extension: the one of `sourceName` when it has one, else the content
// type's, else ".mp4". A stem that already ends in that extension keeps it once.
std::string nameWithExtension(const std::string& stem, const std::string& sourceName, const std::string& contentType);

// Creates `directory` (and parents) and then, with exclusive creation, the first free name of
// "name", "name (2)", "name (3)"... whose ".part" sibling is free too; returns its path. The empty
// file stands for the download until it is complete, so no two tasks share a file and nothing
// that is already there is overwritten. Throws std::runtime_error on failure.
std::string reserveFreePath(const std::string& directory, const std::string& name);

// Moves the finished `from` onto its reserved name `to`. The empty placeholder goes first so the
// move replaces nothing: ext4 writes a file renamed over another one out to disk inside the rename,
// which for a large download would hold the caller for seconds. Something with bytes under `to`
// is replaced as a plain rename would. False when nothing was moved; the placeholder then stays.
bool moveOntoReservation(const std::string& from, const std::string& to);

}  // namespace korvel
