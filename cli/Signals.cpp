#include "cli/Signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <system_error>
#include <thread>

namespace tessarin::cli {

namespace {

enum Phase : unsigned { kIdle, kWorking, kWaiting, kEnded };

// The phase in the low byte, the signal that asked for the stop above it: one word, so that a
// signal and a change of phase never cross. Trivially destroyed, so the waiting thread may
// still read it while the process exits.
std::atomic<unsigned> g_state{kIdle};
constexpr unsigned kPhaseMask = 0xFF;
constexpr unsigned kSignalShift = 8;

Phase PhaseOf(unsigned state) { return static_cast<Phase>(state & kPhaseMask); }
int SignalOf(unsigned state) { return static_cast<int>(state >> kSignalShift); }

// Moves to `phase`, keeping the signal, from the phases `from` allows.
void MoveTo(Phase phase, bool (*from)(Phase)) {
  unsigned state = g_state.load();
  while (from(PhaseOf(state)) &&
         !g_state.compare_exchange_weak(state, (state & ~kPhaseMask) | phase)) {
  }
}

// True when the signal is now the run's stop request.
bool AskToStop(int signal, unsigned& state) {
  state = g_state.load();
  while (PhaseOf(state) == kWorking && SignalOf(state) == 0) {
    if (g_state.compare_exchange_weak(state, state | unsigned(signal) << kSignalShift)) return true;
  }
  return false;
}

[[noreturn]] void ExitAtOnce(int signal, unsigned state) {
  std::string line = "tessarin-convert: ";
  switch (PhaseOf(state)) {
    case kIdle:
    case kWaiting:
      line += "interrupted: nothing was replaced\n";
      break;
    case kWorking:
      line += "interrupted again: the next run into the work folder removes what this one left\n";
      break;
    case kEnded:
      line += "interrupted after the conversion ended\n";
      break;
  }
  // After a progress bar, the line starts on a clean one.
  if (::isatty(STDERR_FILENO) == 1) line.insert(0, "\r\033[K");
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(128 + signal);
}

void TakeSignals(sigset_t signals) {
  for (;;) {
    int signal = 0;
    if (::sigwait(&signals, &signal) != 0) continue;
    unsigned state = 0;
    if (!AskToStop(signal, state)) ExitAtOnce(signal, state);
  }
}

}  // namespace

void TakeStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  bool any = false;
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&signals, signal);
    any = true;
  }
  if (!any) return;
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    // Detached: it never holds the process up at its end.
    std::thread(TakeSignals, signals).detach();
  } catch (const std::system_error&) {
    // Without it the signals end the process as they did, leaving the temporaries to the next
    // run.
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

void RunWorking() {
  MoveTo(kWorking, [](Phase from) { return from == kIdle || from == kWaiting; });
}

void RunWaiting() {
  MoveTo(kWaiting, [](Phase from) { return from != kEnded; });
}

void RunEnded() {
  MoveTo(kEnded, [](Phase) { return true; });
}

int StopSignal() { return SignalOf(g_state.load()); }

}  // namespace tessarin::cli
