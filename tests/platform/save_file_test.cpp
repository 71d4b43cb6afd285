// Saves that someone else prepared the ground for: planted links, other owners, read-only
// files, hard links, folders that take no new files, long names. Each case looks at the file
// system afterwards.
#include <gtest/gtest.h>
#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/atomic_file.h"
#include "platform/graphic_error.h"
#include "platform/save_target.h"
#include "../temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Only used as root, to give files and links an owner other than the test's.
constexpr uid_t kOtherUser = 12345;
constexpr gid_t kOtherGroup = 12345;

// A missing or unreadable file yields an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void Save(const std::string& path, const std::string& bytes) {
    // WriteFully's result is returned as the callback's result; a callback that returns false
    // makes ReplaceFileAtomically throw EFileCreateError.
    ReplaceFileAtomically(path, [&](int fd) { return WriteFully(fd, bytes.data(), bytes.size()); });
}

struct stat Lstat(const std::string& path) {
    struct stat st{};
    // EXPECT rather than ASSERT, since ASSERT cannot return a value; a failed lstat yields a
    // zeroed struct. lstat reports a link itself, not its target.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The save's error, or "" when it succeeded.
std::string SaveError(const std::string& path, const std::string& bytes) {
    // Only EFileCreateError is turned into text; any other exception escapes and fails the test.
    try {
        Save(path, bytes);
    } catch (const EFileCreateError& e) {
        return e.what();
    }
    return "";
}

std::string CreateErrorText(const std::string& path) { return "ﾌｧｲﾙ " + path + " を作成できません"; }

}  // namespace

TEST(SaveTarget, FollowsOnlyLinksOfTheUserOrTheFolderOwner) {
    // Giving a link another owner with lchown needs privilege, so the whole test runs only as
    // root, where "us" is uid 0.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
    TempDir dir;
    const std::string victim = dir.file("bashrc");
    struct Case {
        const char* name;
        uid_t folderOwner, linkOwner;
        bool followed;
    } cases[] = {
        // A shared sticky folder owned by us; someone else's link in it.
        {"planted", 0, kOtherUser, false},
        {"ours", 0, 0, true},
        // The folder's owner made the link: followed even though it is not ours.
        {"owners", kOtherUser, kOtherUser, true},
    };
    // Each case makes its own sticky, world-writable folder owned by folderOwner, holding a link
    // to the victim owned by linkOwner.
    for (const auto& c : cases) {
        // Content and mode are reset each round so a followed case cannot leak into the next.
        Put(victim, "private");
        ::chmod(victim.c_str(), 0600);
        const fs::path shared = dir / c.name;
        fs::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        const std::string link = (shared / "photo.BMP").string();
        fs::create_symlink(victim, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        EXPECT_EQ(SaveError(link, "picture"), c.followed ? "" : CreateErrorText(link)) << c.name;
        EXPECT_EQ(Slurp(victim), c.followed ? "picture" : "private") << c.name;
        // Whether followed or not, the victim keeps its 0600 bits.
        EXPECT_EQ(Lstat(victim).st_mode & 07777, 0600u) << c.name;
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        // Exactly one entry: the link is still there and no temporary was left in the shared
        // folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1)
            << c.name;
        if (c.followed) {
            // ResolveSaveTarget gives the path at the end of the link chain.
            EXPECT_EQ(ResolveSaveTarget(link), victim);
        }
    }

    // A chain is only as good as its worst link.
    const fs::path shared = dir / "planted";
    // mine.bmp is ours and sits in our own folder, yet it leads through the planted link from the
    // first case, which still exists.
    fs::create_symlink(shared / "photo.BMP", dir / "mine.bmp");
    Put(victim, "private");
    EXPECT_EQ(SaveError(dir.file("mine.bmp"), "picture"), CreateErrorText(dir.file("mine.bmp")));
    EXPECT_EQ(Slurp(victim), "private");
}

TEST(SaveTarget, LinkLoopsAndDanglingLinks) {
    TempDir dir;
    // Two links that point at each other never reach a file, so the save must fail instead of
    // resolving forever.
    fs::create_symlink("b.bmp", dir / "a.bmp");
    fs::create_symlink("a.bmp", dir / "b.bmp");
    EXPECT_EQ(SaveError(dir.file("a.bmp"), "x"), CreateErrorText(dir.file("a.bmp")));
    // Our own link to a file not yet there: the save creates it where the link leads.
    fs::create_symlink("new.bmp", dir / "pending.bmp");
    EXPECT_EQ(SaveError(dir.file("pending.bmp"), "x"), "");
    EXPECT_EQ(Slurp(dir.file("new.bmp")), "x");
    // The save writes the target and leaves pending.bmp a link.
    EXPECT_TRUE(fs::is_symlink(dir / "pending.bmp"));
}

TEST(ReplaceFile, NewFileIsPrivateWhileWrittenThenTakesTheOldFilesOwnerAndBits) {
    TempDir dir;
    const std::string path = dir.file("pic.bmp");
    // Cases with another owner need root, since only root may chown a file to someone else.
    const bool root = ::geteuid() == 0;
    struct Case {
        mode_t mode;
        bool otherOwner;
        mode_t expected;
    } cases[] = {
        {0600, false, 0600},
        {0644, false, 0644},
        {0640, true, 0640},
        // Set-user-ID and set-group-ID never come along.
        {06755, false, 0755},
        {0660, true, 0660},
    };
    for (const auto& c : cases) {
        if (c.otherOwner && !root) continue;
        Put(path, "old");
        // Without another owner, the file is chowned to our own ids, which any user may do.
        ASSERT_EQ(::chown(path.c_str(), c.otherOwner ? kOtherUser : ::geteuid(),
                          c.otherOwner ? kOtherGroup : ::getegid()),
                  0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const ino_t oldInode = Lstat(path).st_ino;
        mode_t whileWritten = 0;
        // fstat on the descriptor the callback gets shows the bits of the file being written,
        // before it takes the old file's place.
        ReplaceFileAtomically(path, [&](int fd) {
            struct stat st{};
            ::fstat(fd, &st);
            whileWritten = st.st_mode & 07777;
            return WriteFully(fd, "new", 3);
        });
        // 0600 in every case, even when the final mode is 0644 or 0660.
        EXPECT_EQ(whileWritten, 0600u) << std::oct << c.mode;
        const struct stat st = Lstat(path);
        EXPECT_EQ(Slurp(path), "new");
        EXPECT_NE(st.st_ino, oldInode);  // replaced, not written over
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << c.mode;
        EXPECT_EQ(st.st_uid, c.otherOwner ? kOtherUser : ::geteuid());
        EXPECT_EQ(st.st_gid, c.otherOwner ? kOtherGroup : ::getegid());
    }
    // After all cases only pic.bmp is left, so no temporary survived a successful save.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A file that was not there gets the usual bits less the umask.
    const mode_t oldMask = ::umask(027);
    Save(dir.file("fresh.bmp"), "new");
    ::umask(oldMask);
    EXPECT_EQ(Lstat(dir.file("fresh.bmp")).st_mode & 07777, 0640u);
}

TEST(ReplaceFile, KeepsExtendedAttributesAndAccessControlList) {
    TempDir dir;
    const std::string path = dir.file("pic.bmp");
    Put(path, "old");
    ::chmod(path.c_str(), 0640);
    // File systems without user extended attributes skip the test.
    if (::setxattr(path.c_str(), "user.origin", "camera", 6, 0) != 0)
        GTEST_SKIP() << "no extended attributes here";
    // The list grants uid 12345 read access; its mask r-- must equal the 0640 group bits.
    acl_t acl = acl_from_text("u::rw-,u:12345:r--,g::r--,m::r--,o::---");
    ASSERT_NE(acl, nullptr);
    // ACL support is optional; the list is only checked when setting it succeeded.
    const bool acls = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    acl_free(acl);

    Save(path, "new");
    EXPECT_EQ(Slurp(path), "new");
    char value[16] = {};
    EXPECT_EQ(::getxattr(path.c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_STREQ(value, "camera");
    if (acls) {
        acl_t kept = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
        ASSERT_NE(kept, nullptr);
        // TEXT_NUMERIC_IDS prints 12345 whether or not a user with that id exists.
        char* text = acl_to_any_text(kept, nullptr, ',', TEXT_NUMERIC_IDS);
        EXPECT_STREQ(text, "user::rw-,user:12345:r--,group::r--,mask::r--,other::---");
        acl_free(text);
        acl_free(kept);
    }
    EXPECT_EQ(Lstat(path).st_mode & 0777, 0640u);
}

TEST(ReplaceFile, RefusesReadOnlyFilesAndWhatIsNotAFile) {
    TempDir dir;
    // None of these modes has the owner's write bit; 0500 adds execute.
    for (const mode_t mode : {0444, 0400, 0500}) {
        const std::string path = dir.file("ro.bmp");
        Put(path, "old");
        ::chmod(path.c_str(), mode);
        // The inode is kept to show the file was neither replaced nor deleted and recreated.
        const ino_t inode = Lstat(path).st_ino;
        EXPECT_TRUE(IsReadOnlyFile(path));
        // Root too: the missing write bit is the file's own promise.
        EXPECT_EQ(SaveError(path, "new"), CreateErrorText(path)) << std::oct << mode;
        EXPECT_EQ(Slurp(path), "old");
        EXPECT_EQ(Lstat(path).st_mode & 07777, mode);
        EXPECT_EQ(Lstat(path).st_ino, inode);
        fs::remove(path);
    }
    Put(dir.file("w.bmp"), "old");
    ::chmod(dir.file("w.bmp").c_str(), 0200);
    // A write-only file (0200) is not read-only, and a missing file is not read-only either.
    EXPECT_FALSE(IsReadOnlyFile(dir.file("w.bmp")));
    EXPECT_FALSE(IsReadOnlyFile(dir.file("missing.bmp")));

    ASSERT_EQ(::mkfifo(dir.file("pipe.bmp").c_str(), 0666), 0);
    EXPECT_EQ(SaveError(dir.file("pipe.bmp"), "new"), CreateErrorText(dir.file("pipe.bmp")));
    EXPECT_EQ(fs::status(dir.file("pipe.bmp")).type(), fs::file_type::fifo);
    // ro.bmp was removed each round, so the two entries are w.bmp and pipe.bmp and no temporary is
    // left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(ReplaceFile, WritesInPlaceForHardLinksAndFoldersThatTakeNoNewFiles) {
    TempDir dir;
    // Two names for one file: both see the new picture, the file keeps its inode and links.
    const std::string a = dir.file("a.bmp"), b = dir.file("b.bmp");
    // The old content is longer than the new, so an in-place write must also truncate; Slurp(b) ==
    // "new" shows no old tail remains.
    Put(a, "the old, longer content");
    ::chmod(a.c_str(), 0604);
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    const ino_t inode = Lstat(a).st_ino;
    Save(a, "new");
    EXPECT_EQ(Slurp(b), "new");
    EXPECT_EQ(Lstat(a).st_ino, inode);
    EXPECT_EQ(Lstat(a).st_nlink, 2u);
    EXPECT_EQ(Lstat(a).st_mode & 07777, 0604u);
    // A failure while the new file is being made touches nothing.
    EXPECT_THROW(ReplaceFileAtomically(a, [](int fd) { return WriteFully(fd, "x", 1) && false; }),
                 EFileCreateError);
    // The callback wrote "x" and then returned false, yet the shared content is still "new".
    EXPECT_EQ(Slurp(b), "new");

    // A writable file in a folder we may not create files in (the hand-off's case). Root may
    // create files anywhere, so the save runs as another user in a child process.
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    const std::string file = (locked / "pic.bmp").string();
    Put(file, "old content");
    const bool root = ::geteuid() == 0;
    // As root, the folder and file go to the other user, and the test folder becomes 0755 so that
    // user can reach them.
    if (root) {
        ASSERT_EQ(::chown(locked.c_str(), kOtherUser, kOtherGroup), 0);
        ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherGroup), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    }
    // 0555 forbids creating entries in the folder, even for its owner.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const ino_t lockedInode = Lstat(file).st_ino;
    // The save runs in a forked child, so switching user affects only that child.
    const pid_t child = ::fork();
    if (child == 0) {
        // setgid comes first, because after setuid the process could no longer change its group.
        // Exit code 2 means the switch failed and 1 means the save threw; either one fails the
        // check below.
        if (root && (::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0)) ::_exit(2);
        try {
            Save(file, "new");
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Slurp(file), "new");
    // Same inode and still one entry: the file was written in place, not replaced.
    EXPECT_EQ(Lstat(file).st_ino, lockedInode);
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
    // A file that is not there cannot be made in such a folder.
    if (!root) {
        EXPECT_NE(SaveError((locked / "new.bmp").string(), "x"), "");
    }
}

TEST(ReplaceFile, NamesUpToTheFolderLimitCanBeSaved) {
    TempDir dir;
    // 255 is the usual per-name limit on Linux file systems, so these names leave little or no
    // room for anything added to them.
    for (const size_t length : {size_t{236}, size_t{240}, size_t{255}}) {
        const std::string name = std::string(length - 4, 'n') + ".bmp";
        const std::string path = dir.file(name);
        Put(path, "old");
        EXPECT_EQ(SaveError(path, "new"), "") << length;
        EXPECT_EQ(Slurp(path), "new") << length;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
        fs::remove(path);
        // With the file gone, the same long name must also work when saving a new file.
        EXPECT_EQ(SaveError(path, "fresh"), "") << length;
        EXPECT_EQ(Slurp(path), "fresh");
        fs::remove(path);
    }
}

// A save killed half-way leaves the old file and nothing else; temporaries named by saves that
// died where unnamed files are refused are cleared, and only those.
TEST(ReplaceFile, KilledSavesLeaveNothingBehind) {
    TempDir dir;
    const std::string path = dir.file("pic.bmp");
    Put(path, "old");
    // The child writes to the pipe once 1 MiB is written and then pauses inside the callback, so
    // the kill lands in the middle of the save.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t saver = ::fork();
    if (saver == 0) {
        ReplaceFileAtomically(path, [&](int fd) {
            WriteFully(fd, std::string(1 << 20, 'n').data(), 1 << 20);
            (void)!::write(ready[1], "x", 1);
            ::pause();
            return true;
        });
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(saver, SIGKILL);
    ::waitpid(saver, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The old content is intact, and one entry means the half-written data is left under no name
    // in the folder.
    EXPECT_EQ(Slurp(path), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A forked child that has exited and been reaped gives a pid that no running process holds.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // A temporary named in the pattern "." + file name + ".tmp" + pid + "-" + count, for the dead
    // pid.
    const std::string dead = ".pic.bmp.tmp" + std::to_string(gone) + "-0";
    // Kept names: pid 1 is alive, our own pid is alive, "x" is no pid, one name lacks the leading
    // dot, and one lacks the count after '-'.
    const std::string kept[] = {".pic.bmp.tmp1-0",  // a live process's
                                ".pic.bmp.tmp" + std::to_string(::getpid()) + "-3",  // our own
                                ".pic.bmp.tmpx-0", "pic.bmp.tmp" + std::to_string(gone) + "-0",
                                ".pic.bmp.tmp" + std::to_string(gone) + "-"};
    Put(dir.file(dead), "stale");
    for (const std::string& name : kept) Put(dir.file(name), "keep");
    // A folder matching the dead pid's pattern must also be left alone.
    fs::create_directory(dir.file(".d.tmp" + std::to_string(gone) + "-0"));
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // RemoveStaleTemporaries works on an open descriptor of the folder.
    RemoveStaleTemporaries(folder);
    ::close(folder);
    EXPECT_FALSE(fs::exists(dir.file(dead)));
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir.file(name))) << name;
    EXPECT_TRUE(fs::exists(dir.file(".d.tmp" + std::to_string(gone) + "-0")));
}
