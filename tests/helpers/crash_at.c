/* Preloaded into kestrune-cli by crash tests: KA_CRASH_AT_RENAME=N kills the process with SIGKILL
 * at its N-th rename (rename or renameat2), before it happens; KA_CRASH_AFTER_RENAME=N right
 * after it. Renames are where a bundle or a state file changes hands, so this hits each such
 * moment exactly. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int renames;

static long setting(const char* name) {
  const char* text = getenv(name);
  return text ? strtol(text, NULL, 10) : 0;
}

static int before(void) {
  int count = __atomic_add_fetch(&renames, 1, __ATOMIC_SEQ_CST);
  if (setting("KA_CRASH_AT_RENAME") == count) kill(getpid(), SIGKILL);
  return count;
}

static void after(int count) {
  if (setting("KA_CRASH_AFTER_RENAME") == count) kill(getpid(), SIGKILL);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  int count = before();
  int result = real(from, to);
  after(count);
  return result;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  static int (*real)(int, const char*, int, const char*, unsigned int);
  if (!real) real = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  int count = before();
  int result = real(from_dir, from, to_dir, to, flags);
  after(count);
  return result;
}
