/* A fault on purpose, for the crash-report tests only: preloaded into tavro-desktop
 * (LD_PRELOAD), it makes the program fault from its own event loop once the loop has run for
 * TAVRO_TEST_FAULT_MS milliseconds (default 1500). TAVRO_TEST_FAULT names how: "segv" (a write
 * through a null pointer) or "abort". The program itself has no such switch. The variable is
 * taken out of the environment at once, so the engine's processes started later never load it. */

#include <glib.h>
#include <stdlib.h>
#include <string.h>

static volatile int* volatile null_target = NULL;

/* Exported, so the report can name it. */
__attribute__((visibility("default"), noinline)) gboolean tavro_test_fault(gpointer data) {
  if (strcmp((const char*)data, "abort") == 0) abort();
  *null_target = 1;
  return G_SOURCE_REMOVE;
}

__attribute__((constructor)) static void arm(void) {
  unsetenv("LD_PRELOAD");
  const char* how = getenv("TAVRO_TEST_FAULT");
  if (how == NULL || *how == '\0') return;
  const char* ms = getenv("TAVRO_TEST_FAULT_MS");
  guint delay = ms != NULL ? (guint)strtoul(ms, NULL, 10) : 1500;
  g_timeout_add(delay, tavro_test_fault, g_strdup(how));
}
