// The file services on real files in a fresh temporary folder per test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main/names.h"
#include "main/posix_files.h"
#include "temp_folder.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

using testing::read_all;
using testing::write_all;

using FilesTest = testing::TempFolderTest;

// The number of open descriptors, to see that a failed open keeps none.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(TrimName, DropsTrailingSpacesOnly) {
  EXPECT_EQ(trim_name("a.txt"), "a.txt");
  EXPECT_EQ(trim_name("a.txt   "), "a.txt");
  EXPECT_EQ(trim_name("  a b.txt "), "  a b.txt");
  EXPECT_EQ(trim_name("a.txt\t"), "a.txt\t");
  EXPECT_EQ(trim_name("a.txt \n"), "a.txt \n");
  EXPECT_EQ(trim_name("    "), "");
  EXPECT_EQ(trim_name(""), "");
}

struct ExistsCase {
  const char* name;
  bool exists;
};

TEST_F(FilesTest, ExistenceTest) {
  write_all(path("plain.txt"), "x");
  write_all(path("readonly.txt"), "x");
  fs::permissions(path("readonly.txt"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(path("sub"));
  write_all(path("sub/inner.dat"), "x");
  ASSERT_EQ(::mkfifo(path("pipe.fifo").c_str(), 0600), 0);
  fs::create_symlink(path("plain.txt"), path("link-file"));
  fs::create_symlink(path("sub"), path("link-dir"));
  fs::create_symlink(path("nowhere"), path("link-dangling"));
  write_all(path(".hidden"), "x");
  write_all(path(".secret.txt"), "x");
  fs::create_directory(path(".folder"));
  write_all(path(".folder/seen.txt"), "x");
  write_all(path("a[1].txt"), "x");
  write_all(path("q\\y"), "x");
  write_all(path("\xC3\xA9.txt"), "x");  // "é.txt": one character before ".txt"
  fs::create_directory(path("s*"));
  write_all(path("s*/lit.txt"), "x");
  fs::create_directory(path("only-dirs"));
  fs::create_directory(path("only-dirs/d1"));
  fs::create_directory(path("fifo-only"));
  ASSERT_EQ(::mkfifo(path("fifo-only/f1").c_str(), 0600), 0);

  const std::string absolute = path("sub/inner.dat").string();
  const std::string absolute_pattern = path("sub/in*.d?t").string();

  const std::vector<ExistsCase> cases = {
      {"plain.txt", true},
      {"plain.txt   ", true},  // trailing spaces are ignored
      {"plain.txt\t", false},  // only spaces are trimmed
      {" plain.txt", false},   // leading blanks are part of the name
      {"missing.txt", false},
      {"readonly.txt", true},
      {"sub", false},        // a directory
      {"sub/", false},       // no last component
      {"pipe.fifo", false},  // a FIFO
      {"link-file", true},   // a symbolic link counts by what it points to
      {"link-dir", false},
      {"link-dangling", false},
      {".hidden", false},
      {"./plain.txt", true},  // "." in the folder part is fine
      {".folder/seen.txt", true},
      {".folder", false},
      {".", false},
      {"..", false},
      {"*", true},
      {"*.txt", true},
      {"plain.*", true},
      {"p?ain.txt", true},
      {"pl*n.t?t", true},
      {"*a*i*n*.txt", true},
      {"plain.txt*", true},  // "*" matches the empty run
      {"?lain.txt?", false},
      {"z*", false},
      {"plai.txt?", false},
      {"*.secret*", false},  // would only match a hidden file
      {"?secret.txt", false},
      {"*hidden", false},
      {".*", false},
      {"a[1].txt", true},  // "[" is literal
      {"a1.txt", false},
      {"a[0-9].txt", false},
      {"a?1?.txt", true},
      {"q\\y", true},  // "\" is literal
      {"q\\?", true},  // and does not escape the "?" after it
      {"qy", false},
      {"?.txt", true},  // "?" takes a UTF-8 character whole
      {"??.txt", false},
      {"s*/lit.txt", true},  // the folder part is literal
      {"su*/inner.dat", false},
      {"s?b/inner.dat", false},
      {"sub/inner.dat", true},
      {"sub/*.dat", true},
      {"sub/../plain.txt", true},
      {"sub/*.txt", false},
      {"only-dirs/*", false},  // matches only a directory
      {"fifo-only/*", false},  // matches only a FIFO
      {"nofolder/plain.txt", false},
      {"nofolder/*", false},
      {"link-dir/inner.dat", true},
      {absolute.c_str(), true},
      {absolute_pattern.c_str(), true},
      {"", false},
      {"   ", false},
  };
  for (const ExistsCase& c : cases) {
    EXPECT_EQ(file_exists(c.name), c.exists) << "name: \"" << c.name << "\"";
  }
}

TEST_F(FilesTest, ExistenceTestChangesNothing) {
  write_all(path("keep.txt"), "content");
  const auto before = fs::last_write_time(path("keep.txt"));
  EXPECT_TRUE(file_exists("keep.txt"));
  EXPECT_TRUE(file_exists("k*"));
  EXPECT_FALSE(file_exists("new.txt"));
  EXPECT_FALSE(file_exists("new*"));
  EXPECT_EQ(read_all(path("keep.txt")), "content");
  EXPECT_EQ(fs::last_write_time(path("keep.txt")), before);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});
}

TEST_F(FilesTest, NameWithZeroByteIsRefused) {
  write_all(path("a"), "x");
  const std::string name("a\0b", 3);
  EXPECT_FALSE(file_exists(name));
  PosixFiles files;
  const Opened opened = files.open_read(name);
  EXPECT_EQ(opened.handle, kNoHandle);
  EXPECT_EQ(opened.error, EINVAL);
  const Opened created = files.create(name, 0666);
  EXPECT_EQ(created.handle, kNoHandle);
  EXPECT_EQ(created.error, EINVAL);
}

TEST_F(FilesTest, OpenReadsAndTrimsTheName) {
  write_all(path("in.txt"), "hello, world");
  PosixFiles files;
  const Opened opened = files.open_read("in.txt  ");
  const Handle handle = opened.handle;
  ASSERT_NE(handle, kNoHandle);
  EXPECT_EQ(opened.error, 0);
  EXPECT_EQ(::fcntl(handle, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);

  std::string buffer(8, '#');
  EXPECT_EQ(files.read_at(handle, buffer, 0), (Transfer{8, 0}));
  EXPECT_EQ(buffer, "hello, w");
  // A short read fills the start only; the rest keeps its bytes.
  EXPECT_EQ(files.read_at(handle, buffer, 8), (Transfer{4, 0}));
  EXPECT_EQ(buffer, "orldo, w");
  EXPECT_EQ(files.read_at(handle, buffer, 12), (Transfer{0, 0}));
  EXPECT_EQ(files.read_at(handle, buffer, 1000), (Transfer{0, 0}));
  EXPECT_EQ(files.close(handle), 0);
}

TEST_F(FilesTest, OpenFaults) {
  PosixFiles files;
  // A wildcard pattern is a literal name to open.
  write_all(path("w.txt"), "x");
  ASSERT_TRUE(file_exists("w*"));
  for (const char* name : {"missing.txt", "", "w*"}) {
    SCOPED_TRACE(name);
    const Opened opened = files.open_read(name);
    EXPECT_EQ(opened.handle, kNoHandle);
    EXPECT_EQ(opened.error, ENOENT);
  }
  const Opened opened = files.open_read("w.txt");
  ASSERT_NE(opened.handle, kNoHandle);
  EXPECT_EQ(opened.error, 0);
  EXPECT_EQ(files.close(opened.handle), 0);
}

// Only an ordinary file opens for reading: a directory fails with EISDIR; a FIFO (even without
// a writer, so the open must not wait for one) and a device with EINVAL. Nothing stays open.
TEST_F(FilesTest, OnlyAnOrdinaryFileOpensForReading) {
  fs::create_directory(path("d"));
  ASSERT_EQ(::mkfifo(path("p").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", path("zero"));
  const struct {
    const char* name;
    int code;
  } cases[] = {{"d", EISDIR}, {"p", EINVAL}, {"zero", EINVAL}, {"/dev/null", EINVAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PosixFiles files;
    const std::size_t descriptors = open_descriptors();
    const Opened opened = files.open_read(c.name);
    EXPECT_EQ(opened.handle, kNoHandle);
    EXPECT_EQ(opened.error, c.code);
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

TEST_F(FilesTest, CreateMakesAnEmptyFileWithModeLessUmask) {
  const mode_t old_mask = ::umask(027);
  PosixFiles files;
  const Opened created = files.create("out.bin   ", 0666);
  ::umask(old_mask);
  const Handle handle = created.handle;
  ASSERT_NE(handle, kNoHandle);
  EXPECT_EQ(created.error, 0);
  EXPECT_NE(::fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_TRUE(fs::is_regular_file(path("out.bin")));
  EXPECT_FALSE(fs::exists(path("out.bin   ")));
  EXPECT_EQ(fs::file_size(path("out.bin")), 0u);
  struct stat info {};
  ASSERT_EQ(::stat(path("out.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  const std::string data = "scrambled";
  EXPECT_EQ(files.write_at(handle, data, 0), (Transfer{data.size(), 0}));
  EXPECT_EQ(files.write_at(handle, std::string_view(), data.size()), (Transfer{0, 0}));
  EXPECT_EQ(files.close(handle), 0);
  EXPECT_EQ(read_all(path("out.bin")), data);
}

struct CreateCase {
  const char* name;
  int error;
};

TEST_F(FilesTest, CreateNeverTruncatesOrFollows) {
  write_all(path("existing.txt"), "keep me");
  write_all(path(".hidden"), "keep me too");
  fs::create_directory(path("d"));
  fs::create_symlink(path("target-not-there"), path("dangling"));
  const std::vector<CreateCase> cases = {
      {"existing.txt", EEXIST}, {"existing.txt  ", EEXIST}, {".hidden", EEXIST}, {"d", EEXIST},
      {"dangling", EEXIST},     {"nofolder/out", ENOENT},   {"", ENOENT},        {"   ", ENOENT},
  };
  PosixFiles files;
  for (const CreateCase& c : cases) {
    const Opened created = files.create(c.name, 0666);
    EXPECT_EQ(created.handle, kNoHandle) << "name: \"" << c.name << "\"";
    EXPECT_EQ(created.error, c.error) << "name: \"" << c.name << "\"";
  }
  EXPECT_EQ(read_all(path("existing.txt")), "keep me");
  EXPECT_EQ(read_all(path(".hidden")), "keep me too");
  EXPECT_FALSE(fs::exists(path("target-not-there")));
}

TEST_F(FilesTest, FaultsOnABadHandle) {
  PosixFiles files;
  std::string buffer(4, ' ');
  EXPECT_EQ(files.read_at(kNoHandle, buffer, 0), (Transfer{0, EBADF}));
  EXPECT_EQ(files.write_at(kNoHandle, std::string_view("data"), 0), (Transfer{0, EBADF}));
  EXPECT_EQ(files.close(kNoHandle), EBADF);
}

TEST_F(FilesTest, WriteToAFullDeviceReportsItsCode) {
  PosixFiles files;
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(files.write_at(fd, std::string_view("data"), 0), (Transfer{0, ENOSPC}));
  EXPECT_EQ(files.close(fd), 0);
}

// A file size limit turns the second part of a write into a short count, then a failure: the
// write retries after the short count and reports the failure with the bytes stored.
TEST_F(FilesTest, WriteRetriesAfterShortCountUntilItFails) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    PosixFiles files;
    const Handle handle = files.create("limited.bin", 0666).handle;
    if (handle == kNoHandle) ::_exit(101);
    const std::string data(4096, 'x');
    const Transfer written = files.write_at(handle, data, 0);
    (void)files.close(handle);
    ::_exit(written == Transfer{1000, EFBIG} ? 0 : 102);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_all(path("limited.bin")), std::string(1000, 'x'));
}

// A created file counts as written only while its name still names it: removed, renamed, its
// folder removed or another file put in its place, the bytes are where no one finds them.
TEST_F(FilesTest, CheckNamedSeesAnOutputThatLostItsName) {
  const struct {
    const char* what;
    void (*change)(const fs::path& folder);
    int code;
  } cases[] = {
      {"untouched", [](const fs::path&) {}, 0},
      {"removed", [](const fs::path& folder) { fs::remove(folder / "out"); }, ENOENT},
      {"renamed", [](const fs::path& folder) { fs::rename(folder / "out", folder / "moved"); },
       ENOENT},
      {"replaced by another file",
       [](const fs::path& folder) {
         fs::rename(folder / "out", folder / "moved");
         write_all(folder / "out", "another");
       },
       ENOENT},
      {"folder removed", [](const fs::path& folder) { fs::remove_all(folder); }, ENOENT},
      {"linked elsewhere, then removed",
       [](const fs::path& folder) {
         fs::create_hard_link(folder / "out", folder / "link");
         fs::remove(folder / "out");
       },
       ENOENT},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = path(std::to_string(run++) + "d");
    fs::create_directory(folder);
    PosixFiles files;
    const std::string name = (folder / "out").string();
    const Handle handle = files.create(name + "  ", 0666).handle;
    ASSERT_NE(handle, kNoHandle);
    c.change(folder);
    EXPECT_EQ(files.check_named(handle, name + "  "), c.code);
    EXPECT_EQ(files.close(handle), 0);
  }
}

}  // namespace
}  // namespace quorvex
