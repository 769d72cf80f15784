#pragma once

// The game's persistent key/value store behind the scripts' "localStorage":
// one process-wide SQLite database of text keys and text values. Keys and
// values are byte strings stored and answered whole, NULs included (the
// script side stores UTF-8, with a lone surrogate as its own three bytes).
// Main thread only.
//
// A failing operation writes its fixed line to standard output ("Error in
// localStorage.setItem()" and so on) and one engine log line that says why,
// then carries on; the store never crashes on an unusable database.
//
// Two processes may share the database: a write waits up to a second for
// the other's, then fails as any write does ("database is locked").

#include <string>

// Opens the store at `fullPath` (an in-memory store when empty), creates its
// table and prepares its statements, unless the store is initialized already
// (then nothing, whatever the path). Every value written later is on disk
// when the write returns. The store counts as initialized even when the
// database could not be opened (a folder, a named pipe, a device or a socket
// in its place, none of which is opened; a folder that cannot be written; a
// file that is no database): it stays closed until the next
// localStorageClose and localStorageInit, each later operation fails with its
// line, and what was found there is left as it was. A link or anything else
// that is no regular file at the names of the database's journal is removed
// (with a line) before the database opens.
void localStorageInit(const std::string& fullPath);

// Closes the database and clears the initialized mark; nothing when the store
// is not initialized.
void localStorageClose();

// Whether the database is open and its statements ready (false after a
// failed localStorageInit).
bool localStorageIsOpen();

// Stores `value` under `key`, replacing any earlier value. Answers whether
// the value is stored (durably).
bool localStorageSetItem(const std::string& key, const std::string& value);

// The value stored under `key`; "" when there is none or the read fails.
std::string localStorageGetItem(const std::string& key);

// Removes `key` and its value (nothing stored there is no failure). Answers
// whether the store no longer holds the key.
bool localStorageRemoveItem(const std::string& key);
