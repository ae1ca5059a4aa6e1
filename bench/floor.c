/* The floor the door is measured against: the plainest program that does
 * the door's work on the bulletin. It reads the list in one call into a
 * buffer of its size, puts the caller line in before the last two lines (the
 * closing line and the end code, written anew), writes the new version
 * beside it, flushes it, renames it over the list and flushes the directory:
 * the door's durability, none of its checks.
 *
 * With exports, it then writes the same bytes the door's exports hold, made
 * beforehand (SOURCE, a file of them), each on its own thread: streamed
 * through a 64 KB buffer into a new file beside TARGET, flushed, renamed over
 * it; then each directory they went into is flushed once. The door's
 * durability for its exports, none of their rendering.
 *   floor LIST [TARGET=SOURCE ...] */
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

static const char kCaller[] =
    "|15|23 \xb3     |01|23BENCH CALLER%PO#             SOMEWHERE; ST                38400"
    "         |00|23\xb3 \r\n";
static const char kClosing[] =
    "|15|23 \xc0|00|23"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xd9 \r\n%PA \r\n";

/* The directory of `path`, into `directory`. */
static void directory_of(const char* path, char* directory, size_t size) {
  snprintf(directory, size, "%s", path);
  char* slash = strrchr(directory, '/');
  if (slash != NULL) {
    slash[1] = '\0';
  } else {
    snprintf(directory, size, ".");
  }
}

static int flush_directory_of(const char* path) {
  char directory[4096];
  directory_of(path, directory, sizeof directory);
  int dir = open(directory, O_RDONLY | O_DIRECTORY);
  if (dir < 0 || fsync(dir) != 0) return 1;
  return close(dir) == 0 ? 0 : 1;
}

struct export {
  const char* target;
  const char* source;
  int failed;
};

/* One export: its bytes streamed into a new file beside it, flushed, renamed. */
static void* write_export(void* argument) {
  struct export* e = argument;
  e->failed = 1;
  int in = open(e->source, O_RDONLY);
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s.new", e->target);
  int out = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return NULL;
  static __thread char buffer[1 << 16];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0) return NULL;
    if (got == 0) break;
    if (write(out, buffer, (size_t)got) != got) return NULL;
  }
  close(in);
  if (fsync(out) != 0 || close(out) != 0 || rename(temporary, e->target) != 0) return NULL;
  e->failed = 0;
  return NULL;
}

static int write_exports(int count, char** pairs) {
  struct export exports[16];
  pthread_t threads[16];
  if (count > 16) return 1;
  for (int i = 0; i < count; ++i) {
    char* equals = strchr(pairs[i], '=');
    if (equals == NULL) return 2;
    *equals = '\0';
    exports[i] = (struct export){pairs[i], equals + 1, 1};
    if (pthread_create(&threads[i], NULL, write_export, &exports[i]) != 0) return 1;
  }
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    pthread_join(threads[i], NULL);
    failed |= exports[i].failed;
  }
  /* Each directory once, after every rename into it. */
  for (int i = 0; i < count && !failed; ++i) {
    char mine[4096], earlier[4096];
    directory_of(exports[i].target, mine, sizeof mine);
    int seen = 0;
    for (int j = 0; j < i && !seen; ++j) {
      directory_of(exports[j].target, earlier, sizeof earlier);
      seen = strcmp(mine, earlier) == 0;
    }
    if (!seen) failed |= flush_directory_of(exports[i].target);
  }
  return failed;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* path = argv[1];
  int in = open(path, O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return 1;
  char* list = malloc((size_t)st.st_size + 1);
  if (list == NULL || read(in, list, (size_t)st.st_size) != st.st_size) return 1;
  close(in);
  /* The last two lines go: the list is kept up to the start of the line
   * before the last. */
  size_t keep = (size_t)st.st_size, breaks = 0;
  while (keep > 0 && breaks < 3) {
    if (list[keep - 1] == '\n' && ++breaks == 3) break;
    --keep;
  }
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s.new", path);
  int out = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct iovec pieces[] = {{list, keep},
                           {(void*)kCaller, sizeof kCaller - 1},
                           {(void*)kClosing, sizeof kClosing - 1}};
  ssize_t total = (ssize_t)(keep + sizeof kCaller - 1 + sizeof kClosing - 1);
  if (out < 0 || writev(out, pieces, 3) != total) return 1;
  if (fsync(out) != 0 || close(out) != 0) return 1;
  if (rename(temporary, path) != 0) return 1;
  /* The rename is on disk only once the directory is. */
  if (flush_directory_of(path) != 0) return 1;
  return argc > 2 ? write_exports(argc - 2, argv + 2) : 0;
}
