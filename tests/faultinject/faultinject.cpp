// faultinject: makes the file calls of a real program fail or fall short, for the tests. Built as
// a shared library and loaded with LD_PRELOAD, it stands in front of the C library's open,
// openat, read, write, pread, pwrite, sync_file_range, ftruncate, fstat and close (and their
// 64-bit names) and touches only the
// calls on one named file; every other call goes straight through.
//
//   env LD_PRELOAD=build/tests/faultinject/libfaultinject.so FAULTINJECT_FILE=out.bin
//       FAULTINJECT='write@2=ENOSPC' FAULTINJECT_LOG=fired.log build/quorvex <answers
//   (one command line): the second write to out.bin fails with ENOSPC.
//
// FAULTINJECT_FILE  the file: a path exactly as the program passes it to open, or, with no "/"
//                   in it, the last part of such a path. The descriptors that an open of that
//                   name gives are watched until they are closed.
// FAULTINJECT_FD    a descriptor the program inherits (0 standard input, 1 standard output),
//                   watched from the start as if an open of the file had given it: for the
//                   terminal, which the program never opens itself.
// FAULTINJECT       rules, separated by commas, each OP@N=ACTION (the N-th call only),
//                   OP@N+=ACTION (the N-th call and every later one) or OP#OFFSET=ACTION (the
//                   first call at that offset of the file: pread's and pwrite's own, read's and
//                   write's the descriptor's position), the last for calls from threads, whose
//                   order is not fixed.
//   OP      open (open, openat and creat, by the name), read, write, pread, pwrite, close (on a
//           watched descriptor), sync_file_range (its offset is the range's start; it takes
//           an errno only: the writeback of the range failed), ftruncate (its offset is the
//           length asked for; an errno or pause:MS), fstat (an errno only). Each OP is
//           counted on its own from 1, over all descriptors of the file.
//   ACTION  an errno name (EIO, ENOSPC, EINTR, ...) or number: the call fails with it and does
//           nothing, except close, which closes the descriptor first as Linux does;
//           short:K  the call moves at most K bytes (read, write, pread, pwrite);
//           zero     the call moves nothing and returns 0 (a write that stores nothing, a read
//                    that meets a false end of file);
//           pause:MS the call waits MS milliseconds first, then runs as usual: a slow disk, for a
//                    copy that lasts (pause:MS with OP@1+ slows every call);
//           grow:K   K bytes are appended to the file just before the call, which then runs as
//                    usual (read, pread): the file grows while the program reads it.
//           shrink:K the file is cut to K bytes just before the call, which then runs as usual
//                    (read, pread): the file shrinks while the program reads it.
//           rewrite  the file's first byte is written again, the same byte in the same place,
//                    just before the call, which then runs as usual (read, pread): the file
//                    keeps its size and content, but is changed (its mtime and ctime move).
//           unlink   the file's name is removed just before the call, which then runs as usual
//                    (read, write, pread, pwrite): the file has no name while it is written;
//           rmdir    as unlink, and the folder that held it (now empty) is removed too;
//           replace  the file is renamed to its name and ".moved", and a new empty file is put
//                    under its name, just before the call, which then runs as usual.
// FAULTINJECT_LOG   a file to which every rule that fires appends one line, "OP@N=ACTION", so
//                   that a test can tell that its fault was met.
// FAULTINJECT_SECRET
//                   bytes in hexadecimal. When the program exits, the library searches the
//                   process's writable memory (heap, stack, data) for every run of 8 of them
//                   (all of them when fewer), since freed memory keeps all but its first bytes,
//                   and appends "secret: found K" (the places found) to the log: a test that the
//                   program wiped them. The library keeps them only inverted, so that it never
//                   holds them itself.
//
// A rule that cannot be read ends the program at its first file call, with status 99 and a line
// on standard error. The bookkeeping is guarded by a mutex: worker threads may share the file.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

enum Op { kOpen, kRead, kWrite, kPread, kPwrite, kClose, kSyncRange, kFtruncate, kFstat, kOpCount };
constexpr const char* kOpNames[kOpCount] = {
    "open", "read", "write", "pread", "pwrite", "close", "sync_file_range", "ftruncate", "fstat"};

enum Kind { kFail, kShort, kZero, kGrow, kShrink, kRewrite, kPause, kUnlink, kRmdir, kReplace };

struct Rule {
  Op op;
  long at;
  bool onwards;
  bool by_offset;  // `at` is a file offset; the rule fires once
  bool spent;
  Kind kind;
  long value;  // the errno, or the byte count of short and grow
  char text[48];
};

constexpr int kMaxRules = 16;
constexpr int kMaxWatched = 64;
constexpr std::size_t kMaxSecret = 256;

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using Pread64Fn = ssize_t (*)(int, void*, size_t, off64_t);
using Pwrite64Fn = ssize_t (*)(int, const void*, size_t, off64_t);
using CloseFn = int (*)(int);
using SyncRangeFn = int (*)(int, __off64_t, __off64_t, unsigned int);
using FtruncateFn = int (*)(int, off_t);
using FstatFn = int (*)(int, struct stat*);
using Ftruncate64Fn = int (*)(int, off64_t);
using Fstat64Fn = int (*)(int, struct stat64*);
// The fstat of a program built with 64-bit times on a 32-bit system; its struct is the C
// library's own, so it is passed through untouched.
using FstatTime64Fn = int (*)(int, void*);

// The names with 64 in them are those a program built with 64-bit file offsets calls on a 32-bit
// system; on a 64-bit one they are the same functions as those without.
struct Real {
  OpenFn open;
  OpenFn open64;
  OpenatFn openat;
  OpenatFn openat64;
  ReadFn read;
  WriteFn write;
  PreadFn pread;
  Pread64Fn pread64;
  PwriteFn pwrite;
  Pwrite64Fn pwrite64;
  CloseFn close;
  SyncRangeFn sync_file_range;
  FtruncateFn ftruncate;
  Ftruncate64Fn ftruncate64;
  FstatFn fstat;
  Fstat64Fn fstat64;
  FstatTime64Fn fstat_time64;  // null where the C library has no such call (64-bit systems)
};

struct State {
  bool ready = false;
  const char* file = nullptr;
  const char* log = nullptr;
  Rule rules[kMaxRules];
  int rule_count = 0;
  long counts[kOpCount] = {};
  int watched[kMaxWatched];
  int watched_count = 0;
  unsigned char secret_inverted[kMaxSecret];
  std::size_t secret_length = 0;
};

Real g_real;
State g_state;
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_once = PTHREAD_ONCE_INIT;

template <typename Fn>
Fn next_symbol(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

[[noreturn]] void bad_configuration(const char* what, const char* text) {
  char line[256];
  const int n = std::snprintf(line, sizeof line, "faultinject: %s: \"%s\"\n", what, text);
  if (n > 0 && g_real.write != nullptr) {
    (void)!g_real.write(2, line, static_cast<std::size_t>(std::min(n, int{sizeof line - 1})));
  }
  _exit(99);
}

struct ErrnoName {
  const char* name;
  int value;
};
constexpr ErrnoName kErrnoNames[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT},   {"EINTR", EINTR},   {"EIO", EIO},
    {"ENXIO", ENXIO},   {"EBADF", EBADF},     {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},
    {"EACCES", EACCES}, {"EFAULT", EFAULT},   {"EBUSY", EBUSY},   {"EEXIST", EEXIST},
    {"ENODEV", ENODEV}, {"EISDIR", EISDIR},   {"EINVAL", EINVAL}, {"ENFILE", ENFILE},
    {"EMFILE", EMFILE}, {"EFBIG", EFBIG},     {"ENOSPC", ENOSPC}, {"ESPIPE", ESPIPE},
    {"EROFS", EROFS},   {"EPIPE", EPIPE},     {"EDQUOT", EDQUOT}, {"ETIMEDOUT", ETIMEDOUT},
    {"ESTALE", ESTALE}, {"ENOTDIR", ENOTDIR}, {"ELOOP", ELOOP},   {"ENAMETOOLONG", ENAMETOOLONG},
};

bool parse_number(const char* text, long& value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return *end == '\0';
}

// Reads one rule, "OP@N=ACTION" or "OP@N+=ACTION", from text (changed in place).
Rule parse_rule(char* text) {
  Rule rule{};
  std::snprintf(rule.text, sizeof rule.text, "%s", text);
  char* at = std::strchr(text, '@');
  if (at == nullptr) {
    at = std::strchr(text, '#');
    rule.by_offset = at != nullptr;
  }
  char* equals = std::strchr(text, '=');
  if (at == nullptr || equals == nullptr || equals < at) bad_configuration("bad rule", rule.text);
  *at = '\0';
  *equals = '\0';
  int op = 0;
  while (op < kOpCount && std::strcmp(text, kOpNames[op]) != 0) ++op;
  if (op == kOpCount) bad_configuration("unknown call", rule.text);
  rule.op = static_cast<Op>(op);
  char* count = at + 1;
  const std::size_t count_length = std::strlen(count);
  if (count_length > 0 && count[count_length - 1] == '+' && !rule.by_offset) {
    rule.onwards = true;
    count[count_length - 1] = '\0';
  }
  if (!parse_number(count, rule.at) || rule.at < (rule.by_offset ? 0 : 1)) {
    bad_configuration("bad call number", rule.text);
  }
  if (rule.by_offset && (rule.op == kOpen || rule.op == kClose || rule.op == kFstat)) {
    bad_configuration("no offset for this call", rule.text);
  }
  const char* action = equals + 1;
  const bool moves = rule.op != kOpen && rule.op != kClose && rule.op != kSyncRange &&
                     rule.op != kFtruncate && rule.op != kFstat;
  if (std::strncmp(action, "short:", 6) == 0 && moves) {
    rule.kind = kShort;
    if (!parse_number(action + 6, rule.value)) bad_configuration("bad count", rule.text);
  } else if (std::strncmp(action, "pause:", 6) == 0 && (moves || rule.op == kFtruncate)) {
    rule.kind = kPause;
    if (!parse_number(action + 6, rule.value)) bad_configuration("bad count", rule.text);
  } else if (std::strcmp(action, "zero") == 0 && moves) {
    rule.kind = kZero;
  } else if (std::strncmp(action, "grow:", 5) == 0 && (rule.op == kRead || rule.op == kPread)) {
    rule.kind = kGrow;
    if (!parse_number(action + 5, rule.value)) bad_configuration("bad count", rule.text);
  } else if (std::strncmp(action, "shrink:", 7) == 0 && (rule.op == kRead || rule.op == kPread)) {
    rule.kind = kShrink;
    if (!parse_number(action + 7, rule.value)) bad_configuration("bad count", rule.text);
  } else if (std::strcmp(action, "rewrite") == 0 && (rule.op == kRead || rule.op == kPread)) {
    rule.kind = kRewrite;
  } else if (std::strcmp(action, "unlink") == 0 && moves) {
    rule.kind = kUnlink;
  } else if (std::strcmp(action, "rmdir") == 0 && moves) {
    rule.kind = kRmdir;
  } else if (std::strcmp(action, "replace") == 0 && moves) {
    rule.kind = kReplace;
  } else {
    rule.kind = kFail;
    if (!parse_number(action, rule.value)) {
      rule.value = 0;
      for (const ErrnoName& name : kErrnoNames) {
        if (std::strcmp(action, name.name) == 0) rule.value = name.value;
      }
      if (rule.value == 0) bad_configuration("unknown action", rule.text);
    }
  }
  return rule;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void watch(int fd);

void initialise() {
  g_real.open = next_symbol<OpenFn>("open");
  g_real.open64 = next_symbol<OpenFn>("open64");
  g_real.openat = next_symbol<OpenatFn>("openat");
  g_real.openat64 = next_symbol<OpenatFn>("openat64");
  g_real.read = next_symbol<ReadFn>("read");
  g_real.write = next_symbol<WriteFn>("write");
  g_real.pread = next_symbol<PreadFn>("pread");
  g_real.pread64 = next_symbol<Pread64Fn>("pread64");
  g_real.pwrite = next_symbol<PwriteFn>("pwrite");
  g_real.pwrite64 = next_symbol<Pwrite64Fn>("pwrite64");
  g_real.close = next_symbol<CloseFn>("close");
  g_real.sync_file_range = next_symbol<SyncRangeFn>("sync_file_range");
  g_real.ftruncate = next_symbol<FtruncateFn>("ftruncate");
  g_real.ftruncate64 = next_symbol<Ftruncate64Fn>("ftruncate64");
  g_real.fstat = next_symbol<FstatFn>("fstat");
  g_real.fstat64 = next_symbol<Fstat64Fn>("fstat64");
  g_real.fstat_time64 = next_symbol<FstatTime64Fn>("__fstat64_time64");
  g_state.file = std::getenv("FAULTINJECT_FILE");
  if (g_state.file != nullptr && g_state.file[0] == '\0') g_state.file = nullptr;
  g_state.log = std::getenv("FAULTINJECT_LOG");
  if (const char* fd = std::getenv("FAULTINJECT_FD"); fd != nullptr && fd[0] != '\0') {
    long number = 0;
    if (!parse_number(fd, number) || number > 1024) bad_configuration("bad descriptor", fd);
    watch(static_cast<int>(number));
  }
  if (const char* rules = std::getenv("FAULTINJECT")) {
    char copy[1024];
    std::snprintf(copy, sizeof copy, "%s", rules);
    char* save = nullptr;
    for (char* part = strtok_r(copy, ", ", &save); part != nullptr;
         part = strtok_r(nullptr, ", ", &save)) {
      if (g_state.rule_count == kMaxRules) bad_configuration("too many rules", rules);
      g_state.rules[g_state.rule_count++] = parse_rule(part);
    }
  }
  if (const char* secret = std::getenv("FAULTINJECT_SECRET")) {
    const std::size_t length = std::strlen(secret);
    if (length % 2 != 0 || length / 2 > kMaxSecret) bad_configuration("bad secret", secret);
    for (std::size_t i = 0; i < length / 2; ++i) {
      const int high = hex_digit(secret[2 * i]);
      const int low = hex_digit(secret[2 * i + 1]);
      if (high < 0 || low < 0) bad_configuration("bad secret", secret);
      g_state.secret_inverted[i] = static_cast<unsigned char>(~((high << 4) | low));
    }
    g_state.secret_length = length / 2;
  }
  g_state.ready = true;
}

void ensure_ready() {
  pthread_once(&g_once, initialise);
}

// Holds the bookkeeping's mutex with every signal held back, so that a signal handler of the
// program that makes a file call never waits for the thread it interrupted.
class Lock {
 public:
  Lock() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
    pthread_mutex_lock(&g_mutex);
  }
  ~Lock() {
    pthread_mutex_unlock(&g_mutex);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  sigset_t saved_;
};

void append_log(const char* text) {
  if (g_state.log == nullptr) return;
  const int fd = g_real.open(g_state.log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[128];
  const int n = std::snprintf(line, sizeof line, "%s\n", text);
  if (n > 0) (void)!g_real.write(fd, line, static_cast<std::size_t>(std::min(n, 127)));
  g_real.close(fd);
}

bool names_the_file(const char* path) {
  if (g_state.file == nullptr || path == nullptr) return false;
  if (std::strcmp(path, g_state.file) == 0) return true;
  if (std::strchr(g_state.file, '/') != nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr && std::strcmp(slash + 1, g_state.file) == 0;
}

bool is_watched(int fd) {
  for (int i = 0; i < g_state.watched_count; ++i) {
    if (g_state.watched[i] == fd) return true;
  }
  return false;
}

void watch(int fd) {
  if (!is_watched(fd) && g_state.watched_count < kMaxWatched) {
    g_state.watched[g_state.watched_count++] = fd;
  }
}

void unwatch(int fd) {
  for (int i = 0; i < g_state.watched_count; ++i) {
    if (g_state.watched[i] == fd) g_state.watched[i] = g_state.watched[--g_state.watched_count];
  }
}

// Counts a call of `op` at file offset `offset` (-1 for none) and returns the rule that fires
// for it, logged; null when none does.
const Rule* next_call(Op op, off64_t offset = -1) {
  const long call = ++g_state.counts[op];
  for (int i = 0; i < g_state.rule_count; ++i) {
    Rule& rule = g_state.rules[i];
    if (rule.op != op) continue;
    const bool fires = rule.by_offset ? !rule.spent && offset == rule.at
                                      : call == rule.at || (rule.onwards && call > rule.at);
    if (fires) {
      rule.spent = rule.by_offset;
      append_log(rule.text);
      return &rule;
    }
  }
  return nullptr;
}

// The name in /proc of the file open on `fd`.
struct FdPath {
  explicit FdPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
  char text[64];
};

// Appends `count` bytes to the file open on `fd`, through a descriptor of its own.
void grow(int fd, long count) {
  const FdPath fd_path(fd);
  const char* const path = fd_path.text;
  const int appender = g_real.open64(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (appender < 0) bad_configuration("cannot grow the file", path);
  char bytes[4096];
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<char>("grown "[i % 6]);
  while (count > 0) {
    const ssize_t n = g_real.write(appender, bytes,
                                   static_cast<std::size_t>(std::min<long>(count, sizeof bytes)));
    if (n <= 0) break;
    count -= n;
  }
  g_real.close(appender);
}

// Cuts the file open on `fd` to `size` bytes, through its name in /proc.
void shrink(int fd, long size) {
  const FdPath fd_path(fd);
  const char* const path = fd_path.text;
  if (::truncate(path, size) != 0) bad_configuration("cannot shrink the file", path);
}

// Writes the first byte of the file open on `fd` again, through a descriptor of its own.
void rewrite(int fd) {
  const FdPath fd_path(fd);
  const char* const path = fd_path.text;
  const int writer = g_real.open64(path, O_RDWR | O_CLOEXEC);
  char byte = 0;
  if (writer < 0 || g_real.pread(writer, &byte, 1, 0) != 1 ||
      g_real.pwrite(writer, &byte, 1, 0) != 1) {
    bad_configuration("cannot rewrite the file", path);
  }
  g_real.close(writer);
}

// Takes the name away from the file open on `fd`, as `kind` says (kUnlink, kRmdir, kReplace).
void take_name(int fd, Kind kind) {
  const FdPath fd_link(fd);
  const char* const link = fd_link.text;
  char path[4096];
  const ssize_t length = ::readlink(link, path, sizeof path - 8);
  if (length <= 0) bad_configuration("cannot find the file's name", link);
  path[length] = '\0';
  if (kind == kReplace) {
    char moved[sizeof path + 8];
    std::snprintf(moved, sizeof moved, "%s.moved", path);
    if (::rename(path, moved) != 0) bad_configuration("cannot rename the file", path);
    const int other = g_real.open64(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (other < 0) bad_configuration("cannot put a file in its place", path);
    g_real.close(other);
    return;
  }
  if (::unlink(path) != 0) bad_configuration("cannot remove the file", path);
  if (kind == kRmdir) {
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr || slash == path) bad_configuration("no folder to remove", path);
    *slash = '\0';
    if (::rmdir(path) != 0) bad_configuration("cannot remove the folder", path);
  }
}

// What a moving call (read, write, pread, pwrite) does: the rule's outcome, or -2 to make the
// call with `count` bytes, after `pause_ms` milliseconds. `offset` is pread's or pwrite's; -1
// for read and write.
ssize_t moving_rule(Op op, int fd, size_t& count, off64_t offset, long& pause_ms) {
  ensure_ready();
  Lock lock;
  if (!is_watched(fd)) return -2;
  if (offset < 0) {
    const int saved_errno = errno;
    offset = lseek64(fd, 0, SEEK_CUR);  // -1 for a pipe: no offset rule fires
    errno = saved_errno;
  }
  const Rule* rule = next_call(op, offset);
  if (rule == nullptr) return -2;
  switch (rule->kind) {
    case kFail:
      errno = static_cast<int>(rule->value);
      return -1;
    case kShort:
      if (count > static_cast<size_t>(rule->value)) count = static_cast<size_t>(rule->value);
      return -2;
    case kZero:
      return 0;
    case kGrow:
      grow(fd, rule->value);
      return -2;
    case kShrink:
      shrink(fd, rule->value);
      return -2;
    case kRewrite:
      rewrite(fd);
      return -2;
    case kPause:
      pause_ms = rule->value;
      return -2;
    case kUnlink:
    case kRmdir:
    case kReplace:
      take_name(fd, rule->kind);
      return -2;
  }
  return -2;
}

// Waits `pause_ms` milliseconds, errno kept.
void take_pause(long pause_ms) {
  if (pause_ms <= 0) return;
  const int saved_errno = errno;
  timespec left{pause_ms / 1000, (pause_ms % 1000) * 1'000'000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

// moving_rule, the pause taken outside the lock: a signal handler of the program may write
// while this thread waits.
ssize_t moving_call(Op op, int fd, size_t& count, off64_t offset = -1) {
  long pause_ms = 0;
  const ssize_t result = moving_rule(op, fd, count, offset, pause_ms);
  take_pause(pause_ms);
  return result;
}

int open_mode(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

int opened(const char* path, int fd) {
  if (fd >= 0 && names_the_file(path)) {
    Lock lock;
    watch(fd);
  }
  return fd;
}

// The rule for an open of `path`: true when it fails the call (errno set).
bool open_fails(const char* path) {
  ensure_ready();
  if (!names_the_file(path)) return false;
  Lock lock;
  const Rule* rule = next_call(kOpen);
  if (rule == nullptr) return false;
  errno = static_cast<int>(rule->value);
  return true;
}

int do_open(OpenFn Real::*real, const char* path, int flags, int mode) {
  if (open_fails(path)) return -1;  // the real functions are looked up by then
  return opened(path, (g_real.*real)(path, flags, mode));
}

int do_openat(OpenatFn Real::*real, int dir, const char* path, int flags, int mode) {
  if (open_fails(path)) return -1;
  return opened(path, (g_real.*real)(dir, path, flags, mode));
}

// Searches the process's writable mappings for the secret and logs how often it was found.
void search_for_secret() {
  if (g_state.secret_length == 0) return;
  const int maps = g_real.open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return;
  static char text[1 << 16];
  std::size_t length = 0;
  for (;;) {
    const ssize_t n = g_real.read(maps, text + length, sizeof text - 1 - length);
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
  }
  g_real.close(maps);
  text[length] = '\0';
  long found = 0;
  const std::size_t needle = g_state.secret_length;
  const std::size_t window = std::min<std::size_t>(needle, 8);
  // The bytes a window can start with: every other place is passed over at one lookup, so that
  // a long secret costs no more than a short one.
  bool starts[256] = {};
  for (std::size_t w = 0; w + window <= needle; ++w) {
    starts[static_cast<unsigned char>(~g_state.secret_inverted[w])] = true;
  }
  char* save = nullptr;
  for (char* line = strtok_r(text, "\n", &save); line != nullptr;
       line = strtok_r(nullptr, "\n", &save)) {
    unsigned long begin = 0;
    unsigned long end = 0;
    char permissions[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &begin, &end, permissions) != 3) continue;
    // Writable private memory only: what the program itself filled. The [vvar] page and the
    // like are not readable.
    if (permissions[0] != 'r' || permissions[1] != 'w') continue;
    if (std::strstr(line, "[vvar]") != nullptr || std::strstr(line, "[vsyscall]") != nullptr) {
      continue;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(begin);
    const std::size_t size = end - begin;
    for (std::size_t i = 0; i + window <= size; ++i) {
      if (!starts[bytes[i]]) continue;
      for (std::size_t w = 0; w + window <= needle; ++w) {
        std::size_t k = 0;
        while (k < window &&
               bytes[i + k] == static_cast<unsigned char>(~g_state.secret_inverted[w + k])) {
          ++k;
        }
        if (k == window) {
          ++found;
          break;
        }
      }
    }
  }
  char line[64];
  std::snprintf(line, sizeof line, "secret: found %ld", found);
  append_log(line);
}

__attribute__((destructor)) void at_exit() {
  ensure_ready();
  search_for_secret();
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = open_mode(flags, args);
  va_end(args);
  return do_open(&Real::open, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = open_mode(flags, args);
  va_end(args);
  return do_open(&Real::open64, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = open_mode(flags, args);
  va_end(args);
  return do_openat(&Real::openat, dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = open_mode(flags, args);
  va_end(args);
  return do_openat(&Real::openat64, dir, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  return do_open(&Real::open, path, O_WRONLY | O_CREAT | O_TRUNC, static_cast<int>(mode));
}

ssize_t read(int fd, void* buffer, size_t count) {
  const ssize_t outcome = moving_call(kRead, fd, count);
  return outcome != -2 ? outcome : g_real.read(fd, buffer, count);
}

ssize_t write(int fd, const void* data, size_t count) {
  const ssize_t outcome = moving_call(kWrite, fd, count);
  return outcome != -2 ? outcome : g_real.write(fd, data, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  const ssize_t outcome = moving_call(kPread, fd, count, offset);
  return outcome != -2 ? outcome : g_real.pread(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  const ssize_t outcome = moving_call(kPread, fd, count, offset);
  return outcome != -2 ? outcome : g_real.pread64(fd, buffer, count, offset);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  const ssize_t outcome = moving_call(kPwrite, fd, count, offset);
  return outcome != -2 ? outcome : g_real.pwrite(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
  const ssize_t outcome = moving_call(kPwrite, fd, count, offset);
  return outcome != -2 ? outcome : g_real.pwrite64(fd, data, count, offset);
}

// The rule of a call that moves no bytes (ftruncate, fstat, sync_file_range): true when it fails
// the call (errno set). A pause it asks for is taken outside the lock, as a moving call's.
bool plain_call_fails(Op op, int fd, off64_t offset) {
  ensure_ready();
  long pause_ms = 0;
  {
    Lock lock;
    if (!is_watched(fd)) return false;
    const Rule* rule = next_call(op, offset);
    if (rule == nullptr) return false;
    if (rule->kind != kPause) {
      errno = static_cast<int>(rule->value);
      return true;
    }
    pause_ms = rule->value;
  }
  take_pause(pause_ms);
  return false;
}

int sync_file_range(int fd, __off64_t offset, __off64_t count, unsigned int flags) {
  if (plain_call_fails(kSyncRange, fd, offset)) return -1;
  return g_real.sync_file_range(fd, offset, count, flags);
}

int ftruncate(int fd, off_t length) {
  if (plain_call_fails(kFtruncate, fd, length)) return -1;
  return g_real.ftruncate(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  if (plain_call_fails(kFtruncate, fd, length)) return -1;
  return g_real.ftruncate64(fd, length);
}

int fstat(int fd, struct stat* info) {
  if (plain_call_fails(kFstat, fd, -1)) return -1;
  return g_real.fstat(fd, info);
}

int fstat64(int fd, struct stat64* info) {
  if (plain_call_fails(kFstat, fd, -1)) return -1;
  return g_real.fstat64(fd, info);
}

#if __SIZEOF_POINTER__ == 4
// What fstat becomes in a 32-bit program built with _TIME_BITS=64.
int __fstat64_time64(int fd, void* info) {  // NOLINT(bugprone-reserved-identifier)
  if (plain_call_fails(kFstat, fd, -1)) return -1;
  if (g_real.fstat_time64 == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return g_real.fstat_time64(fd, info);
}
#endif

int close(int fd) {
  ensure_ready();
  const Rule* rule = nullptr;
  {
    Lock lock;
    if (is_watched(fd)) {
      unwatch(fd);
      rule = next_call(kClose);
    }
  }
  const int result = g_real.close(fd);
  if (rule == nullptr) return result;
  errno = static_cast<int>(rule->value);
  return -1;
}

}  // extern "C"
