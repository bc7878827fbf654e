/* Preloaded into kestrune-cli by the crash trials: KA_CRASH_AT_RENAME=N kills the process with
 * SIGKILL at its N-th rename, before it happens (KA_CRASH_AFTER_RENAME=N: right after it). The
 * renames are where a bundle or a state file changes hands, so this hits every such moment. */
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

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  int count = __atomic_add_fetch(&renames, 1, __ATOMIC_SEQ_CST);
  if (setting("KA_CRASH_AT_RENAME") == count) kill(getpid(), SIGKILL);
  int result = real(from, to);
  if (setting("KA_CRASH_AFTER_RENAME") == count) kill(getpid(), SIGKILL);
  return result;
}
