// Backup history with libgit2: the files are staged and committed as "git add" and
// "git commit" would, without a git program.

#include <git2.h>

#include <system_error>

#include "backup/BackupHistory.h"

namespace kq {
namespace {

// libgit2 is set up while any of its objects live.
class GitLibrary {
  public:
    // Copying is deleted so that each init call is matched by exactly one shutdown, keeping
    // libgit2's init count balanced.
    GitLibrary() { git_libgit2_init(); }
    ~GitLibrary() { git_libgit2_shutdown(); }
    GitLibrary(const GitLibrary&) = delete;
    GitLibrary& operator=(const GitLibrary&) = delete;
};

// Adapts a libgit2 free function into a unique_ptr deleter, so each GitPtr alias frees its object
// with the matching function on every early return.
template <class T, void (*Free)(T*)>
struct GitFree {
    void operator()(T* object) const { Free(object); }
};
template <class T, void (*Free)(T*)>
using GitPtr = std::unique_ptr<T, GitFree<T, Free>>;
using Repository = GitPtr<git_repository, git_repository_free>;
using Index = GitPtr<git_index, git_index_free>;
using Tree = GitPtr<git_tree, git_tree_free>;
using Commit = GitPtr<git_commit, git_commit_free>;
using TreeEntry = GitPtr<git_tree_entry, git_tree_entry_free>;
using Signature = GitPtr<git_signature, git_signature_free>;
using Object = GitPtr<git_object, git_object_free>;

// "what: libgit2's words".
std::string GitError(const std::string& what) {
    // The last libgit2 error is the one from the failing call just made; when libgit2 left no
    // message, the text ends in "failed".
    const git_error* error = git_error_last();
    return what + ": " +
           (error != nullptr && error->message != nullptr ? error->message : "failed");
}

class GitBackupHistory : public BackupHistory {
  public:
    // Takes ownership of both; the library object must be the one that initialised libgit2 before
    // the repository was opened.
    GitBackupHistory(std::unique_ptr<GitLibrary> library, Repository repository)
        : library_(std::move(library)), repository_(std::move(repository)) {}

    Recorded Record(
        const std::vector<std::string>& files,
        const std::function<std::string(const std::vector<std::string>&)>& message) override {
        Recorded result;
        git_index* rawIndex = nullptr;
        // Staging each file into the repository's index is what "git add" does; the index is freed
        // by the Index wrapper on every path out.
        if (git_repository_index(&rawIndex, repository_.get()) != 0) {
            result.error = GitError("cannot read the repository's index");
            return result;
        }
        const Index index(rawIndex);
        for (const std::string& file : files) {
            // Stops at the first file that cannot be staged, before the index is written.
            if (git_index_add_bypath(index.get(), file.c_str()) != 0) {
                result.error = GitError("cannot stage " + file);
                return result;
            }
        }
        git_oid treeId;
        // write_tree builds the tree of the whole index, not only of these files, and that tree is
        // what the commit will hold.
        if (git_index_write(index.get()) != 0 || git_index_write_tree(&treeId, index.get()) != 0) {
            result.error = GitError("cannot write the repository's index");
            return result;
        }
        Commit parent = Head();  // none in a fresh repository
        git_tree* rawParentTree = nullptr;
        // In a fresh repository there is no parent, rawParentTree stays null and parentTree is
        // empty, so every file counts as changed below.
        if (parent && git_commit_tree(&rawParentTree, parent.get()) != 0) {
            result.error = GitError("cannot read the last commit");
            return result;
        }
        const Tree parentTree(rawParentTree);
        for (const std::string& file : files) {
            // Stage 0 is the ordinary entry of a file with no merge conflict.
            const git_index_entry* staged = git_index_get_bypath(index.get(), file.c_str(), 0);
            git_tree_entry* rawBefore = nullptr;
            const bool existed = parentTree && git_tree_entry_bypath(&rawBefore, parentTree.get(),
                                                                     file.c_str()) == 0;
            const TreeEntry before(rawBefore);
            // A file counts as changed when the last commit lacks it, the index lacks it, or its
            // blob id differs. Equal ids mean identical bytes, so rewriting an unchanged backup
            // adds nothing. For example, with three files written and one differing, changed holds
            // that one name.
            if (!existed || staged == nullptr ||
                !git_oid_equal(git_tree_entry_id(before.get()), &staged->id)) {
                result.changed.push_back(file);
            }
        }
        // No commit and no error: commit stays empty and error stays empty, which tells callers
        // apart from a failure.
        if (result.changed.empty()) {
            return result;
        }
        git_tree* rawTree = nullptr;
        if (git_tree_lookup(&rawTree, repository_.get(), &treeId) != 0) {
            result.error = GitError("cannot read the tree to commit");
            return result;
        }
        const Tree tree(rawTree);
        git_signature* rawSignature = nullptr;
        // The user's git identity when there is one, else the program's own.
        if (git_signature_default(&rawSignature, repository_.get()) != 0 &&
            git_signature_now(&rawSignature, "kqctl backup", "kqctl@localhost") != 0) {
            result.error = GitError("cannot sign the commit");
            return result;
        }
        const Signature signature(rawSignature);
        // The array always has one slot, but the count passed is 0 when there is no parent, so its
        // null entry is never read.
        const git_commit* parents[] = {parent.get()};
        git_oid commitId;
        // The message callback runs only when a commit is about to be made, and it sees only the
        // changed names.
        const std::string text = message(result.changed);
        // Updating "HEAD" moves the current branch to the new commit, so the next Record compares
        // against this run.
        if (git_commit_create(&commitId, repository_.get(), "HEAD", signature.get(),
                              signature.get(), nullptr, text.c_str(), tree.get(), parent ? 1 : 0,
                              parents) != 0) {
            result.error = GitError("cannot commit");
            return result;
        }
        // Eight bytes give seven hex digits plus the terminator; git_oid_tostr cuts the id to fit
        // the buffer.
        char shortId[8] = {};
        git_oid_tostr(shortId, sizeof shortId, &commitId);
        result.commit = shortId;
        return result;
    }

  private:
    // An unborn branch and a failed lookup both yield an empty Commit, which Record treats as
    // having no parent.
    Commit Head() const {
        git_oid id;
        git_commit* commit = nullptr;
        if (git_reference_name_to_id(&id, repository_.get(), "HEAD") != 0 ||
            git_commit_lookup(&commit, repository_.get(), &id) != 0) {
            return Commit();
        }
        return Commit(commit);
    }

    // Members are destroyed in reverse order of declaration, so repository_ is freed before the
    // library shuts libgit2 down.
    std::unique_ptr<GitLibrary> library_;  // outlives the repository
    Repository repository_;
};

}  // namespace

std::unique_ptr<BackupHistory> OpenBackupHistory(const std::filesystem::path& folder,
                                                 std::string& error) {
    // libgit2 is initialised before any call here. On the error returns the library object is
    // destroyed and the init is undone.
    auto library = std::make_unique<GitLibrary>();
    git_repository* raw = nullptr;
    // NO_SEARCH opens folder itself only, never a repository found in a parent folder.
    if (git_repository_open_ext(&raw, folder.string().c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH,
                                nullptr) != 0) {
        // Any failure to open is taken as "no repository yet". create_directories reports no error
        // when the folder already exists.
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        if (made) {
            error = "cannot make the folder " + folder.string() + ": " + made.message();
            return nullptr;
        }
        // Flag 0 makes a repository with a work tree, whose files are the backups themselves.
        if (git_repository_init(&raw, folder.string().c_str(), 0) != 0) {
            error = GitError("cannot make a git repository in " + folder.string());
            return nullptr;
        }
    }
    return std::make_unique<GitBackupHistory>(std::move(library), Repository(raw));
}

std::optional<std::vector<uint8_t>> ReadBackupAt(const std::filesystem::path& folder,
                                                 const std::string& revision,
                                                 const std::string& path, std::string& error) {
    // Declared first, the library object is destroyed last, after the repository and the object it
    // read.
    const GitLibrary library;
    git_repository* rawRepository = nullptr;
    if (git_repository_open_ext(&rawRepository, folder.string().c_str(),
                                GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
        error = folder.string() + " holds no backups (no git repository there)";
        return std::nullopt;
    }
    const Repository repository(rawRepository);
    git_object* rawObject = nullptr;
    // "revision:path" is git's syntax for the object at path in that commit's tree, for example
    // "HEAD~2:unit.txt".
    const std::string spec = revision + ":" + path;
    if (git_revparse_single(&rawObject, repository.get(), spec.c_str()) != 0) {
        error = GitError("no " + path + " at " + revision + " in " + folder.string());
        return std::nullopt;
    }
    const Object object(rawObject);
    // A path naming a folder resolves to a tree, not a blob, and is refused here.
    if (git_object_type(object.get()) != GIT_OBJECT_BLOB) {
        error = path + " at " + revision + " is not a file";
        return std::nullopt;
    }
    // The blob's bytes are copied into the returned vector before object frees the blob.
    const auto* blob = reinterpret_cast<const git_blob*>(object.get());
    const auto* bytes = static_cast<const uint8_t*>(git_blob_rawcontent(blob));
    return std::vector<uint8_t>(bytes, bytes + git_blob_rawsize(blob));
}

}  // namespace kq
