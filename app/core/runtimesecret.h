#pragma once
// Secrets in flight: a password handed to a child process (PuTTY's -pwfile)
// goes through a 0600 file in a private 0700 runtime folder, never through the
// command line. The file is removed when its owner goes (after the child
// ended), and at the latest when the program ends.

#include <QString>

class RuntimeSecretFile {
public:
    // Writes secret and a line end into a new file. Raises (RuntimeError) when
    // the folder or file cannot be made, or when the secret holds a line end
    // (the tools read the first line only).
    explicit RuntimeSecretFile(const QString& secret);
    ~RuntimeSecretFile();
    RuntimeSecretFile(const RuntimeSecretFile&) = delete;
    RuntimeSecretFile& operator=(const RuntimeSecretFile&) = delete;

    const QString& path() const { return m_path; }
    // Overwrites and removes the file now (also done by the destructor).
    void remove();

    // The private runtime folder: $XDG_RUNTIME_DIR/zhq when that is a folder
    // of this user, else zhq-<uid> in the fallback folder (/tmp); made 0700
    // and checked to be ours. Files left by runs whose maker is provably gone
    // (platform/process/maker.h) are removed when it is first used.
    static QString PrivateFolder();
    // Sets the folder the private runtime folder falls back into (/tmp until
    // set), so that a test of the fallback uses a folder of its own, not the
    // one every program of this user without a runtime folder shares.
    // Returns the folder it replaces.
    static QString SetFallbackParent(const QString& folder);

private:
    QString m_path;
};
