// Timers polled by the message loop: each due timer posts one WM_TIMER.
#include "timer.h"

#include <chrono>
#include <vector>

#include "msgloop.h"
#include "windowimpl.h"

namespace {

struct Timer {
  HWND hwnd;
  UINT id;
  DWORD period;
  TIMERPROC proc;
  std::uint64_t due;  // milliseconds on the timers' clock
};

struct TimerTable {
  std::vector<Timer> timers;
  std::uint64_t offset = 0;
  UINT nextFreeId = 1;
};

TimerTable& Table() {
  static TimerTable t;
  return t;
}

std::uint64_t Now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint64_t>(ms.count()) + Table().offset;
}

}  // namespace

UINT SetTimer(HWND hwnd, UINT idTimer, UINT uElapse, TIMERPROC lpTimerFunc) {
  auto& t = Table();
  if (hwnd && !platform::detail::Live(hwnd)) return 0;
  if (!hwnd && !lpTimerFunc) return 0;
  if (hwnd && idTimer == 0) return 0;
  DWORD period = uElapse ? uElapse : 1;
  if (hwnd) {
    for (Timer& x : t.timers)
      if (x.hwnd == hwnd && x.id == idTimer) {
        x.period = period;
        x.proc = lpTimerFunc;
        x.due = Now() + period;
        return idTimer;
      }
  } else {
    idTimer = 0x8000 + t.nextFreeId++;
  }
  t.timers.push_back(Timer{hwnd, idTimer, period, lpTimerFunc, Now() + period});
  return idTimer;
}

BOOL KillTimer(HWND hwnd, UINT idTimer) {
  auto& v = Table().timers;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->hwnd == hwnd && it->id == idTimer) {
      v.erase(it);
      return TRUE;
    }
  return FALSE;
}

namespace platform {

void AdvanceTimerClock(DWORD dwMilliseconds) { Table().offset += dwMilliseconds; }

int ActiveTimerCount() { return static_cast<int>(Table().timers.size()); }

namespace detail {

void PostDueTimers() {
  static bool running = false;  // a timer procedure may look for messages itself
  auto& v = Table().timers;
  if (running || v.empty()) return;
  running = true;
  std::uint64_t now = Now();
  std::vector<Timer> procs;
  for (auto it = v.begin(); it != v.end();) {
    if (it->hwnd && !Live(it->hwnd)) {
      it = v.erase(it);
      continue;
    }
    if (now >= it->due) {
      it->due = now + it->period;
      if (!it->hwnd) {
        procs.push_back(*it);
      } else {
        // The next period starts now, so a loop that falls behind gets one
        // message per look, not a backlog.
        PostMessage(it->hwnd, WM_TIMER, it->id, reinterpret_cast<LPARAM>(it->proc));
      }
    }
    ++it;
  }
  for (const Timer& t : procs) t.proc(nullptr, WM_TIMER, t.id, static_cast<DWORD>(now));
  running = false;
}

}  // namespace detail

}  // namespace platform

DWORD GetTickCount() { return static_cast<DWORD>(Now()); }
