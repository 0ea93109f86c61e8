#include "pl_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "pl_fault.h"
#include "pl_sys.h"
#include "pl_time.h"

// Shared by the handle and the running thread; whichever lets go last frees
// it, so a handle can be closed while its thread still runs.
struct pl_thread {
  pthread_t thread;
  pthread_mutex_t m;
  pthread_cond_t c;
  pl_thread_fn fn;
  void* arg;
  uint32_t tid;
  bool tid_known;
  bool ended;
  bool joined;
  int refs;
};

static void release(pl_thread* t) {
  pthread_mutex_lock(&t->m);
  bool last = --t->refs == 0;
  pthread_mutex_unlock(&t->m);
  if (!last) return;
  pthread_cond_destroy(&t->c);
  pthread_mutex_destroy(&t->m);
  delete t;
}

// Plain data: a thread-local object with a destructor registers it with the
// C library on its first use, which takes the dynamic loader's lock.
// The record of the thread that runs, NULL on threads not started here; it
// lives at least as long as its thread runs.
static thread_local const pl_thread* t_current;

bool pl_thread_is_own() { return t_current != nullptr; }

bool pl_thread_is_current(const pl_thread* t) { return t != nullptr && t_current == t; }

static void* trampoline(void* p) {
  const pid_t started_in = getpid();
  pl_thread* t = static_cast<pl_thread*>(p);
  t_current = t;
  pthread_mutex_lock(&t->m);
  t->tid = pl_thread_id();
  t->tid_known = true;
  pthread_cond_broadcast(&t->c);
  pthread_mutex_unlock(&t->m);

  t->fn(t->arg);

  // Back in a forked child (a callback forked on this thread and returned):
  // the record is the parent's, and a parent thread may have held its lock
  // as the process forked. The thread, the child's only one, just ends.
  if (getpid() != started_in) return nullptr;
  pthread_mutex_lock(&t->m);
  t->ended = true;
  pthread_cond_broadcast(&t->c);
  pthread_mutex_unlock(&t->m);
  release(t);
  return nullptr;
}

pl_thread* pl_thread_start(pl_thread_fn fn, void* arg, uint32_t* tid) {
  if (pl_fault_hit(PL_CALL_THREAD)) return nullptr;
  pl_thread* t = new (std::nothrow) pl_thread{};
  if (t == nullptr) return nullptr;
  t->fn = fn;
  t->arg = arg;
  t->refs = 2;
  pthread_mutex_init(&t->m, nullptr);
  pl_cond_init_monotonic(&t->c);
  if (pthread_create(&t->thread, nullptr, trampoline, t) != 0) {
    pthread_cond_destroy(&t->c);
    pthread_mutex_destroy(&t->m);
    delete t;
    return nullptr;
  }
  if (tid != nullptr) {
    pthread_mutex_lock(&t->m);
    while (!t->tid_known) pthread_cond_wait(&t->c, &t->m);
    *tid = t->tid;
    pthread_mutex_unlock(&t->m);
  }
  return t;
}

pl_wait_result pl_thread_wait(pl_thread* t, uint32_t timeout_ms) {
  timespec until = pl_deadline_after(timeout_ms);
  pthread_mutex_lock(&t->m);
  int rc = 0;
  while (!t->ended && rc != ETIMEDOUT) {
    if (timeout_ms == PL_INFINITE)
      pthread_cond_wait(&t->c, &t->m);
    else
      rc = pthread_cond_timedwait(&t->c, &t->m, &until);
  }
  bool ended = t->ended;
  bool join = ended && !t->joined;
  if (join) t->joined = true;
  pthread_mutex_unlock(&t->m);
  if (!ended) return PL_WAIT_TIMEOUT;
  // The thread has left fn; joining only reaps what is left of it.
  if (join) pthread_join(t->thread, nullptr);
  return PL_WAIT_OK;
}

void pl_thread_close(pl_thread* t) {
  if (t == nullptr) return;
  pthread_mutex_lock(&t->m);
  bool detach = !t->joined;
  t->joined = true;
  pthread_mutex_unlock(&t->m);
  if (detach) pthread_detach(t->thread);
  release(t);
}
