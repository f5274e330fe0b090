// Installing one downloaded update package: its digest and signature checks, the XXTEA
// decode, and the confined unpack into a staging directory beside the target, moved into
// place under an install journal so that a kill or a failed move leaves old or new files.
// Made on the main thread (which reads the profile's keys then); decode and unpack may then
// run on one worker at a time, stop() from any thread. The launch calls recover() first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "update/UpdateKeys.h"

class PackageInstall {
public:
    // What the version file says of a package.
    struct Package {
        std::string file;    // name on the server, for log lines
        std::string sig;     // base64 Ed25519 signature of the downloaded bytes; may be empty
        std::string sha256;  // hex SHA-256 of the downloaded bytes; may be empty
    };

    // `patchRoot` is the writable directory's "patch/": the journal and every target and
    // staging directory live under it. Main thread.
    explicit PackageInstall(std::string patchRoot);

    // Checks `source` against the package's digest and, with "update_pubkey" in the
    // profile, its signature by one of the listed keys; then writes it to `target` as a plain ZIP, decrypted when it
    // carries the XXTEA sign. False when a check fails, a file can not be read or written, or
    // the install was stopped.
    bool decode(const std::string& source, const std::string& target, const Package& package);

    // Unpacks `zipPath` into `targetDir` (under the patch root): every entry is staged and
    // checked first, then all are moved into place, the files they replace kept aside until
    // the last is in. On failure, even of a move, nothing of the package is in `targetDir`
    // and its staging is removed. An unpack stopped before its journal is committed fails
    // the same way; one stopped after it completes the moves, which are short.
    bool unpack(const std::string& zipPath, const std::string& targetDir);

    // Asks a decode or unpack running on another thread to give up soon. Any thread.
    void stop() { m_stopped.store(true); }

    // Finishes (or, when a move fails, takes back) an install that was committed when the
    // process died, or discards one that was not. Safe to call when there is nothing to do.
    static void recover(const std::string& storagePath);

    // Whether a file the writable directory holds may be loaded as a script archive: with
    // "update_pubkey" set, only when the signature beside it ("PATH.sig", written by the
    // packer) is one of those keys' over these bytes. Checked at each load, so nothing
    // that can be written beside the archive vouches for it.
    static bool isTrustedArchive(const std::string& storagePath, const std::string& path);

    // The first symbolic link on the way from `storagePath` to `path` (its last component
    // included), or "" when there is none; `path` itself when it is not below `storagePath`.
    static std::string linkOnTheWay(const std::string& storagePath, const std::string& path);
    // Makes `dir` below `storagePath` with its missing parents, following no link; false
    // with `why` when one is on the way or a directory can not be made.
    static bool makeDirectories(const std::string& storagePath, const std::string& dir, std::string& why);

    // A test-only pause: with VALDOR_TEST_HOLD_AT set to `point`, logs "holding at POINT"
    // and waits to be killed, or, with VALDOR_TEST_HOLD_UNTIL naming a file, until that file
    // exists. Inert otherwise.
    static void holdForTest(const char* point);

private:
    bool stage(const std::string& zipPath, const std::string& targetDir, const std::string& stagingDir);

    bool stopped() const { return m_stopped.load(); }

    std::string m_patchRoot;
    const UpdateKeys m_keys;              // "update_pubkey" of the profile when this was made
    std::atomic<bool> m_stopped{false};
};
