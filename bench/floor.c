/* The floor the door is measured against: the plainest program that does
 * the door's work on the bulletin. It reads the list in one call into a
 * buffer of its size, puts the caller line in before the last two lines (the
 * closing line and the end code, written anew), writes the new version
 * beside it, flushes it, renames it over the list and flushes the directory:
 * the door's durability, none of its checks.
 *   floor LIST */
#include <fcntl.h>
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

int main(int argc, char** argv) {
  if (argc != 2) return 2;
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
  char directory[4096];
  snprintf(directory, sizeof directory, "%s", path);
  char* slash = strrchr(directory, '/');
  if (slash != NULL) {
    slash[1] = '\0';
  } else {
    strcpy(directory, ".");
  }
  int dir = open(directory, O_RDONLY | O_DIRECTORY);
  if (dir < 0 || fsync(dir) != 0) return 1;
  return close(dir) == 0 ? 0 : 1;
}
