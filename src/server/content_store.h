#pragma once
// Where the server keeps each account's published files, addressed by their
// content (SHA-256 and size) rather than by name. A published gallery is a
// tree of names whose files are these contents: a content that several
// galleries (or versions of one gallery) hold is stored, sent and counted
// once. Every content is checked against its key when it enters the store and
// is never changed afterwards.
//
// The interface is what the upload exchange needs and nothing more, so that a
// store elsewhere (an object store) can stand in for the folder on disk.
// Callers keep one account's puts, links and removals apart themselves (the
// exchange does them under the account's publishing lock); any thread may
// call.
#include "publish/content_manifest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace server {

using core::ContentKey;

class ContentStore {
public:
    virtual ~ContentStore() = default;

    virtual bool has(const std::string& account, const ContentKey& key) = 0;
    // Stores `size` bytes of the open file `source` from `offset`, checked
    // against `expected` when given. Durable once the file system is flushed
    // (the gallery assembly does, before any gallery names the content). The key of what was stored; nothing (with
    // the reason in `error`) when the bytes are not the expected content or
    // cannot be read or stored.
    virtual std::optional<ContentKey> put(const std::string& account, int source, uint64_t offset, uint32_t size,
                                          const std::optional<ContentKey>& expected, std::string& error) = 0;
    // Places a stored content as the new file `name` in the open folder
    // `folder`; false (with `error`) when it is not stored, is damaged, or
    // cannot be placed. The placed file must never be written to.
    virtual bool placeInto(const std::string& account, const ContentKey& key, int folder, const std::string& name,
                           std::string& error) = 0;
    virtual bool remove(const std::string& account, const ContentKey& key) = 0;
    virtual std::vector<ContentKey> list(const std::string& account) = 0;
    // Bytes the account's stored contents take, each counted once.
    virtual uint64_t usage(const std::string& account) = 0;
    // Removes what an interrupted put left; only while no put of the account runs.
    virtual void removeLeftovers(const std::string& account) = 0;
};

// The store in a folder: ROOT/ACCOUNT/ab/<sha256>-<size>, read-only files
// that galleries hard-link to (copied where the file system cannot link).
class FolderContentStore : public ContentStore {
public:
    explicit FolderContentStore(std::filesystem::path root);

    bool has(const std::string& account, const ContentKey& key) override;
    std::optional<ContentKey> put(const std::string& account, int source, uint64_t offset, uint32_t size,
                                  const std::optional<ContentKey>& expected, std::string& error) override;
    bool placeInto(const std::string& account, const ContentKey& key, int folder, const std::string& name,
                   std::string& error) override;
    bool remove(const std::string& account, const ContentKey& key) override;
    std::vector<ContentKey> list(const std::string& account) override;
    uint64_t usage(const std::string& account) override;
    void removeLeftovers(const std::string& account) override;

    std::filesystem::path pathOf(const std::string& account, const ContentKey& key) const;

private:
    std::filesystem::path m_root;
};

}  // namespace server
