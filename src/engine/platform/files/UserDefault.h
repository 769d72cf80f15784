#pragma once

namespace calyx {

// The engine's persistent integer settings. Values live in the application's
// settings database (platform::DefaultsStore::standard()). Older installations
// kept them in "UserDefault.xml" in the caches folder: each key is moved out
// of that file into the database the first time it is read or written, and
// the file is deleted once it holds no keys.
//
// Main thread only.
class UserDefault {
public:
    // The shared instance, created on first use. The first call also fixes,
    // for the rest of the process, where the legacy file is looked for: the
    // caches folder of the storage paths set at that moment (no legacy file
    // when no writable path is set yet).
    static UserDefault* getInstance();
    // Deletes the shared instance; the legacy path stays as it was fixed. The
    // database is not closed.
    static void destroyInstance();

    // The integer stored under key, or defaultValue when there is none (or
    // key is null). A key still in the legacy file is migrated by the read:
    // the value is stored in the database, the database is written to disk,
    // and only then is the key removed from the legacy file.
    int getIntForKey(const char* key);
    int getIntForKey(const char* key, int defaultValue);

    // Stores the integer under key (a null key is logged and ignored) and
    // removes the key from the legacy file. The database reaches the disk on
    // its own schedule: within about half a second (DefaultsStore's writer
    // thread), and at its close or process exit.
    void setIntForKey(const char* key, int value);

private:
    UserDefault() = default;
};

} // namespace calyx
