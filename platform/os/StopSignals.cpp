/*
 * Builds the set of SIGINT and SIGTERM afresh in each call, blocks it on the calling thread, and
 * waits on it synchronously with sigwait.
 */
#include "StopSignals.h"

#include <pthread.h>

#include <csignal>

namespace qv::os {

namespace {

sigset_t StopSignalSet() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t signals = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void WaitForStopSignal() {
  const sigset_t signals = StopSignalSet();
  int received = 0;
  sigwait(&signals, &received);
}

}  // namespace qv::os
